/*
 * Moves 256-byte EDID images between raw files and the receiver one byte at a time: each byte's
 * index goes to PROP_EDID_INDEX, then the byte is written or read through PROP_EDID_DATA. Around
 * each transfer the row's access property is set to 1 and then, through CloseEdidAccess, back to
 * 0. Both public routines pass all three update or read buttons to EnableControls with FALSE
 * before the transfer and with TRUE after it. The update path also reads the image back after a
 * pause and compares every byte.
 */
#include "proppage/pages/edid_transfer.h"

#include "proppage/client/debug_output.h"
#include "proppage/client/property_access.h"
#include "proppage/client/property_ids.h"
#include "proppage/pages/page_helpers.h"
#include "proppage/pages/page_state.h"
#include "proppage/resource.h"

namespace {

// Indexed by EdidRow, so the order must stay HDMI, DVI, VGA; the names only feed debug output.
const struct {
  ULONG nAccessProperty;
  LPCWSTR pszAccessName;
} kEdidRows[EDID_ROWS] = {
    {PROP_EDID_ACCESS_HDMI, u"KSPROPERTY_CUSTOM_SET_DEBUG_EDID_ACCESS_ENABLE"},
    {PROP_EDID_ACCESS_DVI, u"KSPROPERTY_CUSTOM_SET_DEBUG_DVI_EDID_ACCESS_ENABLE"},
    {PROP_EDID_ACCESS_VGA, u"KSPROPERTY_CUSTOM_SET_DEBUG_VGA_EDID_ACCESS_ENABLE"},
};

// EnableControls gets all three ids whichever row is busy; the literal count 3 used by the callers
// must match these arrays.
const int kUpdateButtons[] = {IDC_EDID_UPDATE_HDMI, IDC_EDID_UPDATE_DVI, IDC_EDID_UPDATE_VGA};
const int kReadButtons[] = {IDC_EDID_READ_HDMI, IDC_EDID_READ_DVI, IDC_EDID_READ_VGA};

void CloseEdidAccess(ICustomProperty* p, EdidRow nRow) {
  SetPropertyValue(p, kEdidRows[nRow].nAccessProperty, 0);
  DebugOutput(u" %ls %d => 0", kEdidRows[nRow].pszAccessName, kEdidRows[nRow].nAccessProperty);
}

void ReadEdidBytes(ICustomProperty* p, BYTE* pEdid) {
  for (DWORD nIndex = 0; nIndex < EDID_BYTES; ++nIndex) {
    SetPropertyValue(p, PROP_EDID_INDEX, nIndex);
    // The cast keeps only the low 8 bits of each property value.
    pEdid[nIndex] = static_cast<BYTE>(GetPropertyValue(p, PROP_EDID_DATA));
    DebugOutput(u"READ EDID.%02X.%02X", nIndex, pEdid[nIndex]);
  }
}

}  // namespace

void UpdateEdidFromFile(HWND hReceiverPage, EdidRow nRow, LPCWSTR pszPath) {
  ICustomProperty* p = PageCustomProperty(hReceiverPage);
  HANDLE hFile = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that will not open returns before the device or the buttons are touched.
  if (hFile == INVALID_HANDLE_VALUE) return;
  // A short file is padded with zero bytes; all 256 are written and compared.
  BYTE edid[EDID_BYTES] = {};
  DWORD nRead = 0;
  if (!ReadFile(hFile, edid, EDID_BYTES, &nRead, nullptr) || nRead == 0) {
    CloseHandle(hFile);
    return;
  }
  SetPropertyValue(p, kEdidRows[nRow].nAccessProperty, 1);
  EnableControls(hReceiverPage, kUpdateButtons, 3, FALSE);
  for (DWORD nIndex = 0; nIndex < EDID_BYTES; ++nIndex) {
    SetPropertyValue(p, PROP_EDID_INDEX, nIndex);
    SetPropertyValue(p, PROP_EDID_DATA, edid[nIndex]);
    DebugOutput(u"WRITE EDID.%02X.%02X", nIndex, edid[nIndex]);
  }
  CloseEdidAccess(p, nRow);

  // The receiver stores the image before it answers with it.
  Sleep(500);
  BYTE readBack[EDID_BYTES] = {};
  ReadEdidBytes(p, readBack);
  BOOL bEqual = TRUE;
  for (DWORD nIndex = 0; nIndex < EDID_BYTES; ++nIndex) {
    // Every byte is compared, and one difference marks the whole update failed.
    if (readBack[nIndex] != edid[nIndex]) bEqual = FALSE;
  }
  HWND hMainPage = GetParent(hReceiverPage);
  if (bEqual) {
    DebugOutput(u"EDID ACCESS STATUS SUCCESS !");
    MessageBoxW(hMainPage, u"Updated EDID successfully !", u"SUCCESS", MB_OK);
  } else {
    DebugOutput(u"EDID ACCESS STATUS FAIL !");
    MessageBoxW(hMainPage, u"Updated EDID failed !", u"FAIL", MB_OK | MB_ICONEXCLAMATION);
  }
  EnableControls(hReceiverPage, kUpdateButtons, 3, TRUE);
  CloseHandle(hFile);
}

void ReadEdidToFile(HWND hReceiverPage, EdidRow nRow, LPCWSTR pszPath) {
  ICustomProperty* p = PageCustomProperty(hReceiverPage);
  EnableControls(hReceiverPage, kReadButtons, 3, FALSE);
  // EnableControls is called with FALSE before the create and with TRUE even when the create
  // fails; CREATE_ALWAYS truncates an existing file.
  HANDLE hFile = CreateFileW(pszPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile != INVALID_HANDLE_VALUE) {
    SetPropertyValue(p, kEdidRows[nRow].nAccessProperty, 1);
    BYTE edid[EDID_BYTES] = {};
    ReadEdidBytes(p, edid);
    DWORD nWritten = 0;
    WriteFile(hFile, edid, EDID_BYTES, &nWritten, nullptr);
    CloseEdidAccess(p, nRow);
    CloseHandle(hFile);
  }
  EnableControls(hReceiverPage, kReadButtons, 3, TRUE);
}
