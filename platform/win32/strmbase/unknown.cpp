#include <algorithm>
#include "platform/win32/streams.h"

volatile LONG CBaseObject::m_cObjects = 0;

CBaseObject::CBaseObject(LPCWSTR pName) : m_pName(pName) { InterlockedIncrement(&m_cObjects); }
CBaseObject::~CBaseObject() { InterlockedDecrement(&m_cObjects); }
LONG CBaseObject::ObjectsActive() { return m_cObjects; }

CUnknown::CUnknown(LPCWSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName), m_pUnknown(pUnk != nullptr ? pUnk : static_cast<IUnknown*>(&m_self)) {}

CUnknown::CUnknown(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT*) : CUnknown(pName, pUnk) {}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown) {
    // The non-delegating side itself answers for IUnknown, so the outer object can hold it.
    GetInterface(static_cast<IUnknown*>(&m_self), ppv);
    return NOERROR;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

ULONG CUnknown::NonDelegatingRelease() {
  LONG left = InterlockedDecrement(&m_cRef);
  if (left == 0) {
    // A guard count keeps releases made by the destructor from deleting twice.
    InterlockedIncrement(&m_cRef);
    delete this;
    return 0;
  }
  return static_cast<ULONG>(std::max<LONG>(left, 1));
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = pUnk;
  pUnk->AddRef();
  return NOERROR;
}
