/*
 * Keeps one record per window in a single table keyed by the numeric value of its handle, and
 * builds the free lookups, unit conversions and parent notification on it. Create mints a handle
 * from a counter, stores the record, links it into its parent's child list and bumps the change
 * count; Erase unlinks it, drops the focus if it held it, forgets it and bumps the count again.
 * The desktop record is made on first request and cached. Every lookup goes through Find, so an
 * erased handle finds nothing.
 */
#include "platform/win32/ui/window_table.h"

namespace win32::ui {

WindowTable& WindowTable::Instance() {
  static WindowTable table;
  return table;
}

Window* WindowTable::Find(HWND hwnd) {
  auto it = windows_.find(HandleValueOf(hwnd));
  return it == windows_.end() ? nullptr : it->second.get();
}

Window& WindowTable::Create(Kind kind, std::u16string class_name, HWND parent) {
  auto window = std::make_unique<Window>();
  window->handle = reinterpret_cast<HWND>(next_handle_);
  // The counter only grows, so an erased handle's value is never handed out again: the first
  // window gets 0x10010, the next 0x10014.
  next_handle_ += 4;  // handles are multiples of four, as Windows hands them out
  window->kind = kind;
  window->class_name = std::move(class_name);
  window->parent = parent;
  // The reference stays valid after the move because the map owns the record through a pointer.
  Window& record = *window;
  windows_.emplace(HandleValueOf(record.handle), std::move(window));
  if (Window* owner = Find(parent)) owner->children.push_back(record.handle);
  Changed();
  return record;
}

void WindowTable::Erase(HWND hwnd) {
  Window* window = Find(hwnd);
  if (window == nullptr) return;
  if (Window* owner = Find(window->parent)) std::erase(owner->children, hwnd);
  if (focus_ == hwnd) focus_ = nullptr;
  windows_.erase(HandleValueOf(hwnd));
  Changed();
}

std::vector<HWND> WindowTable::All() const {
  std::vector<HWND> all;
  // Map order is creation order, since handle values only grow.
  for (const auto& [value, window] : windows_) all.push_back(window->handle);
  return all;
}

HWND WindowTable::desktop() {
  if (desktop_ == nullptr) {
    Window& desktop = Create(Kind::kWindow, u"#32769", nullptr);
    desktop.style = WS_VISIBLE;
    desktop.rect = {0, 0, 1920, 1080};
    desktop.proc = DefWindowProcW;
    desktop_ = desktop.handle;
  }
  return desktop_;
}

Window* FindWindow(HWND hwnd) { return hwnd == nullptr ? nullptr : WindowTable::Instance().Find(hwnd); }

Window* FindChild(HWND parent, int id) {
  Window* window = FindWindow(parent);
  if (window == nullptr) return nullptr;
  for (HWND child : window->children) {
    Window* control = FindWindow(child);
    // Only WS_CHILD windows count, so an owned pop-up with the same id is skipped; the first match
    // in creation order wins.
    if (control != nullptr && control->id == id && (control->style & WS_CHILD) != 0) return control;
  }
  return nullptr;
}

// Integer division truncates: 10 units give 15 pixels, 3 give 4; vertically 8 give 13 and 5 give
// 8.
LONG DluToPixelsX(LONG units) { return units * 6 / 4; }
LONG DluToPixelsY(LONG units) { return units * 13 / 8; }

POINT ScreenOrigin(const Window& window) {
  POINT origin{window.rect.left, window.rect.top};
  const Window* parent = FindWindow(window.parent);
  // The recursion stops at a pop-up or at a window whose parent is unknown, and takes that
  // window's rect as it is.
  if (parent != nullptr && (window.style & WS_CHILD) != 0) {
    POINT above = ScreenOrigin(*parent);
    origin.x += above.x;
    origin.y += above.y;
  }
  return origin;
}

void NotifyParent(const Window& control, WORD code) {
  HWND parent = control.parent;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control.id), code),
               reinterpret_cast<LPARAM>(control.handle));
}

}  // namespace win32::ui
