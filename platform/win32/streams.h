// The DirectShow base classes a component is built on: CUnknown with its object count,
// CClassFactory with the server lock, the class table g_Templates, the DLL entry routines
// (DllEntryPoint, DllGetClassObject, DllCanUnloadNow, AMovieDllRegisterServer2) and
// CBasePropertyPage. They are compiled into each component, as the static base-class library is
// on Windows, so each component has its own counts and module handle.
#pragma once

#include "platform/win32/ole2.h"
#include "platform/win32/windows.h"

#define NOERROR S_OK
#define NAME(x) (x)

struct INonDelegatingUnknown {
  virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};
using PNDUNKNOWN = INonDelegatingUnknown*;

// Every object of the component counts while it exists (DllCanUnloadNow).
class CBaseObject {
 public:
  explicit CBaseObject(LPCWSTR pName);
  virtual ~CBaseObject();
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;
  static LONG ObjectsActive();

 protected:
  LPCWSTR m_pName;

 private:
  static volatile LONG m_cObjects;
};

// Reference counting and IUnknown for aggregatable objects: without an outer unknown the object
// is its own owner.
class CUnknown : public INonDelegatingUnknown, public CBaseObject {
 public:
  CUnknown(LPCWSTR pName, LPUNKNOWN pUnk);
  CUnknown(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CUnknown() override = default;

  LPUNKNOWN GetOwner() const { return m_pUnknown; }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

 protected:
  volatile LONG m_cRef = 0;

 private:
  // The owner of an object that is not aggregated: forwards to the non-delegating side.
  struct OwnSelf final : IUnknown {
    explicit OwnSelf(CUnknown* object) : object_(object) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return object_->NonDelegatingQueryInterface(riid, ppv); }
    ULONG AddRef() override { return object_->NonDelegatingAddRef(); }
    ULONG Release() override { return object_->NonDelegatingRelease(); }
    CUnknown* object_;
  };
  OwnSelf m_self{this};
  const LPUNKNOWN m_pUnknown;
};

// Hands out an interface with a reference added.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

#define DECLARE_IUNKNOWN                                                                                     \
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); } \
  ULONG AddRef() override { return GetOwner()->AddRef(); }                                                   \
  ULONG Release() override { return GetOwner()->Release(); }

// The filter mappers (registration of filters with DirectShow).
struct REGFILTER2;
struct IMoniker;
DEFINE_GUID(CLSID_FilterMapper2, 0xCDA42200, 0xBD88, 0x11D0, 0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
DEFINE_GUID(CLSID_FilterMapper, 0xE436EBB2, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IFilterMapper2, 0xB79BB0B0, 0x33C1, 0x11D1, 0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75);
DEFINE_GUID(IID_IFilterMapper, 0x56A868A3, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IKsObject, 0x423C13A2, 0x2070, 0x11D0, 0x9E, 0xF7, 0x00, 0xAA, 0x00, 0xA2, 0x16, 0xA1);
DEFINE_GUID(IID_IKsPropertySet, 0x31EFAC30, 0x515C, 0x11D0, 0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93);
struct IFilterMapper2 : IUnknown {
  virtual HRESULT CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) = 0;
  virtual HRESULT UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) = 0;
  virtual HRESULT RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                 const CLSID* pclsidCategory, LPCOLESTR szInstance, const REGFILTER2* prf2) = 0;

 protected:
  ~IFilterMapper2() = default;
};
struct IFilterMapper : IUnknown {
  virtual HRESULT RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) = 0;
  virtual HRESULT UnregisterFilter(CLSID Filter) = 0;

 protected:
  ~IFilterMapper() = default;
};

// The interface through which a proxy filter hands out its kernel handle.
struct IKsObject : IUnknown {
  virtual HANDLE KsGetObjectHandle() = 0;

 protected:
  ~IKsObject() = default;
};
struct IKsPropertySet : IUnknown {
  virtual HRESULT Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                      LPVOID pPropData, DWORD cbPropData) = 0;
  virtual HRESULT Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                      LPVOID pPropData, DWORD cbPropData, DWORD* pcbReturned) = 0;
  virtual HRESULT QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) = 0;

 protected:
  ~IKsPropertySet() = default;
};

struct AMOVIESETUP_FILTER {
  const CLSID* clsID;
  LPCWSTR strName;
  DWORD dwMerit;
  UINT nPins;
  const void* lpPin;
};

// The class table.
using LPFNNewCOMObject = CUnknown* (*)(LPUNKNOWN pUnkOuter, HRESULT* phr);
using LPFNInitRoutine = void (*)(BOOL bLoading, const CLSID* rclsid);
class CFactoryTemplate {
 public:
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

  BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
  CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};
// Defined by the component.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;
// The component's module handle, set by DllEntryPoint.
extern HINSTANCE g_hInst;

class CClassFactory : public IClassFactory, public CBaseObject {
 public:
  explicit CClassFactory(const CFactoryTemplate* pTemplate);
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) override;
  HRESULT LockServer(BOOL fLock) override;
  static BOOL IsLocked() { return m_cLocked > 0; }
  static LONG LockCount() { return m_cLocked; }

 private:
  const CFactoryTemplate* const m_pTemplate;
  volatile LONG m_cRef = 0;
  static volatile LONG m_cLocked;
};

// The DLL entry routines. A component's DllMain hands over to DllEntryPoint; its exports
// DllGetClassObject and DllCanUnloadNow come from here; DllRegisterServer and
// DllUnregisterServer call AMovieDllRegisterServer2(TRUE / FALSE).
extern "C" BOOL DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);
STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv);
STDAPI DllCanUnloadNow();
STDAPI AMovieDllRegisterServer2(BOOL bRegister);

// A property page shown in a frame's window: the dialog comes from the module's resources.
class CBasePropertyPage : public IPropertyPage, public CUnknown {
 public:
  CBasePropertyPage(LPCWSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId);
  ~CBasePropertyPage() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG NonDelegatingRelease() override;

  // IPropertyPage.
  HRESULT SetPageSite(LPPROPERTYPAGESITE pPageSite) override;
  HRESULT Activate(HWND hwndParent, LPCRECT prect, BOOL fModal) override;
  HRESULT Deactivate() override;
  HRESULT GetPageInfo(LPPROPPAGEINFO pPageInfo) override;
  HRESULT SetObjects(ULONG cObjects, LPUNKNOWN* ppUnk) override;
  HRESULT Show(UINT nCmdShow) override;
  HRESULT Move(LPCRECT prect) override;
  HRESULT IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }
  HRESULT Apply() override;
  HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

  // Hooks of the page.
  virtual HRESULT OnConnect(IUnknown*) { return NOERROR; }
  virtual HRESULT OnDisconnect() { return NOERROR; }
  virtual HRESULT OnActivate() { return NOERROR; }
  virtual HRESULT OnDeactivate() { return NOERROR; }
  virtual HRESULT OnApplyChanges() { return NOERROR; }
  virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

 protected:
  HWND m_hwnd = nullptr;  // the page's dialog while active
  HWND m_Dlg = nullptr;   // the same, set at WM_INITDIALOG
  LPPROPERTYPAGESITE m_pPageSite = nullptr;
  BOOL m_bDirty = FALSE;
  int m_TitleId;
  int m_DialogId;

 private:
  static INT_PTR DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  BOOL m_bObjectSet = FALSE;
};
