// The windows of the process: one record per window, found by handle. Handles are never reused,
// so a stale handle finds nothing. Used only on the user-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/windows.h"

namespace win32::ui {

enum class Kind { kWindow, kDialog, kButton, kStatic, kEdit, kComboBox, kTrackBar, kToolTip };

struct Tool {
  HWND control = nullptr;
  std::u16string text;
};

struct Window {
  HWND handle = nullptr;
  Kind kind = Kind::kWindow;
  std::u16string class_name;
  int id = 0;
  HWND parent = nullptr;  // the parent of a child, the owner of a pop-up
  DWORD style = 0;
  DWORD ex_style = 0;
  std::u16string text;
  RECT rect{};  // pixels, relative to the parent's client area
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;  // the class's procedure, or a subclass
  DLGPROC dialog_proc = nullptr;
  LONG_PTR user_data = 0;
  LONG_PTR dialog_user = 0;
  LONG_PTR dialog_result = 0;
  std::vector<HWND> children;  // in creation (z) order
  std::u16string theme;
  // Buttons.
  UINT check = BST_UNCHECKED;
  // Edits.
  UINT text_limit = 32767;
  // Combo boxes.
  std::vector<std::u16string> items;
  int selection = -1;
  // Track bars.
  int range_min = 0, range_max = 100, position = 0, line_size = 1, page_size = 20;
  // Tooltip windows.
  std::vector<Tool> tools;
  bool destroying = false;
};

class WindowTable {
 public:
  static WindowTable& Instance();

  Window* Find(HWND hwnd);
  Window& Create(Kind kind, std::u16string class_name, HWND parent);
  // Forgets the record (the caller sent the destruction messages).
  void Erase(HWND hwnd);
  std::vector<HWND> All() const;

  HWND focus() const { return focus_; }
  void set_focus(HWND hwnd) { focus_ = hwnd; }
  HWND desktop();

  std::uint64_t change_count() const { return change_count_; }
  void Changed() { ++change_count_; }

 private:
  std::map<std::uint64_t, std::unique_ptr<Window>> windows_;
  std::uint64_t next_handle_ = 0x10010;
  HWND focus_ = nullptr;
  HWND desktop_ = nullptr;
  std::uint64_t change_count_ = 0;
};

inline std::uint64_t HandleValueOf(HWND hwnd) { return reinterpret_cast<std::uint64_t>(hwnd); }
Window* FindWindow(HWND hwnd);
Window* FindChild(HWND parent, int id);
// Dialog units to pixels (the dialog font's base units: 6 x 13 pixels per 4 x 8 units).
LONG DluToPixelsX(LONG units);
LONG DluToPixelsY(LONG units);
// The top-left corner of the window in screen coordinates.
POINT ScreenOrigin(const Window& window);

// The built-in window procedures.
LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT ComboBoxProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT TrackBarProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT ToolTipProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT DialogWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The class a name stands for (case-insensitive); false for unknown classes.
bool KindOfClass(std::u16string_view class_name, Kind* kind, WNDPROC* proc);
// Sends WM_COMMAND (id, code) from a control to its parent.
void NotifyParent(const Window& control, WORD code);

}  // namespace win32::ui
