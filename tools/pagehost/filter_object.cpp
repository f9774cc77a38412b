/*
 * Wraps a filter handle in a COM aggregate. The outer object answers IUnknown and IKsObject itself
 * and passes every other interface request to the handlers it aggregates.
 */
#include "tools/pagehost/filter_object.h"

#include <new>

namespace pagehost {

HRESULT FilterObject::Create(HANDLE filter, const std::vector<CLSID>& handlers, FilterObject** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto* outer = new (std::nothrow) FilterObject(filter);
  if (outer == nullptr) return E_OUTOFMEMORY;
  for (const CLSID& handler : handlers) {
    IUnknown* inner = nullptr;
    // Aggregation requires asking for IUnknown. On failure, releasing the outer object deletes it,
    // and that releases the handlers already created.
    HRESULT hr = CoCreateInstance(handler, static_cast<IKsObject*>(outer), CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&inner));
    if (FAILED(hr)) {
      outer->Release();
      return hr;
    }
    outer->inner_.push_back(inner);
  }
  *object = outer;
  return S_OK;
}

FilterObject::~FilterObject() {
  for (IUnknown* inner : inner_) inner->Release();
}

HRESULT FilterObject::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IKsObject) {
    *ppv = static_cast<IKsObject*>(this);
    AddRef();
    return S_OK;
  }
  for (IUnknown* inner : inner_)
    if (SUCCEEDED(inner->QueryInterface(riid, ppv))) return S_OK;
  return E_NOINTERFACE;
}

ULONG FilterObject::AddRef() { return ++references_; }

ULONG FilterObject::Release() {
  ULONG left = --references_;
  if (left == 0) {
    // Handlers may query and release their outer unknown while they go: keep it alive meanwhile.
    references_ = 1;
    delete this;
  }
  return left;
}

}  // namespace pagehost
