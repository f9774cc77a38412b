// The driver and encoder pages: their frames exist, so the tabs switch to them and the language
// reaches them; their controls arrive with their own routines.
#include "proppage/pages/sub_pages.h"
#include "proppage/settings/settings_file.h"

namespace {

#define SUB_PAGE_TIMER_SETTINGS 2

INT_PTR PlaceholderPageProc(HWND hwnd, UINT uMsg, WPARAM wParam, void (*pfnTakeSettings)(HWND)) {
  switch (uMsg) {
    case WM_INITDIALOG:
      SetTimer(hwnd, SUB_PAGE_TIMER_SETTINGS, 1000, nullptr);
      return TRUE;
    case WM_TIMER:
      if (wParam == SUB_PAGE_TIMER_SETTINGS) pfnTakeSettings(hwnd);
      return TRUE;
    case WM_DESTROY:
      KillTimer(hwnd, SUB_PAGE_TIMER_SETTINGS);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

INT_PTR CALLBACK DriverPageProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM) {
  return PlaceholderPageProc(hwnd, uMsg, wParam, TakeDriverPageSettings);
}

INT_PTR CALLBACK EncoderPageProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM) {
  return PlaceholderPageProc(hwnd, uMsg, wParam, TakeEncoderPageSettings);
}

void RelabelDriverPage(HWND, LANGID) {}
void RelabelEncoderPage(HWND, LANGID) {}
