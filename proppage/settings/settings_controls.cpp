/*
 * Copies single controls into g_nSettings (the Take functions) and back onto them (the Apply
 * functions), each by its SettingIndex. A radio group's value is the position of its checked
 * button in the id array passed in, so that array's order fixes the stored numbers.
 */
#include "proppage/settings/settings_controls.h"

void TakeCheck(HWND hPage, int nBoxId, SettingIndex nIndex) {
  g_nSettings[nIndex] = IsDlgButtonChecked(hPage, nBoxId) == BST_CHECKED ? 1 : 0;
}

void TakeRadio(HWND hPage, const int* pIds, int nIds, SettingIndex nIndex, BOOL bZeroWhenNone) {
  for (int i = 0; i < nIds; ++i) {
    if (IsDlgButtonChecked(hPage, pIds[i]) == BST_CHECKED) {
      g_nSettings[nIndex] = i;
      return;
    }
  }
  if (bZeroWhenNone) g_nSettings[nIndex] = 0;
}

void TakeEdit(HWND hPage, int nEditId, SettingIndex nIndex) {
  if (GetWindowTextLengthW(GetDlgItem(hPage, nEditId)) == 0) return;
  BOOL bTranslated = FALSE;
  // The read is signed, so "-5" stores -5.
  int nValue = static_cast<int>(GetDlgItemInt(hPage, nEditId, &bTranslated, TRUE));
  if (bTranslated) g_nSettings[nIndex] = nValue;
}

void TakeLabelNumber(HWND hPage, int nLabelId, SettingIndex nIndex) {
  WCHAR szText[16] = {};
  // wcstol skips leading blanks and stops at the first non-digit, so "  75%" gives 75 and text
  // with no digits gives 0; an empty label leaves the value.
  if (GetDlgItemTextW(hPage, nLabelId, szText, 16) == 0) return;
  g_nSettings[nIndex] = wcstol(szText, nullptr, 10);
}

void ApplyCheck(HWND hPage, int nBoxId, SettingIndex nIndex) {
  CheckDlgButton(hPage, nBoxId, g_nSettings[nIndex] != 0 ? BST_CHECKED : BST_UNCHECKED);
}

void ApplyRadio(HWND hPage, const int* pIds, int nIds, SettingIndex nIndex) {
  // A value outside 0..nIds-1 leaves every button unchecked.
  for (int i = 0; i < nIds; ++i) CheckDlgButton(hPage, pIds[i], g_nSettings[nIndex] == i ? BST_CHECKED : BST_UNCHECKED);
}

void ApplyEdit(HWND hPage, int nEditId, SettingIndex nIndex) {
  SetDlgItemInt(hPage, nEditId, static_cast<UINT>(g_nSettings[nIndex]), TRUE);
}
