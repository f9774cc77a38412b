// The COM server cases through the layer: registration and removal, class objects, aggregation,
// lock and object counts, unloading.
#include <ole2.h>
#include <streams.h>

#include "platform/kernel/registry/registry_store.h"

#include "tests/platform/win32/test_component/test_component.h"
#include "tests/platform/win32/win32_fixture.h"

namespace {

using ComServerTest = testing_support::Win32Test;
using DllFunction = HRESULT (*)();
using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);

// StringFromGUID2 returns the count including the terminator: 38 characters for a braced GUID plus
// the null make 39.
std::u16string ClsidKey(REFCLSID clsid) {
  WCHAR text[40];
  EXPECT_EQ(StringFromGUID2(clsid, text, 40), 39);
  return u"CLSID\\" + std::u16string(text);
}

// Returns placeholder text instead of failing, so a missing key or value appears in the assertion
// message; only REG_SZ counts, and size is in bytes, 1024 for the 512-character buffer.
std::u16string ReadText(HKEY root, const std::u16string& key, LPCWSTR name) {
  HKEY handle;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return u"<no key>";
  WCHAR value[512] = {};
  DWORD size = sizeof value, type = 0;
  LSTATUS error = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(handle);
  return error == ERROR_SUCCESS && type == REG_SZ ? std::u16string(value) : u"<no value>";
}

// An outer object that aggregates the test value and answers IKsObject itself.
struct Outer : IUnknown {
  // Answers IUnknown with itself and passes ITestValue to the inner object's unknown; while inner
  // is null, ITestValue is refused like any other interface.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = this;
      ++references;
      return S_OK;
    }
    if (inner != nullptr && riid == IID_ITestValue) return inner->QueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Counting only: Release never deletes, since the object lives on the test's stack.
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  IUnknown* inner = nullptr;
  // Starts at 1 for the test's own reference.
  ULONG references = 1;
};

TEST_F(ComServerTest, RegistrationWritesBothClassesAndRemovalDeletesThem) {
  HMODULE module = LoadLibraryW(ComponentPath().c_str());
  ASSERT_NE(module, nullptr);
  auto do_register = reinterpret_cast<DllFunction>(GetProcAddress(module, "DllRegisterServer"));
  auto do_unregister = reinterpret_cast<DllFunction>(GetProcAddress(module, "DllUnregisterServer"));
  ASSERT_NE(do_register, nullptr);
  ASSERT_EQ(do_register(), S_OK);

  WCHAR path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(module, path, MAX_PATH), 0u);
  // Each class gets a CLSID key named after it, whose InprocServer32 default value is the loaded
  // module's path and whose ThreadingModel is Both.
  for (auto [clsid, name] : {std::pair{&CLSID_TestValue, u"TestValue"}, std::pair{&CLSID_TestPage, u"TestPage"}}) {
    std::u16string key = ClsidKey(*clsid);
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, key, nullptr), name);
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", nullptr), path);
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"ThreadingModel"), u"Both");
  }
  // The keys live in the machine's store, beside the driver's settings.
  EXPECT_TRUE(ksim::RegistryStore::Current()->KeyExists(u"\\REGISTRY\\MACHINE\\SOFTWARE\\Classes\\" + ClsidKey(CLSID_TestPage)));

  ASSERT_EQ(do_unregister(), S_OK);
  HKEY gone;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, ClsidKey(CLSID_TestValue).c_str(), 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, ClsidKey(CLSID_TestPage).c_str(), 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  // Removing what is already gone is no error.
  EXPECT_EQ(do_unregister(), S_OK);
  EXPECT_TRUE(FreeLibrary(module));
}

// The mapper is only needed while registering, so the test loads the module without calling
// DllRegisterServer first.
TEST_F(ComServerTest, RegistrationFailsWhenNoFilterMapperCanBeCreated) {
  HMODULE module = LoadLibraryW(ComponentPath().c_str());
  ASSERT_NE(module, nullptr);
  auto do_register = reinterpret_cast<DllFunction>(GetProcAddress(module, "DllRegisterServer"));
  // With the first flag false and the second true registration still succeeds; with both false it
  // fails with REGDB_E_CLASSNOTREG.
  win32host::SetFilterMappersCreatable(false, true);
  EXPECT_EQ(do_register(), S_OK) << "the older mapper stands in";
  win32host::SetFilterMappersCreatable(false, false);
  EXPECT_EQ(do_register(), REGDB_E_CLASSNOTREG);
  // Restores both flags so cleanup and later tests can register again.
  win32host::SetFilterMappersCreatable(true, true);
  reinterpret_cast<DllFunction>(GetProcAddress(module, "DllUnregisterServer"))();
  FreeLibrary(module);
}

