/*
 * Turns a counted UTF-16 string into a view of its characters. Length counts bytes, so 10 bytes
 * give 5 characters, and a zero length never reads Buffer.
 */
#include "platform/kernel/registry/registry_arguments.h"

namespace ksim {

NTSTATUS ViewUnicodeString(const UNICODE_STRING* text, NTSTATUS bad_status, std::u16string_view* view) {
  if (text == nullptr || text->Length % sizeof(WCHAR) != 0) return bad_status;
  if (text->Length > 0 && text->Buffer == nullptr) return bad_status;
  *view = text->Length == 0 ? std::u16string_view{} : std::u16string_view(text->Buffer, text->Length / sizeof(WCHAR));
  return STATUS_SUCCESS;
}

}  // namespace ksim
