// The simple page of UI mode 1: the information box, the audio input and the output colour range.
#include "proppage/client/property_access.h"
#include "proppage/client/property_ids.h"
#include "proppage/pages/info_rows.h"
#include "proppage/pages/page_helpers.h"
#include "proppage/pages/page_state.h"
#include "proppage/pages/sub_pages.h"
#include "proppage/resource.h"

namespace {

// Refreshes the information rows every second. Its ID needs to be unique only within this page
// window.
#define SIMPLE_TIMER_INFORMATION 1

// The simple page's own value controls, handed to UpdateInformationRows in the order
// InformationRowIds declares.
const InformationRowIds kSimpleInformationRows = {
    IDC_SIMPLE_VALUE_DRIVER_VERSION,      IDC_SIMPLE_VALUE_CARD_INFO,          IDC_SIMPLE_VALUE_STREAM_INFO,
    IDC_SIMPLE_VALUE_SIGNAL_STATUS,       IDC_SIMPLE_VALUE_SIGNAL_COLORIMETRY, IDC_SIMPLE_VALUE_SIGNAL_COLORRANGE,
    IDC_SIMPLE_VALUE_SIGNAL_DEBUG_INFO,
};

// The order must match the index DecodeColorRange returns and the choices the command handler
// passes: bypass 0, shrink 1, expand 2.
const int kColorRangeButtons[] = {IDC_SIMPLE_COLOR_BYPASS, IDC_SIMPLE_COLOR_SHRINK, IDC_SIMPLE_COLOR_EXPAND};

// All three radios are cleared first, and one is rechecked only under manual input. Under
// automatic input they are disabled and stay unchecked.
void ShowColorRange(HWND hwnd, DWORD dwAutoInput, DWORD dwInput, DWORD dwColorRange) {
  EnableControls(hwnd, kColorRangeButtons, 3, dwAutoInput == 0);
  for (int nButton : kColorRangeButtons) CheckDlgButton(hwnd, nButton, BST_UNCHECKED);
  if (dwAutoInput == 0) CheckDlgButton(hwnd, kColorRangeButtons[DecodeColorRange(dwInput, dwColorRange)], BST_CHECKED);
}

// The radios are set only here, since the timer refreshes the information rows alone. Audio values
// other than 0 or 1 leave both audio buttons unchecked.
void OnInitSimplePage(HWND hwnd) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  SetTimer(hwnd, SIMPLE_TIMER_INFORMATION, 1000, nullptr);
  DWORD dwAudioInput = GetPropertyValue(p, PROP_AUDIO_INPUT);
  DWORD dwAutoInput = GetPropertyValue(p, PROP_AUTO_INPUT);
  DWORD dwInput = GetPropertyValue(p, PROP_VIDEO_INPUT);
  DWORD dwColorRange = GetPropertyValue(p, PROP_COLOR_RANGE);
  if (dwAudioInput == 0) CheckDlgButton(hwnd, IDC_SIMPLE_AUDIO_HDMI, BST_CHECKED);
  if (dwAudioInput == 1) CheckDlgButton(hwnd, IDC_SIMPLE_AUDIO_ANALOG, BST_CHECKED);
  ShowColorRange(hwnd, dwAutoInput, dwInput, dwColorRange);
}

// HDMI writes 0 and any other button writes 1. CheckRadioButton then keeps the pair exclusive.
void OnAudioInputClicked(HWND hwnd, int nButton) {
  DWORD dwAudioInput = nButton == IDC_SIMPLE_AUDIO_HDMI ? 0 : 1;
  SetPropertyValue(PageCustomProperty(hwnd), PROP_AUDIO_INPUT, dwAudioInput);
  CheckRadioButton(hwnd, IDC_SIMPLE_AUDIO_HDMI, IDC_SIMPLE_AUDIO_ANALOG, nButton);
}

// Clicks under automatic input are ignored. Nothing is written when EncodeColorRange refuses the
// choice for the current input.
void OnColorRangeClicked(HWND hwnd, DWORD dwChoice) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  DWORD dwInput = GetPropertyValue(p, PROP_VIDEO_INPUT);
  DWORD dwAutoInput = GetPropertyValue(p, PROP_AUTO_INPUT);
  DWORD dwColorRange = GetPropertyValue(p, PROP_COLOR_RANGE);
  if (dwAutoInput != 0) return;
  if (EncodeColorRange(dwInput, dwChoice, &dwColorRange)) SetPropertyValue(p, PROP_COLOR_RANGE, dwColorRange);
}

}  // namespace

void AddSimplePageTooltips(HWND hSimplePage) {
  AddControlTooltip(hSimplePage, IDC_SIMPLE_COLOR_BYPASS, u"231 : 0");
  AddControlTooltip(hSimplePage, IDC_SIMPLE_COLOR_SHRINK, u"231 : 1");
  AddControlTooltip(hSimplePage, IDC_SIMPLE_COLOR_EXPAND, u"231 : 2");
  AddControlTooltip(hSimplePage, IDC_SIMPLE_AUDIO_HDMI, u"255 : 0");
  AddControlTooltip(hSimplePage, IDC_SIMPLE_AUDIO_ANALOG, u"255 : 1");
}

INT_PTR CALLBACK SimplePageProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM) {
  switch (uMsg) {
    case WM_INITDIALOG:
      OnInitSimplePage(hwnd);
      return TRUE;
    case WM_TIMER:
      if (wParam == SIMPLE_TIMER_INFORMATION)
        UpdateInformationRows(hwnd, kSimpleInformationRows, PageCustomProperty(hwnd), u": 1.1.0.186.0, 2019.07.24");
      return TRUE;
    case WM_COMMAND:
      // Only button clicks are handled. Other notifications and unknown IDs return FALSE for
      // default processing.
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wParam)) {
        case IDC_SIMPLE_AUDIO_HDMI:
        case IDC_SIMPLE_AUDIO_ANALOG:
          OnAudioInputClicked(hwnd, LOWORD(wParam));
          return TRUE;
        case IDC_SIMPLE_COLOR_BYPASS:
          OnColorRangeClicked(hwnd, 0);
          return TRUE;
        case IDC_SIMPLE_COLOR_SHRINK:
          OnColorRangeClicked(hwnd, 1);
          return TRUE;
        case IDC_SIMPLE_COLOR_EXPAND:
          OnColorRangeClicked(hwnd, 2);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_DESTROY:
      KillTimer(hwnd, SIMPLE_TIMER_INFORMATION);
      return TRUE;
    default:
      return FALSE;
  }
}
