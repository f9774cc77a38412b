/*
 * Implements the card's main property page. It connects to the filter's ICustomProperty and builds
 * the full tabbed page, or, on boards that follow the UI mode, a simple page or none at all. It
 * also refreshes the information box every second. The work is split across timers started in
 * OnActivate: a one-shot build 100 ms later, a one-second information refresh, and a one-shot
 * tooltip pass. Sub-pages are child dialogs given this page's pointer, and they reach the
 * interfaces through the association in page state.
 */
#include "proppage/pages/property_page.h"

#include <commctrl.h>
#include <gdiplus.h>

#include <new>

#include "proppage/client/debug_output.h"
#include "proppage/client/property_access.h"
#include "proppage/client/property_ids.h"
#include "proppage/pages/info_rows.h"
#include "proppage/pages/page_helpers.h"
#include "proppage/pages/page_state.h"
#include "proppage/pages/product_codes.h"
#include "proppage/pages/sub_pages.h"
#include "proppage/resource.h"
#include "proppage/settings/settings_file.h"

namespace {

const InformationRowIds kMainInformationRows = {
    IDC_VALUE_DRIVER_VERSION,      IDC_VALUE_CARD_INFO,          IDC_VALUE_STREAM_INFO,       IDC_VALUE_SIGNAL_STATUS,
    IDC_VALUE_SIGNAL_COLORIMETRY, IDC_VALUE_SIGNAL_COLORRANGE, IDC_VALUE_SIGNAL_DEBUG_INFO,
};

// Each entry gives the English, simplified Chinese and traditional Chinese string ids of one
// caption.
const CaptionEntry kMainCaptions[] = {
    {IDC_TITLE_DRIVER_VERSION, 385, 204, 685},     {IDC_TITLE_CARD_INFO, 386, 205, 686},
    {IDC_TITLE_STREAM_INFO, 387, 206, 687},        {IDC_TITLE_SIGNAL_STATUS, 388, 207, 688},
    {IDC_TITLE_SIGNAL_COLORIMETRY, 389, 208, 689}, {IDC_TITLE_SIGNAL_COLORRANGE, 390, 209, 690},
    {IDC_TITLE_SIGNAL_DEBUG_INFO, 391, 210, 691},  {IDC_TAB_DEVICE, 392, 211, 692},
    {IDC_TAB_RECEIVER, 393, 212, 693},             {IDC_TAB_DRIVER, 394, 213, 694},
    {IDC_TAB_ENCODER, 395, 214, 695},
};

const int kTabButtons[] = {IDC_TAB_DEVICE, IDC_TAB_RECEIVER, IDC_TAB_DRIVER, IDC_TAB_ENCODER};

const struct {
  int nControlId;
  LPCWSTR pszText;
} kMainTooltips[] = {
    {IDC_VALUE_CARD_INFO, u"(0 : SERIAL NO )( 2 : BUS NO )( 14 : MASTER NO )"},
    {IDC_VALUE_STREAM_INFO,
     u"( 351 : PREVIEW VIDEO FRAME NUM )( 361 : PREVIEW AUDIO FRAME NUM )( 430 : ENCODER VIDEO FRAME NUM )"},
    {IDC_VALUE_SIGNAL_DEBUG_INFO, u"271 : 0 (GOOD) , 1 (OTHRE ERROR BITS)"},
    {IDC_VALUE_SIGNAL_COLORIMETRY, u"370 : 0 (UNKNOWN) , 1 (BT601) , 2 (BT709), 3 (BT2020)"},
    {IDC_VALUE_SIGNAL_COLORRANGE, u"371 : 0 (UNKNOWN) , 1 ( LIMITED 16 ~ 235 ) , 2 ( FULL 0 ~ 255 )"},
    {IDC_VALUE_SIGNAL_STATUS,
     u"(210 : RESOLUTION )(223 : 0 [PROGRESSIVE] , 1 [INTERLACED] )(208 : FRAME RATE)(253 : AUDIO SAMPLE FREQUENCY)"
     u"(202 : 0 [NORMAL] , 1 [HDCP] )"},
    {IDC_LOAD_SETTINGS, u"Load settings from the INI file."},
    {IDC_SAVE_SETTINGS, u"Save the settings to the INI file."},
};

// Indices 1 and 2 follow the ENG, CHS, CHT order of the language combo. Any other index, CB_ERR
// included, gives English.
LANGID LanguageOfIndex(DWORD nIndex) {
  if (nIndex == 1) return PAGE_LANGUAGE_CHS;
  if (nIndex == 2) return PAGE_LANGUAGE_CHT;
  return PAGE_LANGUAGE_ENG;
}

}  // namespace

