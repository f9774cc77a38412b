// The standard controls' own message handling: text, check state, list items, track bar range and
// position, tooltips. What a control does not handle goes to DefWindowProcW.
#include <algorithm>
#include <cstring>

#include "platform/win32/commctrl.h"
#include "platform/win32/ui/window_table.h"
#include "platform/win32/win32host.h"

namespace win32::ui {

namespace {

// A null lParam gives an empty view. Otherwise the view points into the caller's string and must
// be copied before use outlives the message.
std::u16string_view TextArgument(LPARAM lparam) {
  auto text = reinterpret_cast<LPCWSTR>(lparam);
  return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

// An unchanged text skips the table's Changed notice.
void SetWindowTextOf(Window& window, std::u16string_view text) {
  if (window.text == text) return;
  window.text = std::u16string(text);
  WindowTable::Instance().Changed();
}

// If low exceeds high, the result is low.
int Clamp(int value, int low, int high) { return std::max(low, std::min(value, high)); }

}  // namespace

}  // namespace win32::ui

using win32::ui::FindWindow;
using win32::ui::Window;
using win32::ui::WindowTable;

// An unknown handle or an unhandled message answers 0. Here WM_SETTEXT reports Changed even when
// the text is the same.
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindow(hWnd);
  if (window == nullptr) return 0;
  switch (Msg) {
    case WM_SETTEXT:
      window->text = std::u16string(lParam == 0 ? u"" : reinterpret_cast<LPCWSTR>(lParam));
      WindowTable::Instance().Changed();
      return TRUE;
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<WCHAR*>(lParam);
      // wParam is the buffer size in characters, terminator included. Text "Hello" with wParam 4
      // copies "Hel" and returns 3.
      if (out == nullptr || wParam == 0) return 0;
      std::size_t count = std::min<std::size_t>(window->text.size(), wParam - 1);
      std::copy_n(window->text.data(), count, out);
      out[count] = 0;
      return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(window->text.size());
    case WM_MOUSEWHEEL:
      // Unhandled wheel messages travel up to the parent, as Windows passes them on.
      if ((window->style & WS_CHILD) != 0) return SendMessageW(window->parent, Msg, wParam, lParam);
      return 0;
    default:
      return 0;
  }
}

