/*
 * Reads a card's status through GetPropertyValue and writes it into the seven value labels named
 * by an InformationRowIds, one text per row, all built in one shared 256-character buffer.
 * UpdateInformationRows does the reading and every SetDlgItemTextW call. FormatSignalStatus turns
 * the raw video values into the signal row and reports whether a full format was shown. The caller
 * gets that flag back and can act on a locked signal. Nothing is kept between calls, so every
 * refresh reads every property again.
 */
#include "proppage/pages/info_rows.h"

#include "proppage/client/property_access.h"
#include "proppage/client/property_ids.h"
#include "proppage/pages/product_codes.h"

void FormatSignalStatus(WCHAR* pszText, size_t nSize, DWORD dwResolution, DWORD dwInterlaced, DWORD dwFrameRate,
                        DWORD dwFrameRateEx, DWORD dwLock, DWORD dwFrameRate1001, DWORD dwSampleRate,
                        DWORD dwCopyProtection, BOOL* pbLocked) {
  // The resolution packs the width in the high 16 bits and the height in the low 16. An interlaced
  // source has its height doubled, so 0x0780021C with dwInterlaced 1 gives 1920 X 1080I.
  DWORD nWidth = dwResolution >> 16;
  DWORD nHeight = dwResolution & 0xFFFF;
  if (dwInterlaced != 0) nHeight *= 2;
  *pbLocked = FALSE;
  // Without a usable size or frame rate only the lock state is printed, and *pbLocked stays FALSE
  // even when the lock value is nonzero.
  if (nWidth == 0 || nHeight == 0 || dwFrameRate == 0) {
    swprintf(pszText, nSize, dwLock != 0 ? u": SIGNAL LOCK" : u": SIGNAL LOSS");
    return;
  }
  if (dwLock == 0) {
    swprintf(pszText, nSize, u": SIGNAL LOSS");
    return;
  }
  double dFrameRate = dwFrameRate;
  double dFrameRateEx = dwFrameRateEx;
  // dwFrameRate1001 equal to 1 scales both rates by 1000/1001, so 60 is shown as 59.94.
  if (dwFrameRate1001 == 1) {
    dFrameRate = dFrameRate * 1000.0 / 1001.0;
    dFrameRateEx = dFrameRateEx * 1000.0 / 1001.0;
  }
  swprintf(pszText, nSize, u": %d X %d%c @ %2.2fFPS (%2.2fFPS), 2CH X 16BITS @ %dHZ (%ls)", nWidth, nHeight,
           dwInterlaced != 0 ? u'I' : u'P', dFrameRate, dFrameRateEx, dwSampleRate,
           dwCopyProtection == 1 ? u"HDCP" : u"NORMAL");
  *pbLocked = TRUE;
}

