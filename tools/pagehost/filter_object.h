// The filter as a property-page frame hands it to a page: an object that gives out the filter's
// kernel handle (IKsObject) and aggregates the interface handlers named for it, as the
// kernel-streaming proxy aggregates the handlers registered for a filter's property sets.
#pragma once

#include <streams.h>

#include <atomic>
#include <vector>

namespace pagehost {

class FilterObject final : public IKsObject {
 public:
  // The handle stays the caller's. On success `*object` holds one reference.
  static HRESULT Create(HANDLE filter, const std::vector<CLSID>& handlers, FilterObject** object);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HANDLE KsGetObjectHandle() override { return filter_; }

 private:
  explicit FilterObject(HANDLE filter) : filter_(filter) {}
  ~FilterObject();

  std::atomic<ULONG> references_{1};
  HANDLE filter_;
  std::vector<IUnknown*> inner_;  // the handlers' own (non-delegating) unknowns
};

}  // namespace pagehost
