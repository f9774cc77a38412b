#include "platform/win32/streams.h"

volatile LONG CClassFactory::m_cLocked = 0;

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate) : CBaseObject(u"Class Factory"), m_pTemplate(pTemplate) {}

HRESULT CClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  *ppv = static_cast<IClassFactory*>(this);
  AddRef();
  return NOERROR;
}

ULONG CClassFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

ULONG CClassFactory::Release() {
  LONG left = InterlockedDecrement(&m_cRef);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) {
  if (pv == nullptr) return E_POINTER;
  *pv = nullptr;
  // An aggregating creator must ask for IUnknown: only the inner object's own one keeps the
  // reference counts apart.
  if (pUnkOuter != nullptr && riid != IID_IUnknown) return E_NOINTERFACE;
  HRESULT hr = NOERROR;
  CUnknown* object = m_pTemplate->CreateInstance(pUnkOuter, &hr);
  if (object == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete object;
    return hr;
  }
  // The reference taken here holds the object across the query, which adds the caller's own.
  object->NonDelegatingAddRef();
  hr = object->NonDelegatingQueryInterface(riid, pv);
  object->NonDelegatingRelease();
  return hr;
}

HRESULT CClassFactory::LockServer(BOOL fLock) {
  if (fLock)
    InterlockedIncrement(&m_cLocked);
  else
    InterlockedDecrement(&m_cLocked);
  return NOERROR;
}