TEST_F(ComServerTest, ClassObjectsAnswerKnownClassesAndFactoryInterfacesOnly) {
  HMODULE module = LoadLibraryW(ComponentPath().c_str());
  ASSERT_NE(module, nullptr);
  auto get_class_object = reinterpret_cast<GetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
  ASSERT_NE(get_class_object, nullptr);
  // The IID_ITestValue rows pass an interface ID as a class ID, which the module doesn't serve.
  struct Case {
    const GUID* clsid;
    const GUID* iid;
    HRESULT expected;
  } cases[] = {
      {&CLSID_TestPage, &IID_IClassFactory, S_OK},
      {&CLSID_TestPage, &IID_IUnknown, S_OK},
      {&CLSID_TestPage, &IID_IPropertyPage, E_NOINTERFACE},
      {&IID_ITestValue, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {&IID_ITestValue, &IID_IPropertyPage, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // Starts non-null so a failure that left the pointer alone would be caught.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(get_class_object(*c.clsid, *c.iid, &out), c.expected);
    EXPECT_EQ(out != nullptr, SUCCEEDED(c.expected)) << "the out pointer is cleared on failure";
    if (out != nullptr) static_cast<IUnknown*>(out)->Release();
  }
  FreeLibrary(module);
}

TEST_F(ComServerTest, CreationThroughComCountsObjectsLocksAndUnloads) {
  HMODULE module = LoadLibraryW(ComponentPath().c_str());
  ASSERT_EQ(reinterpret_cast<DllFunction>(GetProcAddress(module, "DllRegisterServer"))(), S_OK);
  auto can_unload = reinterpret_cast<DllFunction>(GetProcAddress(module, "DllCanUnloadNow"));
  ASSERT_EQ(CoInitialize(nullptr), S_OK);

  IUnknown* missing = nullptr;
  // An interface ID used as a class ID finds no registration.
  EXPECT_EQ(CoCreateInstance(IID_ITestValue, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&missing)),
            REGDB_E_CLASSNOTREG);

  ITestValue* value = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_INPROC_SERVER, IID_ITestValue, reinterpret_cast<void**>(&value)), S_OK);
  LONG number = 0;
  value->GetValue(&number);
  EXPECT_EQ(number, 42);
  // The module may unload only when no object, factory or lock remains: S_FALSE while the object
  // lives, S_OK after its release.
  EXPECT_EQ(can_unload(), S_FALSE) << "a live object keeps the module";
  value->Release();
  EXPECT_EQ(can_unload(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_TestValue, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(can_unload(), S_FALSE) << "a factory counts as a live object";
  // A server lock outlives the factory that took it; only LockServer(FALSE) through a new factory
  // releases it.
  factory->LockServer(TRUE);
  factory->Release();
  EXPECT_EQ(can_unload(), S_FALSE) << "the lock keeps the module";
  ASSERT_EQ(CoGetClassObject(CLSID_TestValue, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  factory->LockServer(FALSE);
  factory->Release();
  EXPECT_EQ(can_unload(), S_OK);

  // COM frees the module it loaded; the test's own load still holds it.
  CoFreeUnusedLibraries();
  // The test's own LoadLibraryW reference still holds the module after COM lets go of its copy.
  EXPECT_NE(GetModuleHandleW(ComponentPath().c_str()), nullptr);
  reinterpret_cast<DllFunction>(GetProcAddress(module, "DllUnregisterServer"))();
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(ComponentPath().c_str()), nullptr) << "unloaded once nobody holds it";
  CoUninitialize();
}

TEST_F(ComServerTest, AggregationNeedsIUnknownAndDelegatesToTheOuterObject) {
  HMODULE module = LoadLibraryW(ComponentPath().c_str());
  auto get_class_object = reinterpret_cast<GetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  ASSERT_EQ(get_class_object(CLSID_TestValue, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  Outer outer;
  void* wrong = reinterpret_cast<void*>(1);
  // Aggregation must ask for IUnknown; any other interface fails and clears the out pointer.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_ITestValue, &wrong), E_NOINTERFACE);
  EXPECT_EQ(wrong, nullptr);
  // outer.inner receives the inner object's own unknown, which answers queries without delegating.
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  EXPECT_NE(outer.inner, static_cast<IUnknown*>(&outer)) << "the inner object's own unknown";

  ITestValue* value = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_ITestValue, reinterpret_cast<void**>(&value)), S_OK);
  // AddRef on the inner interface lands on Outer's counter, so the outer object controls the
  // lifetime.
  ULONG before = outer.references;
  value->AddRef();
  EXPECT_EQ(outer.references, before + 1) << "the inner interface counts on the outer object";
  value->Release();
  IUnknown* through = nullptr;
  // Outer returns itself for IUnknown and adds a reference, which the next line drops.
  EXPECT_EQ(value->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&through)), S_OK);
  EXPECT_EQ(through, static_cast<IUnknown*>(&outer)) << "queries through the inner interface reach the outer object";
  through->Release();
  value->Release();
  // Releasing the inner object's own unknown and the factory lets DllCanUnloadNow report S_OK.
  outer.inner->Release();
  factory->Release();
  auto can_unload = reinterpret_cast<DllFunction>(GetProcAddress(module, "DllCanUnloadNow"));
  EXPECT_EQ(can_unload(), S_OK);
  FreeLibrary(module);
}

TEST_F(ComServerTest, GuidTextRoundTripsAndRefusesShortBuffers) {
  WCHAR text[39];
  // 38 characters leave no room for the terminator, so the call returns 0.
  EXPECT_EQ(StringFromGUID2(CLSID_TestPage, text, 38), 0);
  ASSERT_EQ(StringFromGUID2(CLSID_TestPage, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{3A1F0C52-7E44-4B8A-9C11-520D6B219002}");
  CLSID back{};
  ASSERT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_EQ(back, CLSID_TestPage);
}

}  // namespace
