// The information box of the main dialog and of the simple page: driver version, card, streams
// and the signal, refreshed once a second.
#pragma once

#include "proppage/client/custom_property.h"

// The value labels of the seven rows, in the order of their titles.
struct InformationRowIds {
  int nDriverVersion;
  int nCardInfo;
  int nStreamInfo;
  int nSignalStatus;
  int nSignalColorimetry;
  int nSignalColorRange;
  int nSignalDebugInfo;
};

// Reads the card and fills the rows. `pszPlainVersion` is the version text of boards that do not
// report their firmware. Returns TRUE when the signal row shows a format (the signal is locked).
BOOL UpdateInformationRows(HWND hDialog, const InformationRowIds& ids, ICustomProperty* pCustomProperty,
                           LPCWSTR pszPlainVersion);

// The rows' texts, one routine each.
void FormatSignalStatus(WCHAR* pszText, size_t nSize, DWORD dwResolution, DWORD dwInterlaced, DWORD dwFrameRate,
                        DWORD dwFrameRateEx, DWORD dwLock, DWORD dwFrameRate1001, DWORD dwSampleRate,
                        DWORD dwCopyProtection, BOOL* pbLocked);
