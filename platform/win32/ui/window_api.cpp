// Creating, destroying, placing, showing and enabling windows, their data and text, and sending
// messages to them.
#include <algorithm>

#include "platform/win32/ui/message_queue.h"
#include "platform/win32/ui/window_table.h"
#include "platform/win32/winbase.h"

using win32::ui::FindWindow;
using win32::ui::Kind;
using win32::ui::Window;
using win32::ui::WindowTable;

namespace {

// Bumps the window table's change count after edits that alter a window's visible state.
void Changed() { WindowTable::Instance().Changed(); }

// Destroys a window after its owned and child windows, sending WM_DESTROY first to the window and
// then to its children, as Windows does.
void DestroyTree(HWND hwnd) {
  Window* window = FindWindow(hwnd);
  // The destroying flag stops a WM_DESTROY handler that calls DestroyWindow again from starting a
  // second teardown.
  if (window == nullptr || window->destroying) return;
  window->destroying = true;
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  win32::ui::MessageQueue::Instance().ForgetWindow(hwnd);
  // The WM_DESTROY handler may already have erased the window, so it is looked up again.
  window = FindWindow(hwnd);
  if (window == nullptr) return;
  // The children are copied because each recursive call erases a child and changes the parent's
  // list. Each child gets WM_DESTROY and WM_NCDESTROY before this window's WM_NCDESTROY.
  std::vector<HWND> children = window->children;
  for (HWND child : children) DestroyTree(child);
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  WindowTable::Instance().Erase(hwnd);
}

}  // namespace

