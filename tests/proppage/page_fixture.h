// cfgpage loaded through COM in a test: the component registered, a kernel-streaming proxy filter
// for the page to attach to (its handle opened through the door, the interface handler aggregated),
// and the page shown in a frame. Either on the booted machine with the driver and a card, or on
// a scripted filter whose property answers a test chooses.
#pragma once

#include <commctrl.h>
#include <gtest/gtest.h>
#include <ksproxy.h>
#include <ole2.h>
#include <streams.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/machine_host.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pool.h"
#include "platform/ks/user/ks_user.h"
#include "platform/win32/page_frame.h"
#include "platform/win32/win32host.h"
#include "proppage/client/custom_property.h"
#include "proppage/resource.h"
#include "tests/support/kernel_fixture.h"
#include "tools/capture/pin_stream.h"

namespace cfgpage_test {

using DllFunction = HRESULT (*)();

inline std::u16string ComponentPath() {
  std::string path = CFGPAGE_PATH;
  return std::u16string(path.begin(), path.end());
}

inline std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The proxy filter as the kernel-streaming proxy presents it: it hands out its kernel handle
// through IKsObject and aggregates the component's interface handler for the custom set.
class ProxyFilter final : public IKsObject {
 public:
  explicit ProxyFilter(HANDLE handle) : handle_(handle) {}
  ~ProxyFilter() { Disconnect(); }
  HRESULT Aggregate() {
    return CoCreateInstance(CLSID_CustomPropertyInterfaceHandler, this, CLSCTX_INPROC_SERVER, IID_IUnknown,
                            reinterpret_cast<void**>(&inner_));
  }
  void Disconnect() {
    if (inner_ != nullptr) inner_->Release();
    inner_ = nullptr;
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IKsObject) {
      *ppv = static_cast<IKsObject*>(this);
      AddRef();
      return S_OK;
    }
    if (inner_ != nullptr && riid == IID_ICustomProperty) return inner_->QueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }
  HANDLE KsGetObjectHandle() override { return handle_; }
  ULONG references() const { return references_; }

 private:
  HANDLE handle_;
  IUnknown* inner_ = nullptr;
  ULONG references_ = 1;
};

// A filter whose custom set answers from a table: ids not in it fail and leave the buffer alone.
class ScriptedFilter final : public ICustomProperty {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_ICustomProperty) {
      *ppv = static_cast<ICustomProperty*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT AccessValue(ULONG id, PVOID value, BOOL set) override { return AccessBuffer(id, value, 4, set); }
  HRESULT AccessBuffer(ULONG id, PVOID buffer, ULONG size, BOOL set) override {
    if (set) {
      if (size == 4) {
        DWORD word;
        std::memcpy(&word, buffer, 4);
        values[id] = word;
        sets.push_back({id, word});
      }
      return S_OK;
    }
    auto found = values.find(id);
    if (found == values.end() || size != 4) return E_FAIL;
    std::memcpy(buffer, &found->second, 4);
    return S_OK;
  }
  std::map<ULONG, DWORD> values;
  std::vector<std::pair<ULONG, DWORD>> sets;
  ULONG references = 1;
};

