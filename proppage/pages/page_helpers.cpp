/*
 * Helpers the pages call on their dialog windows: balloon tooltips, captions loaded per language,
 * packing of the output colour range per input, bulk show and enable of controls, and reading or
 * showing numbers. Each works only on the handles and values passed in, except that tooltips and
 * captions use the module handle g_hInst.
 */
#include "proppage/pages/page_helpers.h"

#include <commctrl.h>

#include "proppage/pages/page_state.h"

void AddControlTooltip(HWND hPage, int nControlId, LPCWSTR pszText) {
  HWND hControl = GetDlgItem(hPage, nControlId);
  if (hControl == nullptr) return;
  // TTF_SUBCLASS lets the tooltip watch the control's mouse messages itself. TTF_IDISHWND makes
  // uId the control's handle, so no rectangle is needed.
  HWND hTip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_BALLOON, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hPage, nullptr, g_hInst, nullptr);
  if (hTip == nullptr) return;
  TOOLINFOW tool = {};
  tool.cbSize = sizeof(tool);
  tool.hwnd = hPage;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.uId = reinterpret_cast<UINT_PTR>(hControl);
  tool.lpszText = const_cast<LPWSTR>(pszText);
  SendMessageW(hTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void RelabelPage(HWND hPage, const CaptionEntry* pEntries, size_t nEntries, LANGID nLanguage) {
  if (hPage == nullptr) return;
  for (size_t i = 0; i < nEntries; ++i) {
    UINT nStringId = pEntries[i].nEnglish;
    if (nLanguage == PAGE_LANGUAGE_CHS) nStringId = pEntries[i].nSimplifiedChinese;
    if (nLanguage == PAGE_LANGUAGE_CHT) nStringId = pEntries[i].nTraditionalChinese;
    WCHAR szCaption[128];
    // A string missing from the table leaves the old caption in place.
    if (LoadStringW(g_hInst, nStringId, szCaption, 128) > 0) SetDlgItemTextW(hPage, pEntries[i].nControlId, szCaption);
  }
}

BOOL EncodeColorRange(DWORD dwInput, DWORD dwChoice, DWORD* pdwColorRange) {
  static const DWORD kLowBits[3] = {0x000, 0x101, 0x022};
  switch (dwInput) {
    case 0:
    case 1:
      *pdwColorRange = (*pdwColorRange & ~0xFFFu) + kLowBits[dwChoice % 3];
      return TRUE;
    case 2:
      *pdwColorRange = (*pdwColorRange & ~0xF000u) | (dwChoice << 12);
      return TRUE;
    case 3:
      *pdwColorRange = (*pdwColorRange & ~0xF0000u) | (dwChoice << 16);
      return TRUE;
    default:
      return FALSE;
  }
}

DWORD DecodeColorRange(DWORD dwInput, DWORD dwColorRange) {
  switch (dwInput) {
    case 0:
    case 1:
      // Two bits per field: a stored 0x101 reads back as 1 and 0x022 as 2, matching the choice
      // given to EncodeColorRange.
      return dwColorRange & 0x3;
    case 2:
      return (dwColorRange >> 12) & 0x3;
    case 3:
      return (dwColorRange >> 16) & 0x3;
    default:
      return 0;
  }
}

void ShowControls(HWND hPage, const int* pIds, size_t nIds, BOOL bShow) {
  for (size_t i = 0; i < nIds; ++i) ShowWindow(GetDlgItem(hPage, pIds[i]), bShow ? SW_SHOW : SW_HIDE);
}

void EnableControls(HWND hPage, const int* pIds, size_t nIds, BOOL bEnable) {
  for (size_t i = 0; i < nIds; ++i) EnableWindow(GetDlgItem(hPage, pIds[i]), bEnable);
}

BOOL ReadEditNumber(HWND hPage, int nEditId, DWORD* pdwValue) {
  if (GetWindowTextLengthW(GetDlgItem(hPage, nEditId)) == 0) {
    *pdwValue = 0;
    return TRUE;
  }
  BOOL bTranslated = FALSE;
  UINT nValue = GetDlgItemInt(hPage, nEditId, &bTranslated, FALSE);
  if (!bTranslated) return FALSE;
  *pdwValue = nValue;
  return TRUE;
}

void ShowPackedPair(HWND hPage, int nWidthId, int nHeightId, DWORD dwPacked, int nShift) {
  // With nShift 16 the pair uses 16-bit halves, so 0x07800438 shows 1920 and 1080. Other shifts
  // cap the width at 12 bits.
  DWORD dwHeightMask = (1u << nShift) - 1;
  DWORD dwWidth = (dwPacked >> nShift) & (nShift == 16 ? 0xFFFFu : 0xFFFu);
  DWORD dwHeight = dwPacked & dwHeightMask;
  if (dwWidth == 0 || dwHeight == 0) dwWidth = dwHeight = 0;
  SetDlgItemInt(hPage, nWidthId, dwWidth, FALSE);
  SetDlgItemInt(hPage, nHeightId, dwHeight, FALSE);
}
