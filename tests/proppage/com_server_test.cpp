// The component's COM server: the class table, the exports and their results, registration under
// HKEY_CLASSES_ROOT with the module's full wide path, removal, and unloading.
#include <filesystem>

#include "tests/proppage/page_fixture.h"

namespace cfgpage_test {
namespace {

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);

// StringFromGUID2 writes the braced form, 38 units plus the terminator, so 40 units are enough.
std::u16string ClassKey(REFCLSID clsid) {
  WCHAR text[40];
  StringFromGUID2(clsid, text, 40);
  return u"CLSID\\" + std::u16string(text);
}

// Placeholders "<no key>" and "<no value>" replace failures, so a mismatch shows up in the
// comparison. Only REG_SZ values count. The zero-filled 8192-unit buffer holds the long paths and
// ends any shorter string.
std::u16string ReadText(const std::u16string& key, LPCWSTR name) {
  HKEY handle;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return u"<no key>";
  std::vector<WCHAR> value(8192);
  DWORD size = static_cast<DWORD>(value.size() * sizeof(WCHAR)), type = 0;
  LSTATUS error = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
  RegCloseKey(handle);
  return error == ERROR_SUCCESS && type == REG_SZ ? std::u16string(value.data()) : u"<no value>";
}

bool KeyExists(const std::u16string& key) {
  HKEY handle;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// An outer object for aggregation, with or without IKsObject and a kernel handle.
struct Outer final : IKsObject {
  // A stack-allocated owner. It answers IUnknown always and IKsObject only when has_ks_object, and
  // counts references without ever deleting itself, so a test can check that the count returns to
  // 1.
  Outer(bool has_ks_object, HANDLE handle) : has_ks_object(has_ks_object), handle(handle) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || (has_ks_object && riid == IID_IKsObject)) {
      *ppv = static_cast<IKsObject*>(this);
      ++references;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  // Release only decrements: the object lives on the test's stack.
  ULONG Release() override { return --references; }
  HANDLE KsGetObjectHandle() override { return handle; }
  bool has_ks_object;
  HANDLE handle;
  ULONG references = 1;
};

class ComServerTest : public testing_support::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // COM must be initialised on this thread for CoCreateInstance and CoFreeUnusedLibraries. S_OK
    // rather than S_FALSE shows that no earlier initialisation was left behind.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    // Modules whose DllCanUnloadNow agrees are freed before COM shuts down, and the base teardown
    // runs last.
    CoFreeUnusedLibraries();
    CoUninitialize();
    KernelTest::TearDown();
  }
  HMODULE LoadFrom(const std::u16string& path) { return LoadLibraryW(path.c_str()); }
  static std::u16string ModulePath(HMODULE module) {
    std::vector<WCHAR> path(32768);
    // 32768 units covers an extended-length path. The string is built from the returned length, so
    // no terminator is included.
    DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    return std::u16string(path.data(), length);
  }
};

// For both classes, registration writes the name as the class key's default value, the module path
// as the InprocServer32 default, and ThreadingModel "Both". Unregistering deletes the class keys,
// and a second unregister still returns S_OK.
TEST_F(ComServerTest, RegistrationWritesBothClassesAndRemovalDeletesThem) {
  HMODULE module = LoadFrom(ComponentPath());
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(reinterpret_cast<DllFunction>(GetProcAddress(module, "DllRegisterServer"))(), S_OK);
  struct Case {
    const GUID* clsid;
    const char16_t* name;
  } cases[] = {{&CLSID_CustomPropertyInterfaceHandler, u"ICustomProperty"},
               {&CLSID_CustomPropertyPage, u"CCustomPropertyPage"}};
  // Fixes the braced, upper-case text that names the class keys.
  EXPECT_EQ(ClassKey(CLSID_CustomPropertyInterfaceHandler), u"CLSID\\{D1E5209F-68FD-4529-BEE0-5E7A1F47921D}");
  EXPECT_EQ(ClassKey(CLSID_CustomPropertyPage), u"CLSID\\{15E3F6CE-F3DD-454A-8DEA-E4A380FCCB1D}");
  for (const Case& c : cases) {
    std::u16string key = ClassKey(*c.clsid);
    EXPECT_EQ(ReadText(key, nullptr), c.name);
    // The registered path must equal the loaded module's own path exactly.
    EXPECT_EQ(ReadText(key + u"\\InprocServer32", nullptr), ModulePath(module));
    EXPECT_EQ(ReadText(key + u"\\InprocServer32", u"ThreadingModel"), u"Both");
  }
  ASSERT_EQ(reinterpret_cast<DllFunction>(GetProcAddress(module, "DllUnregisterServer"))(), S_OK);
  for (const Case& c : cases) EXPECT_FALSE(KeyExists(ClassKey(*c.clsid)));
  EXPECT_EQ(reinterpret_cast<DllFunction>(GetProcAddress(module, "DllUnregisterServer"))(), S_OK)
      << "missing keys are no error";
  FreeLibrary(module);
}

