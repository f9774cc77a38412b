// The DLL entry routines of a component built on the base classes.
#include "platform/win32/streams.h"

HINSTANCE g_hInst = nullptr;

namespace {
DWORD g_amPlatform = 0;
}

extern "C" BOOL DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID) {
  switch (ulReason) {
    case DLL_PROCESS_ATTACH: {
      DisableThreadLibraryCalls(hInstance);
      g_hInst = hInstance;
      OSVERSIONINFOW version{};
      version.dwOSVersionInfoSize = sizeof version;
      if (GetVersionExW(&version)) g_amPlatform = version.dwPlatformId;
      for (int i = 0; i < g_cTemplates; ++i)
        if (g_Templates[i].m_lpfnInit != nullptr) g_Templates[i].m_lpfnInit(TRUE, g_Templates[i].m_ClsID);
      break;
    }
    case DLL_PROCESS_DETACH:
      for (int i = 0; i < g_cTemplates; ++i)
        if (g_Templates[i].m_lpfnInit != nullptr) g_Templates[i].m_lpfnInit(FALSE, g_Templates[i].m_ClsID);
      break;
    default:
      break;
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv) {
  if (pv == nullptr) return E_POINTER;
  *pv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  for (int i = 0; i < g_cTemplates; ++i) {
    const CFactoryTemplate* entry = &g_Templates[i];
    if (!entry->IsClassID(rClsID)) continue;
    auto* factory = new (std::nothrow) CClassFactory(entry);
    if (factory == nullptr) return E_OUTOFMEMORY;
    factory->AddRef();
    *pv = static_cast<IClassFactory*>(factory);
    return NOERROR;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
  return CClassFactory::IsLocked() || CBaseObject::ObjectsActive() != 0 ? S_FALSE : S_OK;
}
