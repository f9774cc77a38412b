// The dialog tree as the browser draws it: one JSON object per window with its kind, pixel
// rectangle (relative to its parent), text and state. Every text is escaped for JSON, and the
// characters that matter to HTML are escaped too, so a text can never become markup.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/win32host.h"

namespace pagehost {

// A JSON string literal, quotes included.
std::string JsonString(std::u16string_view text);
// The kind the browser draws: "dialog", "push", "check", "radio", "group", "static", "edit",
// "combo", "trackbar", or "other".
std::string ControlKind(const win32host::WindowView& view);
// The tree under `root`; tooltip windows become the "tip" of their controls.
std::string DialogJson(const win32host::WindowView& root);

}  // namespace pagehost
