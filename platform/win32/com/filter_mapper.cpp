// The filter mappers: creatable objects that accept filter registrations. Nothing reads them back
// here; they succeed so that a component's registration runs its course.
#include <atomic>

#include "platform/win32/com/builtin_classes.h"
#include "platform/win32/streams.h"
#include "platform/win32/win32host.h"

namespace {

// Process-wide switches that CreateInstance reads on every call, set through
// SetFilterMappersCreatable; both start as creatable.
std::atomic<bool> mapper2_creatable{true};
std::atomic<bool> mapper_creatable{true};

class FilterMapper final : public IFilterMapper2, public IFilterMapper {
 public:
  explicit FilterMapper(bool version2) : version2_(version2) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is always answered with the IFilterMapper2 base, so both versions have one identity
    // pointer, and each object exposes only the interface of its own version.
    if (riid == IID_IUnknown || (version2_ && riid == IID_IFilterMapper2))
      *ppv = static_cast<IFilterMapper2*>(this);
    else if (!version2_ && riid == IID_IFilterMapper)
      *ppv = static_cast<IFilterMapper*>(this);
    else
      return E_NOINTERFACE;
    // A reference is added only when an interface is handed out.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG Release() override {
    // The destructor is private, so the object can only go away here, when the atomic count drops
    // to zero.
    long left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  // Registrations are accepted and discarded, which lets a component's registration code go on to
  // the end.
  HRESULT CreateCategory(REFCLSID, DWORD, LPCWSTR) override { return S_OK; }
  HRESULT UnregisterFilter(const CLSID*, LPCOLESTR, REFCLSID) override { return S_OK; }
  HRESULT RegisterFilter(REFCLSID, LPCWSTR, IMoniker**, const CLSID*, LPCOLESTR, const REGFILTER2*) override {
    return S_OK;
  }
  HRESULT RegisterFilter(CLSID, LPCWSTR, DWORD) override { return S_OK; }
  HRESULT UnregisterFilter(CLSID) override { return S_OK; }

 private:
  ~FilterMapper() = default;
  const bool version2_;
  std::atomic<long> references_{0};
};

class MapperFactory final : public IClassFactory {
 public:
  explicit MapperFactory(bool version2) : version2_(version2) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // The factories are function-local statics that are never deleted, so their counts are constant
  // values and not tracked.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // A disabled mapper fails just as if its class were not registered.
    if (!(version2_ ? mapper2_creatable.load() : mapper_creatable.load())) return REGDB_E_CLASSNOTREG;
    auto* mapper = new FilterMapper(version2_);
    // The count goes from 0 to 1 here, to 2 on a successful QueryInterface, and back to 1 on
    // Release, so the caller owns the only reference; if QueryInterface fails, the Release takes
    // it from 1 to 0 and deletes the object.
    mapper->AddRef();
    HRESULT hr = mapper->QueryInterface(riid, ppv);
    // The cast picks one base, because both interfaces declare Release and an unqualified call
    // would be ambiguous.
    static_cast<IFilterMapper2*>(mapper)->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  const bool version2_;
};

}  // namespace

namespace win32::com {

IClassFactory* BuiltinClassFactory(REFCLSID clsid) {
  // Function-local statics live for the whole process, which lets BuiltinClassFactory return raw
  // pointers that need no release.
  static MapperFactory mapper2(true);
  static MapperFactory mapper(false);
  if (clsid == CLSID_FilterMapper2) return &mapper2;
  if (clsid == CLSID_FilterMapper) return &mapper;
  return nullptr;
}

}  // namespace win32::com

namespace win32host {

// The switches are atomic, so CreateInstance calls on other threads see the new values.
void SetFilterMappersCreatable(bool mapper2, bool mapper) {
  mapper2_creatable = mapper2;
  mapper_creatable = mapper;
}

}  // namespace win32host