// The component, registered, and a page in a frame.
class PageHarness {
 public:
  void Load() {
    module_ = LoadLibraryW(ComponentPath().c_str());
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(Export("DllRegisterServer")(), S_OK);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void Unload() {
    frame_.Close();
    CoFreeUnusedLibraries();
    CoUninitialize();
    if (module_ != nullptr) {
      EXPECT_EQ(Export("DllUnregisterServer")(), S_OK);
      FreeLibrary(module_);
    }
    module_ = nullptr;
  }
  DllFunction Export(const char* name) { return reinterpret_cast<DllFunction>(GetProcAddress(module_, name)); }
  HMODULE module() const { return module_; }

  HRESULT Open(IUnknown* object) {
    HRESULT hr = frame_.Open(CLSID_CustomPropertyPage, object);
    if (SUCCEEDED(hr)) {
      auto view = win32host::Snapshot(frame_.frame_window());
      main_ = view && !view->children.empty() ? view->children.front().handle : nullptr;
    }
    return hr;
  }
  void Close() {
    frame_.Close();
    main_ = nullptr;
  }
  win32host::PageFrame& frame() { return frame_; }
  HWND main() const { return main_; }

 private:
  HMODULE module_ = nullptr;
  win32host::PageFrame frame_;
  HWND main_ = nullptr;
};

// What the pages share in tests: looking at windows and text, and letting machine time pass.
class PageTestBase {
 public:
  static std::u16string Text(HWND dialog, int id) {
    WCHAR text[512] = {};
    GetDlgItemTextW(dialog, id, text, 512);
    return text;
  }
  // A control of one dialog (its direct children only: sub-pages reuse ids of the main dialog).
  static std::optional<win32host::WindowView> Find(HWND dialog, int id) {
    auto view = win32host::Snapshot(dialog);
    if (!view) return std::nullopt;
    for (const auto& child : view->children) {
      if (child.id == id) return child;
    }
    return std::nullopt;
  }
  // The sub-page made from a dialog template: the main dialog's child that holds `control`.
  static HWND SubPage(HWND main, int control) {
    auto view = win32host::Snapshot(main);
    if (!view) return nullptr;
    for (const auto& child : view->children) {
      if (GetDlgItem(child.handle, control) != nullptr) return child.handle;
    }
    return nullptr;
  }
  static void Pump(DWORD milliseconds) { win32host::PumpMessagesFor(milliseconds); }
  static bool Logged(const std::u16string& line) {
    for (const auto& l : win32host::DebugOutput()) {
      if (l == line) return true;
    }
    return false;
  }
};

// The machine with the driver and its cards; the page attaches to input 0's video filter.
class MachinePageTest : public ::testing::Test, public PageTestBase {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    host_ = std::make_unique<host::MachineHost>(Options());
    ASSERT_EQ(host_->status(), STATUS_SUCCESS);
    win32host::ClearDebugOutput();
    data_ = std::filesystem::temp_directory_path() /
            ("cfgpage-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(data_);
    win32host::SetDriveFolder(u'C', data_);
    win32host::SetDriveFolder(u'D', data_);
    harness_.Load();
    auto filters = capture::CaptureFilters(KSCATEGORY_VIDEO);
    ASSERT_FALSE(filters.empty());
    filter_path_ = filters[0].path;
    ASSERT_EQ(ksuser::OpenDevice(filter_path_, &filter_), static_cast<DWORD>(ERROR_SUCCESS));
    proxy_ = std::make_unique<ProxyFilter>(filter_);
    ASSERT_EQ(proxy_->Aggregate(), S_OK);
  }
  void TearDown() override {
    if (stream_) stream_->Stop();
    stream_.reset();
    harness_.Close();
    if (proxy_) {
      proxy_->Disconnect();
      EXPECT_EQ(proxy_->references(), 1u) << "every reference the component took is given back";
    }
    proxy_.reset();
    harness_.Unload();
    if (filter_ != nullptr) ksuser::CloseHandle(filter_);
    win32host::SetMessageBoxHook({});
    win32host::SetFileDialogHook({});
    win32host::ClearDriveFolders();
    std::filesystem::remove_all(data_);
    ksuser::CloseProcessHandles();
    host_.reset();
    ksim::pool::ClearFaults();
    EXPECT_EQ(ksim::OutstandingResourcesReport(), "");
  }
  virtual host::MachineHostOptions Options() { return {}; }

  // Opens the page, lets it build its sub-pages (the first 100 ms) and lets them relabel and add
  // their tooltips (their own first 100 ms).
  void OpenPage() {
    ASSERT_EQ(harness_.Open(proxy_.get()), S_OK);
    Pump(200);
  }
  HWND main() const { return harness_.main(); }
  HWND DevicePage() { return SubPage(main(), IDC_VOLUME_SLIDER); }
  HWND ReceiverPage() { return SubPage(main(), IDC_AUTO_PHASE); }
  HWND SimplePage() { return SubPage(main(), IDC_SIMPLE_COLOR_BYPASS); }

  // Property requests as any application sends them, on the page's filter.
  HRESULT Request(ULONG id, ULONG flags, void* data, ULONG size) {
    KSPROPERTY request{PROPSETID_CUSTOM, id, flags};
    ULONG returned = 0;
    return KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof request, data, size, &returned);
  }
  DWORD GetWord(ULONG id, DWORD preset = 0) {
    DWORD value = preset;
    Request(id, KSPROPERTY_TYPE_GET, &value, 4);
    return value;
  }
  void SetWord(ULONG id, DWORD value) { EXPECT_EQ(Request(id, KSPROPERTY_TYPE_SET, &value, 4), S_OK) << id; }

  // A preview stream on input 0 while the page looks at it.
  void StartPreview() {
    stream_ = std::make_unique<capture::PinStream>();
    ASSERT_EQ(stream_->Open({filter_path_, 0,
                             [](const KSDATARANGE& range) {
                               return range.SubFormat == MEDIASUBTYPE_YV12 &&
                                      range.Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO;
                             },
                             true, 4, nullptr}),
              "");
    stream_->Start([](const capture::Delivery&) {});
  }

  sim::tw5864::Card& card() { return host_->cards().card(0); }

  std::unique_ptr<host::MachineHost> host_;
  std::filesystem::path data_;
  PageHarness harness_;
  std::u16string filter_path_;
  HANDLE filter_ = nullptr;
  std::unique_ptr<ProxyFilter> proxy_;
  std::unique_ptr<capture::PinStream> stream_;
};

// The booted kernel (registry, clock) and a page on a scripted filter.
class ScriptedPageTest : public testing_support::KernelTest, public PageTestBase {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    win32host::ClearDebugOutput();
    harness_.Load();
  }
  void TearDown() override {
    harness_.Close();
    EXPECT_EQ(filter_.references, 1u) << "every reference the component took is given back";
    harness_.Unload();
    KernelTest::TearDown();
  }
  void OpenPage() {
    ASSERT_EQ(harness_.Open(&filter_), S_OK);
    Pump(200);
  }
  HWND main() const { return harness_.main(); }

  ScriptedFilter filter_;
  PageHarness harness_;
};

}  // namespace cfgpage_test
