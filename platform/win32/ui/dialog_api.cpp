// Dialogs from templates and the dialog-item calls.
#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/win32/com/module_table.h"
#include "platform/win32/ui/window_table.h"
#include "platform/win32/wide_text.h"

using win32::ui::FindWindow;
using win32::ui::Window;

// Builds a dialog from a numbered template in the module's resources, converting every position
// and size from dialog units to pixels. If any control fails, the partly built dialog is destroyed
// and null is returned. The first enabled tab stop goes to WM_INITDIALOG as wParam.
HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
  if (!IS_INTRESOURCE(lpTemplateName)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);  // templates are named by number only
    return nullptr;
  }
  const win32::resources::ResourceBundle* resources = win32::modules::ResourcesOf(hInstance);
  if (resources == nullptr) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  const auto* dialog = resources->FindDialog(static_cast<int>(reinterpret_cast<ULONG_PTR>(lpTemplateName)));
  if (dialog == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  using win32::ui::DluToPixelsX;
  using win32::ui::DluToPixelsY;
  // The dialog is made hidden and shown after WM_INITDIALOG when its template says so.
  DWORD style = dialog->style & ~static_cast<DWORD>(WS_VISIBLE);
  HWND hwnd = CreateWindowExW(0, u"#32770", dialog->caption.c_str(), style, DluToPixelsX(dialog->x),
                              DluToPixelsY(dialog->y), DluToPixelsX(dialog->cx), DluToPixelsY(dialog->cy),
                              hWndParent, nullptr, hInstance, nullptr);
  if (hwnd == nullptr) return nullptr;
  // The procedure is attached only after the window exists, so nothing sent during CreateWindowExW
  // reaches it.
  FindWindow(hwnd)->dialog_proc = lpDialogFunc;
  HWND first_tab_stop = nullptr;
  for (const auto& control : dialog->controls) {
    // WS_CHILD is forced on, and the control id travels as the HMENU argument.
    HWND item = CreateWindowExW(control.ex_style, control.class_name.c_str(), control.text.c_str(),
                                control.style | WS_CHILD, DluToPixelsX(control.x), DluToPixelsY(control.y),
                                DluToPixelsX(control.cx), DluToPixelsY(control.cy), hwnd,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), hInstance, nullptr);
    if (item == nullptr) {
      DestroyWindow(hwnd);
      return nullptr;
    }
    // The first control in template order that has WS_TABSTOP and is not disabled.
    if (first_tab_stop == nullptr && (control.style & WS_TABSTOP) != 0 && (control.style & WS_DISABLED) == 0)
      first_tab_stop = item;
  }
  LRESULT focus_default = SendMessageW(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first_tab_stop), dwInitParam);
  if (FindWindow(hwnd) == nullptr) return nullptr;  // the dialog destroyed itself
  // A nonzero WM_INITDIALOG answer asks for focus on the first tab stop. Zero leaves focus as the
  // procedure set it.
  if (focus_default && first_tab_stop != nullptr) SetFocus(first_tab_stop);
  // Shown only when the template carries WS_VISIBLE.
  if ((dialog->style & WS_VISIBLE) != 0) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND button = GetDlgItem(hDlg, nIDButton);
  // FALSE only when the item is missing. The button's own rules then apply, so a push button
  // ignores the request.
  if (button == nullptr) return FALSE;
  SendMessageW(button, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  return static_cast<UINT>(SendDlgItemMessageW(hDlg, nIDButton, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  if (FindWindow(hDlg) == nullptr) return FALSE;
  // Every button of the range is set; ids without a control are passed over.
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
    SendDlgItemMessageW(hDlg, id, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
  // When the first id exceeds the last, nothing is set but TRUE is still returned.
  return TRUE;
}

BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item == nullptr ? FALSE : SetWindowTextW(item, lpString);
}

UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
  // The buffer is emptied first, so a missing item leaves an empty string behind.
  if (lpString != nullptr && cchMax > 0) lpString[0] = 0;
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item == nullptr ? 0 : static_cast<UINT>(GetWindowTextW(item, lpString, cchMax));
}

BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
  // 16 units hold "-2147483648" (11 characters) and the terminator.
  WCHAR text[16];
  if (bSigned)
    swprintf(text, 16, u"%d", static_cast<int>(uValue));
  else
    swprintf(text, 16, u"%u", uValue);
  return SetDlgItemTextW(hDlg, nIDDlgItem, text);
}

UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
  if (lpTranslated != nullptr) *lpTranslated = FALSE;
  WCHAR text[64];
  // Empty text or a missing item returns 0, with lpTranslated left FALSE.
  if (GetDlgItemTextW(hDlg, nIDDlgItem, text, 64) == 0) return 0;
  const WCHAR* start = text;
  while (*start == u' ' || *start == u'\t') ++start;
  // Unsigned reading rejects a minus sign, which wcstoul would otherwise accept and wrap.
  if (!bSigned && *start == u'-') return 0;
  WCHAR* end = nullptr;
  // wcstol and wcstoul set errno only on overflow, so it is cleared to tell overflow from a stale
  // value.
  errno = 0;
  UINT value;
  if (bSigned) {
    LONG number = wcstol(start, &end, 10);
    if (end == start || errno == ERANGE) return 0;
    // A negative result comes back as its two's-complement UINT: "-5" gives 0xFFFFFFFB.
    value = static_cast<UINT>(number);
  } else {
    ULONG number = wcstoul(start, &end, 10);
    if (end == start || errno == ERANGE) return 0;
    value = number;
  }
  // Translation stops at the first character that is not a digit; trailing blanks are allowed,
  // anything else makes the text untranslatable.
  while (*end == u' ' || *end == u'\t') ++end;
  if (*end != 0) return 0;
  if (lpTranslated != nullptr) *lpTranslated = TRUE;
  return value;
}

// With cchBufferMax 0, nothing is copied. A pointer into the resource bundle's own string is
// stored in the buffer, and the string's length is returned.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  const win32::resources::ResourceBundle* resources = win32::modules::ResourcesOf(hInstance);
  const auto* entry = resources == nullptr ? nullptr : resources->FindString(uID);
  // A null buffer returns 0 before anything else, even when the string exists, and sets no last
  // error.
  if (lpBuffer == nullptr) return 0;
  if (entry == nullptr) {
    if (cchBufferMax > 0) lpBuffer[0] = 0;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  if (cchBufferMax == 0) {
    *reinterpret_cast<const WCHAR**>(lpBuffer) = entry->text.c_str();
    return static_cast<int>(entry->text.size());
  }
  // At most cchBufferMax - 1 units are copied: a 10-unit string into a buffer of 4 gives 3 units
  // and returns 3.
  auto count = static_cast<int>(std::min<std::size_t>(entry->text.size(), static_cast<std::size_t>(cchBufferMax - 1)));
  std::copy_n(entry->text.data(), count, lpBuffer);
  lpBuffer[count] = 0;
  return count;
}