CUnknown* CCustomPropertyPage::CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr) {
  auto* page = new (std::nothrow) CCustomPropertyPage(pUnkOuter);
  // phr is written only on failure; on success it keeps whatever the caller set.
  if (page == nullptr) *phr = E_OUTOFMEMORY;
  return page;
}

CCustomPropertyPage::CCustomPropertyPage(LPUNKNOWN pUnkOuter)
    : CBasePropertyPage(u"CCustomPropertyPage", pUnkOuter, IDD_MAIN_PAGE, IDS_PAGE_TITLE) {}

HRESULT CCustomPropertyPage::OnConnect(IUnknown* pUnknown) {
  HRESULT hr = pUnknown->QueryInterface(IID_ICustomProperty, reinterpret_cast<void**>(&m_pCustomProperty));
  if (FAILED(hr)) return hr;
  Gdiplus::GdiplusStartupInput startupInput;
  // GDI+ is started only after the interface query succeeded, and OnDisconnect shuts it down with
  // the saved token.
  Gdiplus::GdiplusStartup(&m_nGdiplusToken, &startupInput, nullptr);
  return S_OK;
}

HRESULT CCustomPropertyPage::OnDisconnect() {
  if (m_pCustomProperty != nullptr) {
    m_pCustomProperty->Release();
    m_pCustomProperty = nullptr;
  }
  if (m_pHardwareReceiverKsPropertySet != nullptr) {
    m_pHardwareReceiverKsPropertySet->Release();
    m_pHardwareReceiverKsPropertySet = nullptr;
  }
  Gdiplus::GdiplusShutdown(m_nGdiplusToken);
  m_nGdiplusToken = 0;
  return S_OK;
}

HRESULT CCustomPropertyPage::OnActivate() {
  // Building waits 100 ms after activation, and the tooltip pass waits a second. Both are one-shot
  // timers that their handler kills.
  SetTimer(m_Dlg, TIMER_BUILD_PAGE, 100, nullptr);
  SetTimer(m_Dlg, TIMER_INFORMATION, 1000, nullptr);
  SetTimer(m_Dlg, TIMER_TOOLTIPS, 1000, nullptr);
  return S_OK;
}

HRESULT CCustomPropertyPage::OnDeactivate() {
  KillTimer(m_Dlg, TIMER_BUILD_PAGE);
  KillTimer(m_Dlg, TIMER_INFORMATION);
  KillTimer(m_Dlg, TIMER_TOOLTIPS);
  return S_OK;
}

HRESULT CCustomPropertyPage::OnApplyChanges() {
  // After Apply, the deferred build no longer runs if it has not yet fired.
  KillTimer(m_Dlg, TIMER_BUILD_PAGE);
  return S_OK;
}

INT_PTR CCustomPropertyPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG:
      OnInitDialog(hwnd);
      break;
    case WM_TIMER:
      if (wParam == TIMER_BUILD_PAGE) {
        // The timer is killed before building, so the 100 ms timer fires only once and the
        // sub-pages are created once.
        KillTimer(hwnd, TIMER_BUILD_PAGE);
        OnBuildPage(hwnd);
      } else if (wParam == TIMER_INFORMATION) {
        OnRefreshInformation(hwnd);
      } else if (wParam == TIMER_TOOLTIPS) {
        KillTimer(hwnd, TIMER_TOOLTIPS);
        OnAddTooltips(hwnd);
      }
      break;
    case WM_COMMAND: {
      int nId = LOWORD(wParam);
      int nCode = HIWORD(wParam);
      if (nCode == BN_CLICKED) {
        for (int nTab = 0; nTab < 4; ++nTab) {
          if (nId == kTabButtons[nTab]) OnTabClicked(nTab);
        }
        if (nId == IDC_LOAD_SETTINGS) LoadSettingsFile(hwnd);
        if (nId == IDC_SAVE_SETTINGS) SaveSettingsFile(hwnd);
      } else if (nCode == CBN_SELCHANGE && nId == IDC_LANGUAGE) {
        OnLanguageChanged(hwnd);
      }
      break;
    }
    case WM_DESTROY:
      OnDestroy();
      break;
    default:
      break;
  }
  // Every message also reaches the base class, whatever was handled here.
  return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

