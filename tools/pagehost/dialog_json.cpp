#include "tools/pagehost/dialog_json.h"

#include <cstdio>

#include "platform/win32/commctrl.h"

namespace pagehost {

namespace {

// Ignores case for ASCII letters only, by adding 32 to 'A'..'Z', so "Button" matches "BUTTON";
// every other character must be equal.
bool SameClass(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? static_cast<char16_t>(a[i] + 32) : a[i];
    char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? static_cast<char16_t>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

std::string ButtonKind(DWORD style) {
  // Any button type not listed here, including a default push button, is drawn as "push".
  switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: return "check";
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return "radio";
    case BS_GROUPBOX: return "group";
    default: return "push";
  }
}

// Each Field overload writes a leading comma, so the first member of an object ("h" in Write) has
// to be written by hand.
void Field(std::string& out, std::string_view name, long long value) {
  out += ",\"";
  out += name;
  out += "\":";
  out += std::to_string(value);
}

void Field(std::string& out, std::string_view name, bool value) {
  out += ",\"";
  out += name;
  out += value ? "\":true" : "\":false";
}

void Field(std::string& out, std::string_view name, std::u16string_view text) {
  out += ",\"";
  out += name;
  out += "\":";
  out += JsonString(text);
}

void Write(std::string& out, const win32host::WindowView& view) {
  std::string kind = ControlKind(view);
  // The handle travels as text: the browser's numbers are doubles.
  out += "{\"h\":\"" + std::to_string(win32host::HandleValue(view.handle)) + "\"";
  out += ",\"kind\":\"" + kind + "\"";
  Field(out, "id", static_cast<long long>(view.id));
  Field(out, "x", static_cast<long long>(view.rect.left));
  Field(out, "y", static_cast<long long>(view.rect.top));
  Field(out, "w", static_cast<long long>(view.rect.right - view.rect.left));
  Field(out, "hgt", static_cast<long long>(view.rect.bottom - view.rect.top));
  Field(out, "text", view.text);
  Field(out, "visible", view.visible);
  Field(out, "enabled", view.enabled);
  Field(out, "focused", view.focused);
  if (!view.tooltip.empty()) Field(out, "tip", view.tooltip);
  if (kind == "check" || kind == "radio") {
    Field(out, "check", static_cast<long long>(view.check));
    Field(out, "pushlike", (view.style & BS_PUSHLIKE) != 0);
  } else if (kind == "edit") {
    Field(out, "readonly", (view.style & ES_READONLY) != 0);
    Field(out, "number", (view.style & ES_NUMBER) != 0);
    Field(out, "limit", static_cast<long long>(view.text_limit));
  } else if (kind == "combo") {
    out += ",\"items\":[";
    // A comma goes before every item except the first, and each item is escaped by JsonString.
    for (std::size_t i = 0; i < view.items.size(); ++i) out += (i ? "," : "") + JsonString(view.items[i]);
    out += "]";
    Field(out, "sel", static_cast<long long>(view.selection));
  } else if (kind == "trackbar") {
    Field(out, "min", static_cast<long long>(view.range_min));
    Field(out, "max", static_cast<long long>(view.range_max));
    Field(out, "pos", static_cast<long long>(view.position));
  }
  out += ",\"children\":[";
  // A flag decides the comma rather than the index, because a skipped tooltip child would
  // otherwise leave a leading comma.
  bool first = true;
  for (const win32host::WindowView& child : view.children) {
    if (SameClass(child.class_name, TOOLTIPS_CLASSW)) continue;
    if (!first) out += ",";
    first = false;
    Write(out, child);
  }
  out += "]}";
}

}  // namespace

std::string JsonString(std::u16string_view text) {
  std::string out = "\"";
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\' && c != u'<' && c != u'>' && c != u'&' && c != u'\'') {
      out += static_cast<char>(c);
    } else {
      // UTF-16 code units map one to one onto \u escapes (pairs stay pairs).
      char escape[7];
      // Seven bytes hold the backslash, the u, four hex digits and the terminator.
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    }
  }
  return out + "\"";
}

std::string ControlKind(const win32host::WindowView& view) {
  // Class names are compared through SameClass, so case does not matter. The first match decides,
  // and any class not matched is "other".
  if (SameClass(view.class_name, u"#32770")) return "dialog";
  if (SameClass(view.class_name, WC_BUTTONW)) return ButtonKind(view.style);
  if (SameClass(view.class_name, WC_STATICW)) return "static";
  if (SameClass(view.class_name, WC_EDITW)) return "edit";
  if (SameClass(view.class_name, WC_COMBOBOXW)) return "combo";
  if (SameClass(view.class_name, TRACKBAR_CLASSW)) return "trackbar";
  return "other";
}

std::string DialogJson(const win32host::WindowView& root) {
  std::string out;
  Write(out, root);
  return out;
}

}  // namespace pagehost