namespace win32::ui {

// Check state applies only to the six checkable types. Push buttons answer unchecked and ignore
// BM_SETCHECK.
LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* button = FindWindow(hwnd);
  if (button == nullptr) return 0;
  DWORD type = button->style & BS_TYPEMASK;
  bool checkable = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                   type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE;
  switch (msg) {
    case BM_GETCHECK:
      return checkable ? button->check : BST_UNCHECKED;
    case BM_SETCHECK: {
      if (!checkable) return 0;
      UINT state = static_cast<UINT>(wparam);
      // An invalid state becomes checked, and indeterminate is kept only for three-state types.
      // BST_INDETERMINATE sent to a plain checkbox stores BST_CHECKED.
      if (state > BST_INDETERMINATE || (state == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE))
        state = BST_CHECKED;
      if (button->check != state) {
        button->check = state;
        WindowTable::Instance().Changed();
      }
      return 0;
    }
    case BM_GETSTATE:
      // Only the check bits are reported; pushed and focus state are not tracked.
      return checkable ? button->check : 0;
    case BM_CLICK:
      win32host::Click(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) { return DefWindowProcW(hwnd, msg, wparam, lparam); }

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* edit = FindWindow(hwnd);
  if (edit == nullptr) return 0;
  switch (msg) {
    case WM_SETTEXT: {
      // A program's text is taken whole (limits bind only typing), and a single-line edit
      // reports the change.
      SetWindowTextOf(*edit, TextArgument(lparam));
      if ((edit->style & ES_MULTILINE) == 0) NotifyParent(*edit, EN_CHANGE);
      return TRUE;
    }
    case EM_LIMITTEXT:
      // Zero selects the largest limit, 0x7FFFFFFE.
      edit->text_limit = wparam == 0 ? 0x7FFFFFFE : static_cast<UINT>(wparam);
      return 0;
    case EM_GETLIMITTEXT:
      return edit->text_limit;
    case EM_SETREADONLY:
      if (wparam != 0)
        edit->style |= ES_READONLY;
      else
        edit->style &= ~static_cast<DWORD>(ES_READONLY);
      WindowTable::Instance().Changed();
      return TRUE;
    case EM_SETSEL:
    // Selection is not tracked, so BM-style queries for it get 0.
    case EM_GETSEL:
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

LRESULT ComboBoxProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* combo = FindWindow(hwnd);
  if (combo == nullptr) return 0;
  // The count is taken before any change. CB_ADDSTRING returns it as the index of the item it
  // appends.
  auto count = static_cast<int>(combo->items.size());
  switch (msg) {
    case CB_ADDSTRING:
      // Always appends at the end; the style is not consulted.
      combo->items.emplace_back(TextArgument(lparam));
      WindowTable::Instance().Changed();
      return count;
    case CB_INSERTSTRING: {
      int index = static_cast<int>(static_cast<INT_PTR>(wparam));
      // -1 means append: with 3 items the index becomes 3.
      if (index == -1) index = count;
      if (index < 0 || index > count) return CB_ERR;
      combo->items.insert(combo->items.begin() + index, std::u16string(TextArgument(lparam)));
      // A selection at or after the insertion point moves down one, so it keeps naming the same
      // item. -1 is never moved.
      if (combo->selection >= index) ++combo->selection;
      WindowTable::Instance().Changed();
      return index;
    }
    case CB_DELETESTRING: {
      int index = static_cast<int>(wparam);
      if (index < 0 || index >= count) return CB_ERR;
      combo->items.erase(combo->items.begin() + index);
      // Deleting the selected item clears the selection; a later selection moves up one. The
      // window text is left as it was.
      if (combo->selection == index) combo->selection = -1;
      else if (combo->selection > index) --combo->selection;
      WindowTable::Instance().Changed();
      return count - 1;
    }
    case CB_RESETCONTENT:
      // The window text is not cleared along with the items.
      combo->items.clear();
      combo->selection = -1;
      WindowTable::Instance().Changed();
      return TRUE;
    case CB_GETCOUNT:
      return count;
    case CB_GETCURSEL:
      return combo->selection;
    case CB_SETCURSEL: {
      // An index out of range clears the selection and answers CB_ERR; no notification.
      int index = static_cast<int>(static_cast<INT_PTR>(wparam));
      bool valid = index >= 0 && index < count;
      combo->selection = valid ? index : -1;
      // The chosen item's text becomes the window text, so WM_GETTEXT returns it.
      combo->text = valid ? combo->items[index] : u"";
      WindowTable::Instance().Changed();
      return valid ? index : CB_ERR;
    }
    case CB_GETLBTEXTLEN: {
      int index = static_cast<int>(wparam);
      // The length is in UTF-16 units, without the terminator.
      return index >= 0 && index < count ? static_cast<LRESULT>(combo->items[index].size()) : CB_ERR;
    }
    case CB_GETLBTEXT: {
      int index = static_cast<int>(wparam);
      if (index < 0 || index >= count || lparam == 0) return CB_ERR;
      const std::u16string& item = combo->items[index];
      auto* out = reinterpret_cast<WCHAR*>(lparam);
      // No size is passed. The caller's buffer must hold the item and a terminator, as measured by
      // CB_GETLBTEXTLEN.
      std::copy(item.begin(), item.end(), out);
      out[item.size()] = 0;
      return static_cast<LRESULT>(item.size());
    }
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

LRESULT TrackBarProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* bar = FindWindow(hwnd);
  if (bar == nullptr) return 0;
  auto changed = [] { WindowTable::Instance().Changed(); };
  switch (msg) {
    case TBM_GETPOS:
      return bar->position;
    case TBM_GETRANGEMIN:
      return bar->range_min;
    case TBM_GETRANGEMAX:
      return bar->range_max;
    case TBM_SETPOS:
      // The position comes from lParam and is clamped to the range. wParam is not read.
      bar->position = Clamp(static_cast<int>(lparam), bar->range_min, bar->range_max);
      changed();
      return 0;
    case TBM_SETRANGE:
      // The low word is the minimum and the high word the maximum, each as a signed 16-bit value:
      // MAKELPARAM(0, 100) gives 0..100. The position is then clamped into the new range.
      bar->range_min = static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lparam)));
      bar->range_max = static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lparam)));
      bar->position = Clamp(bar->position, bar->range_min, bar->range_max);
      changed();
      return 0;
    case TBM_SETRANGEMIN:
      // Full int values are taken, and the position moves only if it falls below the new minimum.
      // Nothing keeps the minimum below the maximum.
      bar->range_min = static_cast<int>(lparam);
      bar->position = std::max(bar->position, bar->range_min);
      changed();
      return 0;
    case TBM_SETRANGEMAX:
      bar->range_max = static_cast<int>(lparam);
      bar->position = std::min(bar->position, bar->range_max);
      changed();
      return 0;
    case TBM_SETPAGESIZE: {
      // The page and line setters return the old value and send no Changed notice.
      int previous = bar->page_size;
      bar->page_size = static_cast<int>(lparam);
      return previous;
    }
    case TBM_GETPAGESIZE:
      return bar->page_size;
    case TBM_SETLINESIZE: {
      int previous = bar->line_size;
      bar->line_size = static_cast<int>(lparam);
      return previous;
    }
    case TBM_GETLINESIZE:
      return bar->line_size;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

