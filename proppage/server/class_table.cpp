// The component's two COM classes and its exports.
#include <streams.h>

#include "proppage/client/interface_handler.h"
#include "proppage/pages/property_page.h"
#include "proppage/server/registration.h"

// Each entry gives a name, a class id and the function that makes an instance; the filter setup
// data is null in both, so registration's filter mapper step skips them.
CFactoryTemplate g_Templates[] = {
    {u"ICustomProperty", &CLSID_CustomPropertyInterfaceHandler, CCustomPropertyInterfaceHandler::CreateInstance,
     nullptr, nullptr},
    {u"CCustomPropertyPage", &CLSID_CustomPropertyPage, CCustomPropertyPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pvReserved) {
  return DllEntryPoint(hInstance, dwReason, pvReserved);
}

// Registering stops at the first failing class; unregistering tries every class key and returns
// the first error.
STDAPI DllRegisterServer() { return RegisterComponent(TRUE); }
STDAPI DllUnregisterServer() { return RegisterComponent(FALSE); }
