/*
 * Lists every device interface in the video and audio capture categories, video first, each in
 * enumeration order. Each filter is opened, its pin 0 is asked for its data ranges, and each range
 * becomes one short text line. A filter that cannot be opened or queried still appears, with a
 * parenthesised note in place of its formats. ListPublishedFilters calls Collect once per
 * category, and Collect calls CapturePinFormats while the filter handle is open.
 */
#include "tools/capture/published_filters.h"

#include <cstdint>
#include <cstdio>

#include "platform/ks/ks.h"

namespace {

std::string Narrow(const std::u16string& text) {
  std::string out;
  // Any UTF-16 unit outside ASCII becomes '?', so each code unit maps to exactly one byte.
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::string FourCc(ULONG code) {
  std::string text;
  // The lowest byte is the first character; 0x32315659 reads as "YV12".
  for (int i = 0; i < 4; ++i) text += static_cast<char>((code >> (8 * i)) & 0xFF);
  return text;
}

// The data ranges of pin 0, each described in one short line.
std::vector<std::string> CapturePinFormats(HANDLE filter, bool video) {
  // A pin property request for the data ranges of pin 0.
  KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, 0, {0}};
  // The answer is a KSMULTIPLE_ITEM header followed by Count ranges, all within this fixed 64 KiB
  // buffer.
  std::vector<std::uint8_t> answer(65536);
  ULONG returned = 0;
  std::vector<std::string> formats;
  // Any result other than S_OK yields the single note line instead of formats.
  if (KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, answer.data(),
                                 static_cast<ULONG>(answer.size()), &returned) != S_OK) {
    formats.push_back("(the pin's data ranges could not be read)");
    return formats;
  }
  const auto* items = reinterpret_cast<const KSMULTIPLE_ITEM*>(answer.data());
  const std::uint8_t* range = answer.data() + sizeof(KSMULTIPLE_ITEM);
  for (ULONG i = 0; i < items->Count; ++i) {
    const auto* header = reinterpret_cast<const KSDATARANGE*>(range);
    char line[96];
    // A range is read through the video or audio layout only when its FormatSize covers that
    // structure; any other range is described by its size alone.
    if (video && header->FormatSize >= sizeof(KS_DATARANGE_VIDEO)) {
      const auto* v = reinterpret_cast<const KS_DATARANGE_VIDEO*>(range);
      std::snprintf(line, sizeof line, "%s %dx%d", FourCc(header->SubFormat.Data1).c_str(),
                    static_cast<int>(v->VideoInfoHeader.bmiHeader.biWidth),
                    static_cast<int>(v->VideoInfoHeader.bmiHeader.biHeight));
    } else if (!video && header->FormatSize >= sizeof(KSDATARANGE_AUDIO)) {
      const auto* a = reinterpret_cast<const KSDATARANGE_AUDIO*>(range);
      std::snprintf(line, sizeof line, "PCM %lu channel(s), %lu bits, %lu-%lu Hz",
                    static_cast<unsigned long>(a->MaximumChannels),
                    static_cast<unsigned long>(a->MaximumBitsPerSample),
                    static_cast<unsigned long>(a->MinimumSampleFrequency),
                    static_cast<unsigned long>(a->MaximumSampleFrequency));
    } else {
      std::snprintf(line, sizeof line, "range of %lu bytes", static_cast<unsigned long>(header->FormatSize));
    }
    formats.emplace_back(line);
    // Ranges are padded to 8 bytes: a FormatSize of 88 advances 88 bytes, and one of 90 advances
    // 96.
    range += (header->FormatSize + 7) & ~7u;  // ranges are 8-byte aligned in the list
  }
  return formats;
}

void Collect(const GUID& category, const char* kind, bool video, std::vector<PublishedFilter>& out) {
  for (const ksuser::DeviceInterface& entry : ksuser::EnumerateDeviceInterfaces(category)) {
    PublishedFilter filter{kind, Narrow(entry.reference), {}};
    HANDLE handle = nullptr;
    // The handle is closed right after the ranges are read.
    if (ksuser::OpenDevice(entry.path, &handle) == ERROR_SUCCESS) {
      filter.formats = CapturePinFormats(handle, video);
      ksuser::CloseHandle(handle);
    } else {
      filter.formats.push_back("(the filter could not be opened)");
    }
    out.push_back(std::move(filter));
  }
}

}  // namespace

std::vector<PublishedFilter> ListPublishedFilters() {
  std::vector<PublishedFilter> filters;
  Collect(KSCATEGORY_VIDEO, "video", true, filters);
  Collect(KSCATEGORY_AUDIO, "audio", false, filters);
  return filters;
}