HWND GetDesktopWindow() { return WindowTable::Instance().desktop(); }

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID) {
  // Class atoms are refused; only class names are looked up.
  if (lpClassName == nullptr || IS_INTRESOURCE(lpClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Kind kind;
  WNDPROC proc;
  if (!win32::ui::KindOfClass(lpClassName, &kind, &proc)) {
    SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
    return nullptr;
  }
  // A child needs a live parent. Any other parent handle must also be live, and a null parent
  // places the window under the desktop.
  if ((dwStyle & WS_CHILD) != 0 && FindWindow(hWndParent) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (hWndParent != nullptr && FindWindow(hWndParent) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND parent = hWndParent != nullptr ? hWndParent : GetDesktopWindow();
  Window& window = WindowTable::Instance().Create(kind, lpClassName, parent);
  window.style = dwStyle;
  window.ex_style = dwExStyle;
  window.text = lpWindowName == nullptr ? u"" : lpWindowName;
  auto coordinate = [](int value) { return value == CW_USEDEFAULT ? 0 : value; };
  // CW_USEDEFAULT becomes 0 in each position. For example, X = CW_USEDEFAULT with nWidth 200 gives
  // left 0 and right 200.
  window.rect = {coordinate(X), coordinate(Y), coordinate(X) + coordinate(nWidth), coordinate(Y) + coordinate(nHeight)};
  // Only child windows take hMenu as their control id; others get 0.
  window.id = (dwStyle & WS_CHILD) != 0 ? static_cast<int>(reinterpret_cast<INT_PTR>(hMenu)) : 0;
  window.instance = hInstance;
  window.proc = proc;
  HWND handle = window.handle;
  SendMessageW(handle, WM_CREATE, 0, 0);
  // Returns null when the WM_CREATE handler destroyed the window.
  return FindWindow(handle) != nullptr ? handle : nullptr;
}

BOOL DestroyWindow(HWND hWnd) {
  // The desktop cannot be destroyed.
  if (FindWindow(hWnd) == nullptr || hWnd == WindowTable::Instance().desktop()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Owned pop-ups (tooltips) go with their owner.
  for (HWND other : WindowTable::Instance().All()) {
    Window* window = FindWindow(other);
    if (window != nullptr && window->parent == hWnd && (window->style & WS_CHILD) == 0) DestroyTree(other);
  }
  DestroyTree(hWnd);
  return TRUE;
}

BOOL IsWindow(HWND hWnd) { return FindWindow(hWnd) != nullptr; }

BOOL IsWindowVisible(HWND hWnd) {
  // Walks up through child windows until the first non-child window. For example, a visible button
  // in a hidden dialog gives FALSE, and a broken parent chain gives FALSE.
  for (Window* window = FindWindow(hWnd); window != nullptr;) {
    if ((window->style & WS_VISIBLE) == 0) return FALSE;
    if ((window->style & WS_CHILD) == 0) return TRUE;
    window = FindWindow(window->parent);
  }
  return FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
  Window* window = FindWindow(hWnd);
  // Checks only the window's own WS_DISABLED flag; IsReachable also checks the ancestors.
  return window != nullptr && (window->style & WS_DISABLED) == 0;
}

HWND GetParent(HWND hWnd) {
  Window* window = FindWindow(hWnd);
  if (window == nullptr) return nullptr;
  // Top-level windows report no parent even though they are stored under the desktop.
  if (window->parent == WindowTable::Instance().desktop()) return nullptr;
  return window->parent;
}

int GetDlgCtrlID(HWND hWnd) {
  Window* window = FindWindow(hWnd);
  return window == nullptr ? 0 : window->id;
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  Window* control = win32::ui::FindChild(hDlg, nIDDlgItem);
  if (control == nullptr) SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return control == nullptr ? nullptr : control->handle;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  Window* window = FindWindow(hWnd);
  if (window == nullptr) return FALSE;
  BOOL was_visible = (window->style & WS_VISIBLE) != 0;
  // Every command other than SW_HIDE shows the window. WM_SHOWWINDOW is sent only when the
  // visibility changes.
  bool show = nCmdShow != SW_HIDE;
  if (show != static_cast<bool>(was_visible)) {
    if (show)
      window->style |= WS_VISIBLE;
    else
      window->style &= ~static_cast<DWORD>(WS_VISIBLE);
    Changed();
    SendMessageW(hWnd, WM_SHOWWINDOW, show, 0);
  }
  return was_visible;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  Window* window = FindWindow(hWnd);
  if (window == nullptr) return FALSE;
  BOOL was_disabled = (window->style & WS_DISABLED) != 0;
  // The state changes only when bEnable equals the old disabled flag. For example, an enabled
  // window with bEnable FALSE becomes disabled. The result is nonzero when the window was disabled
  // before.
  if (static_cast<bool>(bEnable) == static_cast<bool>(was_disabled)) {
    if (bEnable)
      window->style &= ~static_cast<DWORD>(WS_DISABLED);
    else
      window->style |= WS_DISABLED;
    Changed();
    SendMessageW(hWnd, WM_ENABLE, bEnable, 0);
  }
  return was_disabled;
}

BOOL SetWindowPos(HWND hWnd, HWND, int X, int Y, int cx, int cy, UINT uFlags) {
  Window* window = FindWindow(hWnd);
  if (window == nullptr) return FALSE;
  RECT& rect = window->rect;
  if ((uFlags & SWP_NOMOVE) == 0) {
    // A move keeps the size. A resize then measures from the new left and top. For example,
    // {10,10,110,60} moved to (20,30) with cx 50 and cy 40 becomes {20,30,70,70}, and negative
    // sizes become 0.
    LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
    rect = {X, Y, X + width, Y + height};
  }
  if ((uFlags & SWP_NOSIZE) == 0) {
    rect.right = rect.left + std::max(cx, 0);
    rect.bottom = rect.top + std::max(cy, 0);
  }
  if ((uFlags & SWP_SHOWWINDOW) != 0) window->style |= WS_VISIBLE;
  if ((uFlags & SWP_HIDEWINDOW) != 0) window->style &= ~static_cast<DWORD>(WS_VISIBLE);
  Changed();
  return TRUE;
}

// The repaint flag is ignored.
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER);
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  Window* window = FindWindow(hWnd);
  if (window == nullptr || lpRect == nullptr) return FALSE;
  *lpRect = {0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
  return TRUE;
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  Window* window = FindWindow(hWnd);
  if (window == nullptr || lpRect == nullptr) return FALSE;
  POINT origin = win32::ui::ScreenOrigin(*window);
  *lpRect = {origin.x, origin.y, origin.x + window->rect.right - window->rect.left,
             origin.y + window->rect.bottom - window->rect.top};
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  Window* window = FindWindow(hWnd);
  if (window == nullptr || lpPoint == nullptr) return FALSE;
  // The client origin is taken to be the window's screen origin, so this and ClientToScreen are
  // exact inverses.
  POINT origin = win32::ui::ScreenOrigin(*window);
  lpPoint->x -= origin.x;
  lpPoint->y -= origin.y;
  return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  Window* window = FindWindow(hWnd);
  if (window == nullptr || lpPoint == nullptr) return FALSE;
  POINT origin = win32::ui::ScreenOrigin(*window);
  lpPoint->x += origin.x;
  lpPoint->y += origin.y;
  return TRUE;
}

BOOL MapDialogRect(HWND hDlg, LPRECT lpRect) {
  if (FindWindow(hDlg) == nullptr || lpRect == nullptr) return FALSE;
  // Each edge is converted separately by DluToPixelsX or DluToPixelsY.
  lpRect->left = win32::ui::DluToPixelsX(lpRect->left);
  lpRect->right = win32::ui::DluToPixelsX(lpRect->right);
  lpRect->top = win32::ui::DluToPixelsY(lpRect->top);
  lpRect->bottom = win32::ui::DluToPixelsY(lpRect->bottom);
  return TRUE;
}

// A null handle is accepted, and no painting happens.
BOOL InvalidateRect(HWND hWnd, const RECT*, BOOL) { return hWnd == nullptr || FindWindow(hWnd) != nullptr; }
BOOL UpdateWindow(HWND hWnd) { return FindWindow(hWnd) != nullptr; }

HWND SetFocus(HWND hWnd) {
  WindowTable& table = WindowTable::Instance();
  HWND previous = table.focus();
  // An invalid handle leaves the focus unchanged. A null handle clears the focus.
  if (hWnd != nullptr && FindWindow(hWnd) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (previous != hWnd) {
    // The focus is stored before the messages go out, so handlers already see the new GetFocus.
    // WM_KILLFOCUS is skipped when the previous window no longer exists.
    table.set_focus(hWnd);
    table.Changed();
    if (FindWindow(previous) != nullptr) SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    if (hWnd != nullptr) SendMessageW(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  }
  return previous;
}

HWND GetFocus() { return WindowTable::Instance().focus(); }

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  Window* window = FindWindow(hWnd);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR previous = 0;
  // Returns the old field value and stores the new one converted to that field's type.
  auto swap = [&](auto& field) {
    previous = static_cast<LONG_PTR>(field);
    field = static_cast<std::remove_reference_t<decltype(field)>>(dwNewLong);
  };
  // The DWLP_ indexes are honoured only on dialogs. On other windows they fall to
  // ERROR_INVALID_INDEX.
  bool dialog = window->kind == Kind::kDialog;
  switch (nIndex) {
    case GWL_STYLE:
      previous = static_cast<LONG_PTR>(window->style);
      window->style = static_cast<DWORD>(dwNewLong);
      // Only a style change bumps the window table's change count; the other indexes do not.
      Changed();
      break;
    case GWL_EXSTYLE:
      previous = static_cast<LONG_PTR>(window->ex_style);
      window->ex_style = static_cast<DWORD>(dwNewLong);
      break;
    case GWLP_WNDPROC:
      previous = reinterpret_cast<LONG_PTR>(window->proc);
      window->proc = reinterpret_cast<WNDPROC>(dwNewLong);
      break;
    case GWLP_ID:
      swap(window->id);
      break;
    case GWLP_USERDATA:
      swap(window->user_data);
      break;
    default:
      if (dialog && nIndex == DWLP_USER) {
        swap(window->dialog_user);
      } else if (dialog && nIndex == DWLP_MSGRESULT) {
        swap(window->dialog_result);
      } else if (dialog && nIndex == DWLP_DLGPROC) {
        previous = reinterpret_cast<LONG_PTR>(window->dialog_proc);
        window->dialog_proc = reinterpret_cast<DLGPROC>(dwNewLong);
      } else {
        SetLastError(1413);  // ERROR_INVALID_INDEX
        return 0;
      }
  }
  // 0 is both a possible old value and the failure result, so callers check GetLastError to tell
  // them apart.
  return previous;
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  Window* window = FindWindow(hWnd);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  bool dialog = window->kind == Kind::kDialog;
  switch (nIndex) {
    case GWL_STYLE:
      return static_cast<LONG_PTR>(window->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(window->ex_style);
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->proc);
    // GWLP_HINSTANCE can be read here, but SetWindowLongPtrW refuses it.
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_ID:
      return window->id;
    case GWLP_USERDATA:
      return window->user_data;
    default:
      if (dialog && nIndex == DWLP_USER) return window->dialog_user;
      if (dialog && nIndex == DWLP_MSGRESULT) return window->dialog_result;
      if (dialog && nIndex == DWLP_DLGPROC) return reinterpret_cast<LONG_PTR>(window->dialog_proc);
      SetLastError(1413);
      return 0;
  }
}

LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
  // The value is zero-extended through DWORD, so -1 is stored as 0xFFFFFFFF in the wider field. It
  // reads back as -1 only through GetWindowLongW.
  return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, static_cast<LONG_PTR>(static_cast<DWORD>(dwNewLong))));
}
LONG GetWindowLongW(HWND hWnd, int nIndex) { return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex)); }

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  if (FindWindow(hWnd) == nullptr) return FALSE;
  // A null string sets empty text. The result is whatever the window procedure returns for
  // WM_SETTEXT.
  return static_cast<BOOL>(SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString == nullptr ? u"" : lpString)));
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  // The buffer is emptied first, so a failed call still leaves a terminated string.
  if (lpString != nullptr && nMaxCount > 0) lpString[0] = 0;
  if (FindWindow(hWnd) == nullptr || nMaxCount <= 0) return 0;
  return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

// An invalid handle gives 0 through SendMessageW's failure path.
int GetWindowTextLengthW(HWND hWnd) { return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0)); }

LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return lpPrevWndFunc == nullptr ? 0 : lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

// Calls the window procedure directly on the caller's thread. A window with no procedure fails
// like an invalid handle, returning 0.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindow(hWnd);
  if (window == nullptr || window->proc == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return window->proc(hWnd, Msg, wParam, lParam);
}

// Returns 0 and leaves ERROR_CONTROL_ID_NOT_FOUND set when the dialog has no such control.
LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(hDlg, nIDDlgItem);
  return control == nullptr ? 0 : SendMessageW(control, Msg, wParam, lParam);
}

// Only a live window can be posted to. The message is queued with zero time and point and
// delivered by a later pump through SendMessageW.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (FindWindow(hWnd) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  win32::ui::MessageQueue::Instance().Post(MSG{hWnd, Msg, wParam, lParam, 0, {0, 0}});
  return TRUE;
}
