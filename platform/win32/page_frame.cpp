/*
 * Hosts one COM property page in a popup window. Open creates the page by class, makes this object
 * its site, reads its title and size, hands it the object to edit, then creates the window and
 * activates the page in it. connected_ and active_ record how far Open got, so Close undoes only
 * those steps, in reverse order. The destructor calls Close.
 */
#include "platform/win32/page_frame.h"

#include <string>

namespace win32host {

PageFrame::~PageFrame() { Close(); }

// On failure, the state built so far stays in place for Close to undo. The flags are set only
// after their step succeeds.
HRESULT PageFrame::Open(REFCLSID page_class, IUnknown* object) {
  HRESULT hr = CoCreateInstance(page_class, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, reinterpret_cast<void**>(&page_));
  if (FAILED(hr)) return hr;
  hr = page_->SetPageSite(this);
  if (FAILED(hr)) return hr;
  if (SUCCEEDED(page_->GetPageInfo(&info_)) && info_.pszTitle != nullptr) {
    title_ = info_.pszTitle;
    // The title is copied before being freed, because the page allocated it.
    CoTaskMemFree(info_.pszTitle);
    info_.pszTitle = nullptr;
  }
  hr = page_->SetObjects(1, &object);
  if (FAILED(hr)) return hr;
  connected_ = true;
  // The frame: a window the size of the page, its client area the page's place.
  frame_ = CreateWindowExW(0, u"#32770", title_.c_str(), WS_POPUP | WS_VISIBLE, 0, 0, info_.size.cx, info_.size.cy,
                           nullptr, nullptr, nullptr, nullptr);
  if (frame_ == nullptr) return E_OUTOFMEMORY;
  RECT place{0, 0, info_.size.cx, info_.size.cy};
  hr = page_->Activate(frame_, &place, FALSE);
  if (FAILED(hr)) return hr;
  active_ = true;
  return S_OK;
}

void PageFrame::Close() {
  if (page_ != nullptr) {
    // The order is deactivate, then drop the objects, then clear the site, then release the page.
    if (active_) page_->Deactivate();
    if (connected_) page_->SetObjects(0, nullptr);
    page_->SetPageSite(nullptr);
    page_->Release();
    page_ = nullptr;
  }
  active_ = connected_ = false;
  if (frame_ != nullptr) {
    DestroyWindow(frame_);
    frame_ = nullptr;
  }
}

HRESULT PageFrame::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
    *ppv = static_cast<IPropertyPageSite*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT PageFrame::GetLocaleID(LCID* locale) {
  if (locale == nullptr) return E_POINTER;
  *locale = 0x0409;
  return S_OK;
}

HRESULT PageFrame::GetPageContainer(IUnknown** container) {
  if (container != nullptr) *container = nullptr;
  return E_NOTIMPL;
}

}  // namespace win32host