BOOL UpdateInformationRows(HWND hDialog, const InformationRowIds& ids, ICustomProperty* pCustomProperty,
                           LPCWSTR pszPlainVersion) {
  ICustomProperty* p = pCustomProperty;
  DWORD dwFirmware = GetPropertyValue(p, PROP_FIRMWARE_VERSION);
  DWORD dwBusNo = GetPropertyValue(p, PROP_BUS_NO);
  DWORD dwMasterNo = GetPropertyValue(p, PROP_MASTER_NO);
  DWORD dwSerialNo = GetPropertyValue(p, PROP_SERIAL_NO);
  DWORD dwResolution = GetPropertyValue(p, PROP_RESOLUTION);
  DWORD dwFrameRate = GetPropertyValue(p, PROP_FRAME_RATE);
  DWORD dwFrameRateEx = GetPropertyValue(p, PROP_FRAME_RATE_EX);
  DWORD dwInterlaced = GetPropertyValue(p, PROP_INTERLACED);
  DWORD dwLock = GetPropertyValue(p, PROP_SIGNAL_LOCK);
  DWORD dwFrameRate1001 = GetPropertyValue(p, PROP_FRAME_RATE_1001);
  DWORD dwSampleRate = GetPropertyValue(p, PROP_AUDIO_SAMPLE_RATE);
  DWORD dwCopyProtection = GetPropertyValue(p, PROP_COPY_PROTECTION);
  DWORD dwColorimetry = GetPropertyValue(p, PROP_COLORIMETRY);
  DWORD dwColorRange = GetPropertyValue(p, PROP_COLOR_RANGE_STATUS);
  DWORD dwPreviewFrames = GetPropertyValue(p, PROP_PREVIEW_FRAMES);
  DWORD dwAudioFrames = GetPropertyValue(p, PROP_AUDIO_FRAMES);
  DWORD dwEncoderFrames = GetPropertyValue(p, PROP_ENCODER_FRAMES);
  DWORD dwSdiStatus = GetPropertyValue(p, PROP_SDI_STATUS);
  // The serial number is the product code that IsProductInSet matches. The three extra preview
  // counters are read only for boards in the extended-counters set and stay 0 otherwise.
  BOOL bExtendedCounters = IsProductInSet(PRODUCT_EXTENDED_COUNTERS, dwSerialNo);
  DWORD dwPreviewFrames1 = 0, dwPreviewFrames2 = 0, dwPreviewFrames3 = 0;
  if (bExtendedCounters) {
    dwPreviewFrames1 = GetPropertyValue(p, PROP_PREVIEW_FRAMES_1);
    dwPreviewFrames2 = GetPropertyValue(p, PROP_PREVIEW_FRAMES_2);
    dwPreviewFrames3 = GetPropertyValue(p, PROP_PREVIEW_FRAMES_3);
  }

  WCHAR szText[256];
  // The firmware word is shown one byte per field, high byte first, so 0x01020304 reads 1.2.3.4.
  if (IsProductInSet(PRODUCT_FIRMWARE_VERSION, dwSerialNo)) {
    swprintf(szText, 256, u": 1.1.0.186.0, FIRMWARE : %d.%d.%d.%d, 2019.07.24", (dwFirmware >> 24) & 0xFF,
             (dwFirmware >> 16) & 0xFF, (dwFirmware >> 8) & 0xFF, dwFirmware & 0xFF);
    SetDlgItemTextW(hDialog, ids.nDriverVersion, szText);
  } else {
    SetDlgItemTextW(hDialog, ids.nDriverVersion, pszPlainVersion);
  }

  swprintf(szText, 256, u": SN%08X, BN%08X, MN%08X", dwSerialNo, dwBusNo, dwMasterNo);
  SetDlgItemTextW(hDialog, ids.nCardInfo, szText);

  if (bExtendedCounters)
    swprintf(szText, 256, u": PV%08d, %08d, %08d, %08d, PA%08d, EV%08d", dwPreviewFrames, dwPreviewFrames1,
             dwPreviewFrames2, dwPreviewFrames3, dwAudioFrames, dwEncoderFrames);
  else
    swprintf(szText, 256, u": PV%08d, PA%08d, EV%08d", dwPreviewFrames, dwAudioFrames, dwEncoderFrames);
  SetDlgItemTextW(hDialog, ids.nStreamInfo, szText);

  BOOL bLocked = FALSE;
  FormatSignalStatus(szText, 256, dwResolution, dwInterlaced, dwFrameRate, dwFrameRateEx, dwLock, dwFrameRate1001,
                     dwSampleRate, dwCopyProtection, &bLocked);
  SetDlgItemTextW(hDialog, ids.nSignalStatus, szText);

  // A value past the end of the table gives an empty name rather than an index outside it; the
  // colour range below works the same way.
  static const WCHAR* const kColorimetry[] = {u"UNKNOWN", u"BT601", u"BT709", u"BT2020"};
  swprintf(szText, 256, u": %ls", dwColorimetry < 4 ? kColorimetry[dwColorimetry] : u"");
  SetDlgItemTextW(hDialog, ids.nSignalColorimetry, szText);

  static const WCHAR* const kColorRange[] = {u"UNKNOWN", u"LIMITED ( 16 ~ 235 )", u"FULL ( 0 ~ 255 )"};
  swprintf(szText, 256, u": %ls", dwColorRange < 3 ? kColorRange[dwColorRange] : u"");
  SetDlgItemTextW(hDialog, ids.nSignalColorRange, szText);

  swprintf(szText, 256, u": 0x%08X", dwSdiStatus);
  SetDlgItemTextW(hDialog, ids.nSignalDebugInfo, szText);
  // TRUE only when FormatSignalStatus printed a full format.
  return bLocked;
}
