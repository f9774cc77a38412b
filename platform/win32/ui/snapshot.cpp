// A picture of a window tree for hosts and tests.
#include "platform/win32/ui/window_table.h"
#include "platform/win32/win32host.h"

namespace win32host {

namespace {

using win32::ui::FindWindow;
using win32::ui::Kind;
using win32::ui::Window;
using win32::ui::WindowTable;

// Scans every tooltip window and returns the text of the first tool bound to this control, or an
// empty string when none is.
std::u16string TooltipFor(HWND control) {
  for (HWND hwnd : WindowTable::Instance().All()) {
    Window* window = FindWindow(hwnd);
    if (window == nullptr || window->kind != Kind::kToolTip) continue;
    for (const win32::ui::Tool& tool : window->tools)
      if (tool.control == control) return tool.text;
  }
  return {};
}

// visible reflects only the window's own WS_VISIBLE flag, unlike IsWindowVisible, which also
// checks ancestors. Only children with WS_CHILD are recursed into, so owned pop-ups listed under
// this window do not appear.
WindowView View(const Window& window) {
  WindowView view;
  view.handle = window.handle;
  view.id = window.id;
  view.class_name = window.class_name;
  view.text = window.text;
  view.style = window.style;
  view.rect = window.rect;
  view.visible = (window.style & WS_VISIBLE) != 0;
  view.enabled = (window.style & WS_DISABLED) == 0;
  view.focused = WindowTable::Instance().focus() == window.handle;
  view.check = window.check;
  view.items = window.items;
  view.selection = window.selection;
  view.range_min = window.range_min;
  view.range_max = window.range_max;
  view.position = window.position;
  view.text_limit = window.text_limit;
  view.theme = window.theme;
  view.tooltip = TooltipFor(window.handle);
  for (HWND child : window.children) {
    Window* record = FindWindow(child);
    if (record != nullptr && (record->style & WS_CHILD) != 0) view.children.push_back(View(*record));
  }
  return view;
}

}  // namespace

// nullopt when root is not a live window.
std::optional<WindowView> Snapshot(HWND root) {
  Window* window = FindWindow(root);
  if (window == nullptr) return std::nullopt;
  return View(*window);
}

// Maps a raw value back to a handle only when it names a live window, otherwise null.
HWND WindowFromHandleValue(std::uint64_t value) {
  auto hwnd = reinterpret_cast<HWND>(value);
  return FindWindow(hwnd) != nullptr ? hwnd : nullptr;
}

std::uint64_t HandleValue(HWND hwnd) { return win32::ui::HandleValueOf(hwnd); }

}  // namespace win32host
