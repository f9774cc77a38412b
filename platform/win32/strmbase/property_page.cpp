// A property page whose dialog comes from the component's resources.
#include <algorithm>
#include "platform/win32/streams.h"

CBasePropertyPage::CBasePropertyPage(LPCWSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId)
    : CUnknown(pName, pUnk), m_TitleId(TitleId), m_DialogId(DialogId) {}

CBasePropertyPage::~CBasePropertyPage() {
  if (m_hwnd != nullptr) DestroyWindow(m_hwnd);
  if (m_pPageSite != nullptr) m_pPageSite->Release();
}

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

ULONG CBasePropertyPage::NonDelegatingRelease() {
  // The frame may still hold the page through its site when the last reference goes.
  if (m_cRef == 1 && m_pPageSite != nullptr) {
    m_pPageSite->Release();
    m_pPageSite = nullptr;
  }
  return CUnknown::NonDelegatingRelease();
}

HRESULT CBasePropertyPage::SetPageSite(LPPROPERTYPAGESITE pPageSite) {
  if (pPageSite != nullptr) {
    if (m_pPageSite != nullptr) return E_UNEXPECTED;
    m_pPageSite = pPageSite;
    m_pPageSite->AddRef();
  } else {
    if (m_pPageSite == nullptr) return E_UNEXPECTED;
    m_pPageSite->Release();
    m_pPageSite = nullptr;
  }
  return NOERROR;
}

HRESULT CBasePropertyPage::Activate(HWND hwndParent, LPCRECT prect, BOOL) {
  if (prect == nullptr) return E_POINTER;
  if (m_hwnd != nullptr) return E_UNEXPECTED;
  m_hwnd = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_DialogId), hwndParent, DialogProc, reinterpret_cast<LPARAM>(this));
  if (m_hwnd == nullptr) return E_OUTOFMEMORY;
  OnActivate();
  Move(prect);
  return Show(SW_SHOWNORMAL);
}

HRESULT CBasePropertyPage::Deactivate() {
  if (m_hwnd == nullptr) return E_UNEXPECTED;
  HRESULT hr = OnDeactivate();
  if (FAILED(hr)) return hr;
  DestroyWindow(m_hwnd);
  m_hwnd = nullptr;
  return NOERROR;
}

HRESULT CBasePropertyPage::GetPageInfo(LPPROPPAGEINFO pPageInfo) {
  if (pPageInfo == nullptr) return E_POINTER;
  WCHAR title[256];
  int length = LoadStringW(g_hInst, static_cast<UINT>(m_TitleId), title, 256);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(static_cast<SIZE_T>(length + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::copy_n(title, length + 1, copy);
  // The size is the dialog's, measured on a hidden instance of it.
  SIZE size{0, 0};
  HWND probe = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_DialogId), GetDesktopWindow(),
                                  [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  if (probe != nullptr) {
    RECT rect;
    GetWindowRect(probe, &rect);
    size = {rect.right - rect.left, rect.bottom - rect.top};
    DestroyWindow(probe);
  }
  pPageInfo->cb = sizeof(PROPPAGEINFO);
  pPageInfo->pszTitle = copy;
  pPageInfo->size = size;
  pPageInfo->pszDocString = nullptr;
  pPageInfo->pszHelpFile = nullptr;
  pPageInfo->dwHelpContext = 0;
  return NOERROR;
}

HRESULT CBasePropertyPage::SetObjects(ULONG cObjects, LPUNKNOWN* ppUnk) {
  if (cObjects == 1) {
    if (ppUnk == nullptr || *ppUnk == nullptr) return E_POINTER;
    m_bObjectSet = TRUE;
    return OnConnect(*ppUnk);
  }
  if (cObjects == 0) {
    m_bObjectSet = FALSE;
    return OnDisconnect();
  }
  return E_UNEXPECTED;
}

HRESULT CBasePropertyPage::Show(UINT nCmdShow) {
  if (m_hwnd == nullptr) return E_UNEXPECTED;
  if (nCmdShow != SW_SHOW && nCmdShow != SW_SHOWNORMAL && nCmdShow != SW_HIDE) return E_INVALIDARG;
  ShowWindow(m_hwnd, static_cast<int>(nCmdShow));
  InvalidateRect(m_hwnd, nullptr, TRUE);
  return NOERROR;
}

HRESULT CBasePropertyPage::Move(LPCRECT prect) {
  if (prect == nullptr) return E_POINTER;
  if (m_hwnd == nullptr) return E_UNEXPECTED;
  MoveWindow(m_hwnd, prect->left, prect->top, prect->right - prect->left, prect->bottom - prect->top, TRUE);
  return NOERROR;
}

HRESULT CBasePropertyPage::Apply() {
  if (!m_bObjectSet || m_pPageSite == nullptr) return E_UNEXPECTED;
  if (!m_bDirty) return NOERROR;
  HRESULT hr = OnApplyChanges();
  if (SUCCEEDED(hr)) m_bDirty = FALSE;
  return hr;
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT uMsg, WPARAM, LPARAM) {
  return uMsg == WM_INITDIALOG ? TRUE : FALSE;
}

INT_PTR CBasePropertyPage::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CBasePropertyPage* page;
  if (uMsg == WM_INITDIALOG) {
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    page = reinterpret_cast<CBasePropertyPage*>(lParam);
    if (page == nullptr) return FALSE;
    page->m_Dlg = hwnd;
  } else {
    page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (page == nullptr) return FALSE;
  }
  return page->OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}