void CCustomPropertyPage::OnInitDialog(HWND hwnd) {
  m_hMainPage = hwnd;
  g_PageWindows.hMainPage = hwnd;
  // The association is made before any sub-page exists, so their procedures find the interfaces
  // from their first message.
  AssociatePageInterfaces(hwnd, m_pCustomProperty, m_pHardwareReceiverKsPropertySet);

  for (LPCWSTR pszLanguage : {u"ENG", u"CHS", u"CHT"})
    SendDlgItemMessageW(hwnd, IDC_LANGUAGE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pszLanguage));
  DWORD nLanguage = GetPropertyValue(m_pCustomProperty, PROP_UI_LANGUAGE);
  // A stored language other than 1 or 2 falls back to index 0, English.
  DWORD nIndex = nLanguage == 1 || nLanguage == 2 ? nLanguage : 0;
  g_nCurrentLanguage = LanguageOfIndex(nIndex);
  SendDlgItemMessageW(hwnd, IDC_LANGUAGE, CB_SETCURSEL, nIndex, 0);
  RelabelMainPage(hwnd, g_nCurrentLanguage);

  CheckDlgButton(hwnd, IDC_TAB_DEVICE, BST_CHECKED);
  SetFocus(hwnd);
}

void CCustomPropertyPage::OnBuildPage(HWND hwnd) {
  DWORD dwSerialNumber = GetPropertyValue(m_pCustomProperty, PROP_SERIAL_NO);
  DWORD nMode = GetPropertyValue(m_pCustomProperty, PROP_UI_MODE, 2);
  DebugOutput(u"GET SOFTWARE SHOW VALUE : %d , dwSerialNumber : [%08X]", nMode, dwSerialNumber);

  // Only boards in the UI-mode set honour the mode. Mode 0 hides the whole page and mode 1 shows
  // the simple page alone. Any other value falls through to the full page, as do all other boards.
  if (IsProductInSet(PRODUCT_UI_MODE, dwSerialNumber)) {
    if (nMode == 0) {
      DebugOutput(u" HIDE THE PAGE ");
      ShowWindow(hwnd, SW_HIDE);
      return;
    }
    if (nMode == 1) {
      DebugOutput(u" SIMPLE PAGE ");
      // The info group, language combo and tab buttons are hidden, so only the simple page remains
      // visible.
      m_hSimplePage = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(IDD_SIMPLE_PAGE), hwnd, SimplePageProc,
                                         reinterpret_cast<LPARAM>(this));
      ShowWindow(GetDlgItem(hwnd, IDC_INFO_GROUP), SW_HIDE);
      ShowWindow(GetDlgItem(hwnd, IDC_LANGUAGE), SW_HIDE);
      for (int nTabButton : kTabButtons) ShowWindow(GetDlgItem(hwnd, nTabButton), SW_HIDE);
      ShowWindow(m_hSimplePage, SW_SHOW);
      AddSimplePageTooltips(m_hSimplePage);
      return;
    }
    if (nMode == 2) DebugOutput(u" SHOW THE PAGE ");
  }

  LPARAM lPage = reinterpret_cast<LPARAM>(this);
  m_hDevicePage = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(IDD_DEVICE_PAGE), hwnd, DevicePageProc, lPage);
  m_hReceiverPage = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(IDD_RECEIVER_PAGE), hwnd, ReceiverPageProc, lPage);
  m_hDriverPage = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(IDD_DRIVER_PAGE), hwnd, DriverPageProc, lPage);
  m_hEncoderPage = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(IDD_ENCODER_PAGE), hwnd, EncoderPageProc, lPage);
  g_PageWindows = {hwnd, m_hDevicePage, m_hReceiverPage, m_hDriverPage, m_hEncoderPage};

  // Below the tab buttons (their bottom edge, so the pages do not cover them), across the dialog.
  RECT rcButton;
  // The last tab button marks the bottom edge of the button row. Sub-pages start 5 pixels below
  // it, take the client width, and are 200 pixels shorter than the client height.
  GetWindowRect(GetDlgItem(hwnd, IDC_TAB_ENCODER), &rcButton);
  POINT ptBottom = {rcButton.left, rcButton.bottom};
  ScreenToClient(hwnd, &ptBottom);
  RECT rcClient;
  GetClientRect(hwnd, &rcClient);
  int y = ptBottom.y + 5;
  for (HWND hSubPage : {m_hDevicePage, m_hReceiverPage, m_hDriverPage, m_hEncoderPage}) {
    if (hSubPage == nullptr) continue;
    MoveWindow(hSubPage, 3, y, rcClient.right - rcClient.left, rcClient.bottom - rcClient.top - 200, TRUE);
  }
  // Shows the device page and hides the other three.
  OnTabClicked(0);

  if (IsProductInSet(PRODUCT_NO_ENCODER_TAB, dwSerialNumber)) ShowWindow(GetDlgItem(hwnd, IDC_TAB_ENCODER), SW_HIDE);
  // This runs after the hide, so a code in both sets keeps its encoder tab. An example is
  // 0x58640397, which the 0x58640390 options rule also matches.
  if (IsProductInSet(PRODUCT_ENCODER_TAB, dwSerialNumber)) ShowWindow(GetDlgItem(hwnd, IDC_TAB_ENCODER), SW_SHOW);
  ApplyFixedControlStates();
}

