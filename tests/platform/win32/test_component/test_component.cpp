// A small in-process server built on the base classes, to prove the layer: an aggregatable object
// with a value, and a property page with one control of each kind that reacts as a page does.
#include <commctrl.h>
#include <streams.h>

#include "tests/platform/win32/test_component/test_component.h"

namespace {

// The object has one custom interface and is built on CUnknown, which receives the outer unknown
// so that the object can be aggregated.
class CTestValue : public CUnknown, public ITestValue {
 public:
  CTestValue(LPUNKNOWN outer, HRESULT* phr) : CUnknown(u"CTestValue", outer, phr) {}
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    // The nothrow form makes a failed allocation come back as null, with E_OUTOFMEMORY written to
    // *phr.
    auto* object = new (std::nothrow) CTestValue(outer, phr);
    if (object == nullptr) *phr = E_OUTOFMEMORY;
    return object;
  }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // Only ITestValue is answered here; every other id falls through to the base.
    if (riid == IID_ITestValue) return GetInterface(static_cast<ITestValue*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  // Always yields 42, a fixed value to compare against through the interface.
  HRESULT GetValue(LONG* value) override {
    *value = 42;
    return S_OK;
  }
};

class CTestPage : public CBasePropertyPage {
 public:
  // The base page is given the dialog template id and the title string id from the shared header.
  explicit CTestPage(LPUNKNOWN outer) : CBasePropertyPage(u"CTestPage", outer, IDD_TEST_PAGE, IDS_TEST_TITLE) {}
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    auto* page = new (std::nothrow) CTestPage(outer);
    if (page == nullptr) *phr = E_OUTOFMEMORY;
    return page;
  }

  // The one-second timer with id 1 runs only while the page is active. OnDeactivate kills that
  // same id, and WM_TIMER acts only on it.
  HRESULT OnActivate() override {
    SetTimer(m_Dlg, 1, 1000, nullptr);
    return S_OK;
  }
  HRESULT OnDeactivate() override {
    KillTimer(m_Dlg, 1);
    return S_OK;
  }

  INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    switch (msg) {
      case WM_INITDIALOG:
        InitDialog(hwnd);
        return TRUE;
      case WM_TIMER:
        if (wparam == 1) {
          WCHAR text[32];
          // ticks_ is incremented before formatting, so the first tick shows "TICKS 1".
          swprintf(text, 32, u"TICKS %d", ++ticks_);
          SetDlgItemTextW(hwnd, IDC_TEST_TICKS, text);
        }
        return TRUE;
      case WM_COMMAND:
        // A button click logs the control id and its checked state. A combo selection change logs
        // the new index. Both lines go out through OutputDebugStringW with the "[QV]" prefix.
        if (HIWORD(wparam) == BN_CLICKED) {
          WCHAR line[64];
          swprintf(line, 64, u"[QV] CLICK %d CHECKED %u\n", LOWORD(wparam), IsDlgButtonChecked(hwnd, LOWORD(wparam)));
          OutputDebugStringW(line);
        } else if (HIWORD(wparam) == CBN_SELCHANGE) {
          WCHAR line[64];
          swprintf(line, 64, u"[QV] LANGUAGE %d\n", static_cast<int>(SendDlgItemMessageW(hwnd, IDC_TEST_COMBO, CB_GETCURSEL, 0, 0)));
          OutputDebugStringW(line);
        }
        return TRUE;
      case WM_HSCROLL: {
        WCHAR line[64];
        swprintf(line, 64, u"[QV] SCROLL %d %d\n", LOWORD(wparam), HIWORD(wparam));
        OutputDebugStringW(line);
        // Every scroll message is logged, but the label follows the slider position only until
        // TB_ENDTRACK, which leaves the label as it is.
        if (LOWORD(wparam) != TB_ENDTRACK) {
          int position = static_cast<int>(SendDlgItemMessageW(hwnd, IDC_TEST_SLIDER, TBM_GETPOS, 0, 0));
          SetDlgItemInt(hwnd, IDC_TEST_SLIDER_LABEL, static_cast<UINT>(position), FALSE);
        }
        return TRUE;
      }
      case WM_MOUSEWHEEL:
        if (GetFocus() == GetDlgItem(hwnd, IDC_TEST_NUMBER)) {
          BOOL ok = FALSE;
          int value = static_cast<int>(GetDlgItemInt(hwnd, IDC_TEST_NUMBER, &ok, FALSE));
          // A positive wheel delta lowers the number by one and a negative one raises it. The
          // result never goes below zero, and the number changes only while that field has focus.
          value += GET_WHEEL_DELTA_WPARAM(wparam) > 0 ? -1 : 1;
          SetDlgItemInt(hwnd, IDC_TEST_NUMBER, static_cast<UINT>(value < 0 ? 0 : value), FALSE);
        }
        return TRUE;
      case WM_HOTKEY:
        // Hotkey id 1, registered in InitDialog, shows the hidden debug group.
        if (wparam == 1) ShowWindow(GetDlgItem(hwnd, IDC_TEST_DEBUG_GROUP), SW_SHOW);
        return TRUE;
      default:
        // Messages not handled above go to the base page.
        return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wparam, lparam);
    }
  }

 private:
  void InitDialog(HWND hwnd) {
    // The combo gets three entries, and the first one (index 0) is selected.
    for (LPCWSTR item : {u"ENG", u"CHS", u"CHT"}) SendDlgItemMessageW(hwnd, IDC_TEST_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendDlgItemMessageW(hwnd, IDC_TEST_COMBO, CB_SETCURSEL, 0, 0);
    SendDlgItemMessageW(hwnd, IDC_TEST_SLIDER, TBM_SETLINESIZE, 0, 4);
    SendDlgItemMessageW(hwnd, IDC_TEST_SLIDER, TBM_SETPAGESIZE, 0, 4);
    // Range 0 to 255, with line and page steps of 4, and the starting position 128.
    SendDlgItemMessageW(hwnd, IDC_TEST_SLIDER, TBM_SETRANGE, TRUE, MAKELPARAM(0, 255));
    SendDlgItemMessageW(hwnd, IDC_TEST_SLIDER, TBM_SETPOS, TRUE, 128);
    // EM_LIMITTEXT caps the edit at 8 characters.
    SendDlgItemMessageW(hwnd, IDC_TEST_EDIT, EM_LIMITTEXT, 8, 0);
    CheckRadioButton(hwnd, IDC_TEST_RADIO_A, IDC_TEST_RADIO_C, IDC_TEST_RADIO_A);
    // The tooltip window is owned by the dialog. TTF_SUBCLASS on the check box lets it see the
    // mouse without the page forwarding messages.
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_BALLOON, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd, nullptr, g_hInst, nullptr);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = hwnd;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(hwnd, IDC_TEST_CHECK));
    tool.lpszText = const_cast<LPWSTR>(u"244 : 1");
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    // MOD_NOREPEAT is added only when the reported major version is above 6. Ctrl+D then arrives
    // as WM_HOTKEY with id 1.
    RegisterHotKey(hwnd, 1, MOD_CONTROL | (version.dwMajorVersion > 6 ? MOD_NOREPEAT : 0), 'D');
  }

  // Timer ticks counted since the page object was made; deactivating the page does not reset the
  // count.
  int ticks_ = 0;
};

}  // namespace

// The base library reads this class table for class objects and registration, and g_cTemplates
// gives its length.
CFactoryTemplate g_Templates[] = {
    {u"TestValue", &CLSID_TestValue, CTestValue::CreateInstance, nullptr, nullptr},
    {u"TestPage", &CLSID_TestPage, CTestPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

// Process and thread notifications are passed to the base library's DllEntryPoint.
extern "C" BOOL DllMain(HINSTANCE hInstance, DWORD reason, LPVOID reserved) {
  return DllEntryPoint(hInstance, reason, reserved);
}
// Both directions go through AMovieDllRegisterServer2, with TRUE to register and FALSE to remove.
STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
