// The interface handler the kernel-streaming proxy aggregates into the driver's filters: it gives
// them ICustomProperty, each call one synchronous property request on the filter's handle.
#pragma once

#include <streams.h>

#include "proppage/client/custom_property.h"

class CCustomPropertyInterfaceHandler : public CUnknown, public ICustomProperty {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT AccessValue(ULONG nPropertyId, PVOID pValue, BOOL bSet) override;
  HRESULT AccessBuffer(ULONG nPropertyId, PVOID pBuffer, ULONG nSize, BOOL bSet) override;

 private:
  CCustomPropertyInterfaceHandler(LPUNKNOWN pUnkOuter, HRESULT* phr);

  HANDLE m_hKsObject = nullptr;  // the proxy's; never closed here
};
