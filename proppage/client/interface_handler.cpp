/*
 * Gives the proxy's filter object ICustomProperty by aggregation. The constructor takes the kernel
 * handle from the outer object's IKsObject. AccessValue and AccessBuffer each turn one call into a
 * synchronous property request on that handle, naming the custom set, the id and whether it is a
 * get or a set.
 */
#include "proppage/client/interface_handler.h"

#include <ksproxy.h>

#include <new>

CUnknown* CCustomPropertyInterfaceHandler::CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr) {
  // The object is returned even when the constructor set *phr to a failure, so callers must check
  // *phr as well as the pointer.
  auto* handler = new (std::nothrow) CCustomPropertyInterfaceHandler(pUnkOuter, phr);
  if (handler == nullptr) *phr = E_OUTOFMEMORY;
  return handler;
}

CCustomPropertyInterfaceHandler::CCustomPropertyInterfaceHandler(LPUNKNOWN pUnkOuter, HRESULT* phr)
    : CUnknown(u"CCustomPropertyInterfaceHandler", pUnkOuter, phr) {
  if (FAILED(*phr)) return;
  // Only an aggregating proxy filter has the kernel handle the requests go to.
  if (pUnkOuter == nullptr) {
    *phr = VFW_E_NEED_OWNER;
    return;
  }
  IKsObject* pKsObject = nullptr;
  *phr = pUnkOuter->QueryInterface(IID_IKsObject, reinterpret_cast<void**>(&pKsObject));
  if (SUCCEEDED(*phr)) {
    m_hKsObject = pKsObject->KsGetObjectHandle();
    if (m_hKsObject == nullptr) *phr = E_UNEXPECTED;
    // The outer object holds itself alive; keeping this reference would make a cycle.
    pKsObject->Release();
  }
}

HRESULT CCustomPropertyInterfaceHandler::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_ICustomProperty) return GetInterface(static_cast<ICustomProperty*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

namespace {

HRESULT SendPropertyRequest(HANDLE hKsObject, ULONG nPropertyId, PVOID pData, ULONG nSize, BOOL bSet) {
  // Zero-initialised, so every field other than Set, Id and Flags is 0.
  KSPROPERTY request{};
  request.Set = PROPSETID_CUSTOM;
  request.Id = nPropertyId;
  request.Flags = bSet ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET;
  ULONG nBytesReturned = 0;
  // The KSPROPERTY is the input block and pData is the output buffer of nSize bytes; the count of
  // bytes returned is not looked at.
  return KsSynchronousDeviceControl(hKsObject, IOCTL_KS_PROPERTY, &request, sizeof(request), pData, nSize,
                                    &nBytesReturned);
}

}  // namespace

HRESULT CCustomPropertyInterfaceHandler::AccessValue(ULONG nPropertyId, PVOID pValue, BOOL bSet) {
  // Fixed at four bytes, so pValue must point to at least a ULONG.
  return SendPropertyRequest(m_hKsObject, nPropertyId, pValue, sizeof(ULONG), bSet);
}

HRESULT CCustomPropertyInterfaceHandler::AccessBuffer(ULONG nPropertyId, PVOID pBuffer, ULONG nSize, BOOL bSet) {
  return SendPropertyRequest(m_hKsObject, nPropertyId, pBuffer, nSize, bSet);
}
