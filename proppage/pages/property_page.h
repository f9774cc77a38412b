// The property page: the main dialog with its information box, the tab buttons that switch the
// sub-pages, the language, the settings file buttons, and the simple page of UI mode 1.
#pragma once

#include <streams.h>

#include "proppage/client/custom_property.h"

class CCustomPropertyPage : public CBasePropertyPage {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr);

  HRESULT OnConnect(IUnknown* pUnknown) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  explicit CCustomPropertyPage(LPUNKNOWN pUnkOuter);

  void OnInitDialog(HWND hwnd);
  void OnBuildPage(HWND hwnd);
  void OnRefreshInformation(HWND hwnd);
  void OnAddTooltips(HWND hwnd);
  void OnTabClicked(int nTab);
  void OnLanguageChanged(HWND hwnd);
  void OnDestroy();
  void ApplyFixedControlStates();
  void RelabelMainPage(HWND hwnd, LANGID nLanguage);

  ICustomProperty* m_pCustomProperty = nullptr;
  IKsPropertySet* m_pHardwareReceiverKsPropertySet = nullptr;  // the time-code reader's; nothing fills it
  ULONG_PTR m_nGdiplusToken = 0;
  int m_nCurrentTab = 0;
  HWND m_hMainPage = nullptr;
  HWND m_hDevicePage = nullptr;
  HWND m_hReceiverPage = nullptr;
  HWND m_hDriverPage = nullptr;
  HWND m_hEncoderPage = nullptr;
  HWND m_hSimplePage = nullptr;
};

// Main dialog timers.
#define TIMER_BUILD_PAGE 0
#define TIMER_INFORMATION 1
#define TIMER_TOOLTIPS 2
