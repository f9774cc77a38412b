// Small pieces the pages share: tooltips, captions from the string tables, and the output colour
// range as it is packed into property 231 per input.
#pragma once

#include <windows.h>

// One balloon tooltip window per control, owned by the page.
void AddControlTooltip(HWND hPage, int nControlId, LPCWSTR pszText);

// One caption of a page: the control and its string in each language.
struct CaptionEntry {
  int nControlId;
  UINT nEnglish;
  UINT nSimplifiedChinese;
  UINT nTraditionalChinese;
};
void RelabelPage(HWND hPage, const CaptionEntry* pEntries, size_t nEntries, LANGID nLanguage);

// Output colour range choice c (0 bypass, 1 shrink, 2 expand): inputs 0 and 1 carry it in the low
// 12 bits (0, 0x101, 0x22), input 2 in bits 12-15, input 3 in bits 16-19; other inputs have none.
BOOL EncodeColorRange(DWORD dwInput, DWORD dwChoice, DWORD* pdwColorRange);
DWORD DecodeColorRange(DWORD dwInput, DWORD dwColorRange);

// Shows, hides, enables or disables a list of controls of a page.
void ShowControls(HWND hPage, const int* pIds, size_t nIds, BOOL bShow);
void EnableControls(HWND hPage, const int* pIds, size_t nIds, BOOL bEnable);

// The unsigned number typed into an edit: an empty edit reads as 0; text that does not translate
// (too large for 32 bits) gives FALSE, so the caller sends nothing rather than 0.
BOOL ReadEditNumber(HWND hPage, int nEditId, DWORD* pdwValue);

// A width/height pair packed as (width << nShift) + height: shown as its two halves when both are
// nonzero, else as "0" and "0".
void ShowPackedPair(HWND hPage, int nWidthId, int nHeightId, DWORD dwPacked, int nShift);