LRESULT ToolTipProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* tip = FindWindow(hwnd);
  if (tip == nullptr) return 0;
  switch (msg) {
    case TTM_ADDTOOLW: {
      const auto* info = reinterpret_cast<const TOOLINFOW*>(lparam);
      // Only tools named by their window are kept: that is how every page adds them.
      if (info == nullptr || (info->uFlags & TTF_IDISHWND) == 0) return FALSE;
      // Under TTF_IDISHWND, uId carries the control's handle.
      HWND control = reinterpret_cast<HWND>(info->uId);
      if (FindWindow(control) == nullptr) return FALSE;
      std::u16string text = info->lpszText == nullptr ? u"" : std::u16string(info->lpszText);
      // A second add for the same control replaces the first, so each control holds at most one
      // tool.
      std::erase_if(tip->tools, [&](const Tool& tool) { return tool.control == control; });
      tip->tools.push_back({control, std::move(text)});
      WindowTable::Instance().Changed();
      return TRUE;
    }
    case TTM_DELTOOLW: {
      const auto* info = reinterpret_cast<const TOOLINFOW*>(lparam);
      // Tools are matched by uId alone; uFlags is not checked here.
      if (info != nullptr)
        std::erase_if(tip->tools, [&](const Tool& tool) { return tool.control == reinterpret_cast<HWND>(info->uId); });
      return 0;
    }
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(tip->tools.size());
    case TTM_ACTIVATE:
    // These are accepted and have no effect.
    case TTM_SETMAXTIPWIDTH:
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

// The dialog procedure sees each message first. WM_INITDIALOG returns its answer unchanged. Any
// other handled message returns the dialog_result stored on the window. Unhandled messages go to
// DefWindowProcW, except the wheel, which stops here.
LRESULT DialogWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* dialog = FindWindow(hwnd);
  if (dialog == nullptr) return 0;
  if (dialog->dialog_proc != nullptr) {
    INT_PTR handled = dialog->dialog_proc(hwnd, msg, wparam, lparam);
    // The window is looked up again because the procedure may have destroyed the dialog, leaving
    // the earlier pointer stale.
    if (FindWindow(hwnd) == nullptr) return handled;
    if (msg == WM_INITDIALOG) return handled;
    if (handled) return FindWindow(hwnd)->dialog_result;
  }
  if (msg == WM_MOUSEWHEEL) return 0;  // a dialog is where the wheel stops
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Matches the class name without regard to ASCII case, so "BUTTON" finds Button. An unknown name
// returns false and leaves kind and proc unchanged.
bool KindOfClass(std::u16string_view class_name, Kind* kind, WNDPROC* proc) {
  auto equals = [&](std::u16string_view name) {
    return class_name.size() == name.size() &&
           std::equal(name.begin(), name.end(), class_name.begin(), [](char16_t a, char16_t b) {
             auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
             return lower(a) == lower(b);
           });
  };
  struct Entry {
    std::u16string_view name;
    Kind kind;
    WNDPROC proc;
  };
  static const Entry kClasses[] = {
      {u"Button", Kind::kButton, ButtonProc},          {u"Static", Kind::kStatic, StaticProc},
      {u"Edit", Kind::kEdit, EditProc},                {u"ComboBox", Kind::kComboBox, ComboBoxProc},
      {TRACKBAR_CLASSW, Kind::kTrackBar, TrackBarProc}, {TOOLTIPS_CLASSW, Kind::kToolTip, ToolTipProc},
      {u"#32770", Kind::kDialog, DialogWindowProc},
  };
  for (const Entry& entry : kClasses) {
    if (equals(entry.name)) {
      *kind = entry.kind;
      *proc = entry.proc;
      return true;
    }
  }
  return false;
}

}  // namespace win32::ui
