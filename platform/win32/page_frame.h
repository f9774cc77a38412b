// What a property-page frame does with a page: create it through COM, give it a site, attach it
// to an object, activate it in a frame window, and take it down again in the reverse order.
#pragma once

#include "platform/win32/ole2.h"

namespace win32host {

class PageFrame final : public IPropertyPageSite {
 public:
  PageFrame() = default;
  ~PageFrame();
  PageFrame(const PageFrame&) = delete;
  PageFrame& operator=(const PageFrame&) = delete;

  // Creates the page, attaches it to `object` and shows it; the first failing step's HRESULT.
  HRESULT Open(REFCLSID page_class, IUnknown* object);
  void Close();

  HWND frame_window() const { return frame_; }
  IPropertyPage* page() const { return page_; }
  const PROPPAGEINFO& info() const { return info_; }
  std::u16string title() const { return title_; }

  // IPropertyPageSite (the frame owns itself; references are not counted).
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT OnStatusChange(DWORD) override { return S_OK; }
  HRESULT GetLocaleID(LCID* locale) override;
  HRESULT GetPageContainer(IUnknown** container) override;
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  IPropertyPage* page_ = nullptr;
  HWND frame_ = nullptr;
  PROPPAGEINFO info_{};
  std::u16string title_;
  bool connected_ = false;
  bool active_ = false;
};

}  // namespace win32host