// A module outside the ANSI code page, or deeper than 260 characters, registers its own path.
TEST_F(ComServerTest, RegistrationNamesTheModuleByItsFullWidePath) {
  // The built module and its .res file are copied into a folder with a non-ASCII name and into one
  // deeper than 300 bytes, and each copy is loaded by its wide path.
  std::filesystem::path built(CFGPAGE_PATH);
  std::filesystem::path root = std::filesystem::temp_directory_path() / ("cfgpage-path-" + std::to_string(::getpid()));
  std::filesystem::path deep = root / std::u8string(u8"采集卡驱动");
  while (deep.string().size() < 300) deep /= "a-folder-to-make-the-path-longer-than-the-old-limit";
  for (const std::filesystem::path& folder : {root / std::u8string(u8"采集卡驱动"), deep}) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(built, folder / "cfgpage.dll", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(built.parent_path() / "cfgpage.res", folder / "cfgpage.res",
                               std::filesystem::copy_options::overwrite_existing);
    std::u8string text = (folder / "cfgpage.dll").u8string();
    std::u16string wide;
    // Lead bytes under 0x80 stand alone, under 0xE0 start two bytes, and otherwise start three.
    // The lead keeps its low 5 or 4 bits, and each continuation adds 6. Example: C3 A9 gives (0x03
    // << 6) | 0x29 = 0xE9.
    for (std::size_t i = 0; i < text.size();) {  // UTF-8 to UTF-16 (the characters used fit 16 bits)
      unsigned char byte = static_cast<unsigned char>(text[i]);
      int extra = byte < 0x80 ? 0 : byte < 0xE0 ? 1 : 2;
      char16_t code = extra == 0 ? byte : extra == 1 ? byte & 0x1F : byte & 0x0F;
      for (int k = 1; k <= extra; ++k) code = static_cast<char16_t>((code << 6) | (text[i + k] & 0x3F));
      wide += code;
      i += 1 + extra;
    }
    HMODULE module = LoadFrom(wide);
    ASSERT_NE(module, nullptr) << folder;
    ASSERT_EQ(reinterpret_cast<DllFunction>(GetProcAddress(module, "DllRegisterServer"))(), S_OK);
    // Registration must write exactly this wide text, not a narrowed or shortened form of it.
    EXPECT_EQ(ReadText(ClassKey(CLSID_CustomPropertyPage) + u"\\InprocServer32", nullptr), wide);
    // For the deep folder the path must pass 260 units; for the first folder the check only needs
    // a non-empty path.
    EXPECT_GT(wide.size(), folder == deep ? 260u : 0u);
    EXPECT_EQ(reinterpret_cast<DllFunction>(GetProcAddress(module, "DllUnregisterServer"))(), S_OK);
    FreeLibrary(module);
  }
  std::filesystem::remove_all(root);
}