void CCustomPropertyPage::OnRefreshInformation(HWND hwnd) {
  // The text passed in is the version shown by boards outside the firmware-version set.
  BOOL bLocked = UpdateInformationRows(hwnd, kMainInformationRows, m_pCustomProperty, u": 1.1.0.186.0 2019.07.24");
  if (bLocked && m_hDevicePage != nullptr) {
    // While the signal is locked, the buttons IDC_VIDEO_INPUT_1 and IDC_VIDEO_INPUT_1 + 4 are
    // re-enabled if they are checked but greyed.
    for (int nInput : {IDC_VIDEO_INPUT_1, IDC_VIDEO_INPUT_1 + 4}) {
      HWND hInput = GetDlgItem(m_hDevicePage, nInput);
      if (!IsWindowEnabled(hInput) && IsDlgButtonChecked(m_hDevicePage, nInput) == BST_CHECKED)
        EnableWindow(hInput, TRUE);
    }
  }
  // This runs on every tick, so these states return even if a sub-page changed them.
  ApplyFixedControlStates();
}

// States this board keeps whatever the page did before: the receiver tab is greyed, and the audio
// input choices of the device page are not offered.
void CCustomPropertyPage::ApplyFixedControlStates() {
  // The main page is always handled. The device page part is skipped when only the simple page or
  // no page was built.
  EnableWindow(GetDlgItem(m_hMainPage, IDC_TAB_RECEIVER), FALSE);
  if (m_hDevicePage == nullptr) return;
  EnableWindow(GetDlgItem(m_hDevicePage, IDC_AUDIO_INPUT_GROUP), FALSE);
  for (int nId = IDC_AUDIO_INPUT_1; nId <= IDC_AUDIO_INPUT_5; ++nId) ShowWindow(GetDlgItem(m_hDevicePage, nId), SW_HIDE);
}

void CCustomPropertyPage::OnAddTooltips(HWND hwnd) {
  for (const auto& tip : kMainTooltips) AddControlTooltip(hwnd, tip.nControlId, tip.pszText);
}

void CCustomPropertyPage::OnTabClicked(int nTab) {
  m_nCurrentTab = nTab;
  HWND hSubPages[4] = {m_hDevicePage, m_hReceiverPage, m_hDriverPage, m_hEncoderPage};
  // Indices follow kTabButtons, and a sub-page that failed to create is skipped.
  for (int i = 0; i < 4; ++i) {
    if (hSubPages[i] != nullptr) ShowWindow(hSubPages[i], i == nTab ? SW_SHOW : SW_HIDE);
  }
}

void CCustomPropertyPage::OnLanguageChanged(HWND hwnd) {
  DWORD nIndex = static_cast<DWORD>(SendDlgItemMessageW(hwnd, IDC_LANGUAGE, CB_GETCURSEL, 0, 0));
  // The combo index is stored as the language property, the same value OnInitDialog reads back.
  SetPropertyValue(m_pCustomProperty, PROP_UI_LANGUAGE, nIndex);
  g_nCurrentLanguage = LanguageOfIndex(nIndex);
  RelabelMainPage(hwnd, g_nCurrentLanguage);
  RelabelDevicePage(m_hDevicePage, g_nCurrentLanguage);
  RelabelReceiverPage(m_hReceiverPage, g_nCurrentLanguage);
  RelabelEncoderPage(m_hEncoderPage, g_nCurrentLanguage);
  // The driver page has no simplified Chinese captions and keeps what it shows.
  if (g_nCurrentLanguage != PAGE_LANGUAGE_CHS) RelabelDriverPage(m_hDriverPage, g_nCurrentLanguage);
}

void CCustomPropertyPage::RelabelMainPage(HWND hwnd, LANGID nLanguage) {
  RelabelPage(hwnd, kMainCaptions, sizeof(kMainCaptions) / sizeof(kMainCaptions[0]), nLanguage);
}

void CCustomPropertyPage::OnDestroy() {
  // Handles are cleared after destroying, so a later call finds nothing to destroy twice.
  for (HWND* phPage : {&m_hDevicePage, &m_hReceiverPage, &m_hDriverPage, &m_hEncoderPage, &m_hSimplePage}) {
    if (*phPage != nullptr) DestroyWindow(*phPage);
    *phPage = nullptr;
  }
  // The interface references are dropped only now, after the sub-pages that used them are gone.
  ForgetPageInterfaces(m_hMainPage);
  g_PageWindows = {};
  m_hMainPage = nullptr;
}