// DllGetClassObject serves only the two table classes, and only through factory interfaces. A live
// factory or a server lock keeps DllCanUnloadNow at S_FALSE.
TEST_F(ComServerTest, ClassObjectsAnswerTheTwoClassesAndFactoryInterfacesOnly) {
  HMODULE module = LoadFrom(ComponentPath());
  ASSERT_NE(module, nullptr);
  auto get_class_object = reinterpret_cast<GetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
  auto can_unload = reinterpret_cast<DllFunction>(GetProcAddress(module, "DllCanUnloadNow"));
  static const GUID kOther = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  struct Case {
    const GUID* clsid;
    const GUID* iid;
    HRESULT expected;
  } cases[] = {
      {&CLSID_CustomPropertyPage, &IID_IClassFactory, S_OK},
      {&CLSID_CustomPropertyInterfaceHandler, &IID_IUnknown, S_OK},
      {&CLSID_CustomPropertyPage, &IID_IPropertyPage, E_NOINTERFACE},
      {&kOther, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    // The non-null starting value lets the check below prove that a failed call writes null.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(get_class_object(*c.clsid, *c.iid, &object), c.expected);
    EXPECT_EQ(object != nullptr, c.expected == S_OK) << "the out pointer is cleared on failure";
    if (object != nullptr) {
      // While a factory is held the module must stay. Releasing it brings DllCanUnloadNow back to
      // S_OK.
      EXPECT_EQ(can_unload(), S_FALSE) << "a factory keeps the module";
      static_cast<IUnknown*>(object)->Release();
    }
  }
  EXPECT_EQ(can_unload(), S_OK);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(get_class_object(CLSID_CustomPropertyPage, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // The lock outlives the factory that set it. LockServer(FALSE) through a second factory undoes
  // it.
  factory->LockServer(TRUE);
  factory->Release();
  EXPECT_EQ(can_unload(), S_FALSE) << "locked";
  ASSERT_EQ(get_class_object(CLSID_CustomPropertyPage, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  factory->LockServer(FALSE);
  factory->Release();
  EXPECT_EQ(can_unload(), S_OK);
  FreeLibrary(module);
}

// The handler can only be created aggregated by an owner that exposes IKsObject with a non-null
// handle. Each missing condition has its own error, and a failure must leave the owner's count at
// 1.
TEST_F(ComServerTest, TheInterfaceHandlerNeedsAnOwnerWithAKernelHandle) {
  HMODULE module = LoadFrom(ComponentPath());
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(reinterpret_cast<DllFunction>(GetProcAddress(module, "DllRegisterServer"))(), S_OK);
  struct Case {
    const char* what;
    bool outer, ks_object;
    HANDLE handle;
    const GUID* iid;
    HRESULT expected;
  } cases[] = {
      {"no owner", false, false, nullptr, &IID_IUnknown, VFW_E_NEED_OWNER},
      {"owner without IKsObject", true, false, nullptr, &IID_IUnknown, E_NOINTERFACE},
      {"null kernel handle", true, true, nullptr, &IID_IUnknown, E_UNEXPECTED},
      {"aggregation asks for IUnknown only", true, true, reinterpret_cast<HANDLE>(0x40), &IID_ICustomProperty,
       E_NOINTERFACE},
      {"proxy filter", true, true, reinterpret_cast<HANDLE>(0x40), &IID_IUnknown, S_OK},
  };
  for (const Case& c : cases) {
    Outer outer(c.ks_object, c.handle);
    IUnknown* inner = nullptr;
    // With an outer object only IUnknown may be requested, so ICustomProperty fails with
    // E_NOINTERFACE even when the owner is valid.
    EXPECT_EQ(CoCreateInstance(CLSID_CustomPropertyInterfaceHandler, c.outer ? &outer : nullptr, CLSCTX_INPROC_SERVER,
                               *c.iid, reinterpret_cast<void**>(&inner)),
              c.expected)
        << c.what;
    if (inner == nullptr) {
      // A failed creation must leave no reference on the owner.
      EXPECT_EQ(outer.references, 1u) << c.what;
      continue;
    }
    // The inner object answers its own interface; every other query goes to the owner through it.
    void* any = nullptr;
    ICustomProperty* custom = nullptr;
    // inner is the non-delegating unknown. It answers ICustomProperty but refuses IKsObject and
    // IPropertyPage, while queries made through custom are delegated to the owner.
    ASSERT_EQ(inner->QueryInterface(IID_ICustomProperty, reinterpret_cast<void**>(&custom)), S_OK);
    EXPECT_EQ(inner->QueryInterface(IID_IKsObject, &any), E_NOINTERFACE);
    EXPECT_EQ(inner->QueryInterface(IID_IPropertyPage, &any), E_NOINTERFACE);
    EXPECT_EQ(custom->QueryInterface(IID_IKsObject, &any), S_OK);
    // The pointer returned is the owner's own IKsObject, and that query added one owner reference,
    // released right after.
    EXPECT_EQ(any, static_cast<IKsObject*>(&outer));
    static_cast<IUnknown*>(any)->Release();
    custom->Release();
    inner->Release();
    EXPECT_EQ(outer.references, 1u) << "the handler keeps no reference on its owner";
  }
  // With all objects released, the module reports that it can be unloaded.
  EXPECT_EQ(reinterpret_cast<DllFunction>(GetProcAddress(module, "DllCanUnloadNow"))(), S_OK);
  reinterpret_cast<DllFunction>(GetProcAddress(module, "DllUnregisterServer"))();
  FreeLibrary(module);
}

}  // namespace
}  // namespace cfgpage_test
