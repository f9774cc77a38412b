// The Zw registry calls as the driver uses them: layouts, status codes and handles.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/irql.h"
#include "platform/kernel/registry/registry.h"
#include "platform/kernel/registry/registry_store.h"
#include "tests/platform/registry/registry_test_support.h"

namespace {

using registry_test::BytesOf;
using registry_test::TemporaryFolder;
using registry_test::WideStringBytes;

// The same path as kDriverKeyPath in registry_child_roles.h. Its lower-case letters matter to the
// case-insensitivity test, which upper-cases them.
constexpr std::u16string_view kDriverKey =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\0000";

// Length and MaximumLength are both the byte count, with no terminator counted. Buffer points into
// the view, so the view must outlive the UNICODE_STRING.
UNICODE_STRING Counted(std::u16string_view text) {
  return {static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2), const_cast<PWSTR>(text.data())};
}

// Rounds up to a multiple of 8. For example, 82 becomes 88 and 80 stays 80.
ULONG AlignUp8(ULONG offset) { return (offset + 7) & ~7u; }

class RegistryApiTest : public ::testing::Test {
 protected:
  // Any failed ASSERT here stops the test before its body runs. The key is created with
  // create=true, so every test starts with the driver key in place.
  void SetUp() override {
    std::string error;
    ASSERT_EQ(ksim::RegistryStore::Open(folder_.path(), {}, &error), STATUS_SUCCESS) << error;
    ASSERT_EQ(ksim::OpenRegistryKeyByPath(kDriverKey, &key_, /*create=*/true), STATUS_SUCCESS);
  }

  // The key is closed before the store. The handle count then checks that each test closed every
  // handle it opened, including extra ones such as same_key.
  void TearDown() override {
    if (key_ != nullptr) {
      EXPECT_EQ(ZwClose(key_), STATUS_SUCCESS);
    }
    ksim::RegistryStore::Close();
    EXPECT_EQ(ksim::OpenHandleCount(), 0u) << ksim::OpenHandleReport();
  }

  // The const_cast is needed only because ZwSetValueKey takes a non-const pointer. For the empty
  // REG_NONE value, data() may be null with a length of zero, and the round-trip test needs that
  // pair to succeed.
  NTSTATUS Set(std::u16string_view name, ULONG type, const std::vector<std::uint8_t>& data) {
    UNICODE_STRING counted = Counted(name);
    return ZwSetValueKey(key_, &counted, 0, type, const_cast<std::uint8_t*>(data.data()),
                         static_cast<ULONG>(data.size()));
  }

  // An empty buffer is passed as null with length 0, which is the size-0 case of BufferSizeTest.
  NTSTATUS Query(std::u16string_view name, KEY_VALUE_INFORMATION_CLASS information_class,
                 std::vector<std::uint8_t>* buffer, ULONG* result_length) {
    UNICODE_STRING counted = Counted(name);
    return ZwQueryValueKey(key_, &counted, information_class, buffer->empty() ? nullptr : buffer->data(),
                           static_cast<ULONG>(buffer->size()), result_length);
  }

  // Reopens the store so that a read checks the disk, not the memory.
  void ReopenStoreAndKey() {
    // The key handle is closed before its store, just as in TearDown.
    ASSERT_EQ(ZwClose(key_), STATUS_SUCCESS);
    ksim::RegistryStore::Close();
    ASSERT_EQ(ksim::RegistryStore::Open(folder_.path()), STATUS_SUCCESS);
    // create=false, so a key that did not survive on disk makes this fail instead of being made
    // again.
    ASSERT_EQ(ksim::OpenRegistryKeyByPath(kDriverKey, &key_, /*create=*/false), STATUS_SUCCESS);
  }

  TemporaryFolder folder_;
  HANDLE key_ = nullptr;
};

struct TypedValue {
  const char16_t* name;
  ULONG type;
  std::vector<std::uint8_t> data;
};

TEST_F(RegistryApiTest, ValuesOfEveryTypeRoundTripThroughTheDisk) {
  // MultiString is UTF-16LE "a", "b" and the closing empty string: 10 bytes. NoneWithBytes checks
  // that REG_NONE still keeps its data.
  const std::vector<TypedValue> values = {
      {u"None", REG_NONE, {}},
      {u"NoneWithBytes", REG_NONE, {9, 8, 7}},
      {u"String", REG_SZ, WideStringBytes(u"\\??\\C:\\WINDOWS\\TW5864\\")},
      {u"Binary", REG_BINARY, {0, 1, 2, 0xFF, 0x80}},
      {u"Dword", REG_DWORD, BytesOf(std::uint32_t{0xFFF85EE0})},
      {u"MultiString", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
      {u"Qword", REG_QWORD, BytesOf(std::uint64_t{0x0123456789ABCDEF})},
  };
  for (const TypedValue& value : values) ASSERT_EQ(Set(value.name, value.type, value.data), STATUS_SUCCESS);
  ReopenStoreAndKey();
  for (const TypedValue& value : values) {
    SCOPED_TRACE(std::string(value.name, value.name + std::char_traits<char16_t>::length(value.name)));
    std::vector<std::uint8_t> buffer(64);
    ULONG result_length = 0;
    ASSERT_EQ(Query(value.name, KeyValuePartialInformation, &buffer, &result_length), STATUS_SUCCESS);
    KEY_VALUE_PARTIAL_INFORMATION partial;
    // Only the fixed header is copied, because Data is a variable-length tail.
    std::memcpy(&partial, buffer.data(), offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data));
    EXPECT_EQ(partial.Type, value.type);
    ASSERT_EQ(partial.DataLength, value.data.size());
    // The fixed part of the partial structure is 12 bytes, so a QWORD gives 12 + 8 = 20.
    EXPECT_EQ(result_length, offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + value.data.size());
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data),
                                        buffer.begin() + result_length),
              value.data);
  }
}

// Read as the driver reads a DWORD: full information into 2 x (name characters) + 30 bytes, then
// the ULONG at DataOffset, whatever the stored type. The four name lengths give each of the four
// paddings; with six bytes of it the whole just fits.
TEST_F(RegistryApiTest, AStringReadThroughFullInformationGivesItsBytesAtDataOffset) {
  for (std::u16string_view name : {u"CustomAnalogVideoCropXProperty", u"CustomAnalogVideoCropXPropertyA",
                                   u"CustomAnalogVideoCropXPropertyAB", u"CustomAnalogVideoCropXPropertyABC"}) {
    SCOPED_TRACE(name.size());
    const std::vector<std::uint8_t> text = WideStringBytes(u"X");  // four bytes, as much as a DWORD
    ASSERT_EQ(Set(name, REG_SZ, text), STATUS_SUCCESS);
    // The name starts at byte 20, so a 31-character name ends at 82 and its data offset rounds up
    // to 88. The 4 data bytes end at 92, which is 2 × 31 + 30. With 30, 32 and 33 characters the
    // padding is 0, 4 and 2 bytes.
    std::vector<std::uint8_t> buffer(2 * name.size() + 30);
    ULONG result_length = 0;
    ASSERT_EQ(Query(name, KeyValueFullInformation, &buffer, &result_length), STATUS_SUCCESS);
    KEY_VALUE_FULL_INFORMATION full;
    std::memcpy(&full, buffer.data(), offsetof(KEY_VALUE_FULL_INFORMATION, Name));
    const ULONG name_bytes = static_cast<ULONG>(2 * name.size());
    EXPECT_EQ(full.TitleIndex, 0u);
    EXPECT_EQ(full.Type, REG_SZ);
    EXPECT_EQ(full.NameLength, name_bytes);
    // Expected offsets for the four names in turn are 80, 88, 88 and 88.
    EXPECT_EQ(full.DataOffset, AlignUp8(offsetof(KEY_VALUE_FULL_INFORMATION, Name) + name_bytes));
    EXPECT_EQ(full.DataLength, text.size());
    EXPECT_EQ(result_length, full.DataOffset + text.size());
    EXPECT_EQ(std::memcmp(buffer.data() + offsetof(KEY_VALUE_FULL_INFORMATION, Name), name.data(), name_bytes), 0);
    ULONG first_four = 0;
    std::memcpy(&first_four, buffer.data() + full.DataOffset, sizeof first_four);
    EXPECT_EQ(first_four, 0x00000058u);  // 'X' and the terminator in UTF-16LE
  }
}

// fixed_bytes is the size of each structure before its variable tail: 12 for Basic (TitleIndex,
// Type, NameLength), 20 for Full, and 12 for Partial (TitleIndex, Type, DataLength).
struct InformationClassCase {
  KEY_VALUE_INFORMATION_CLASS information_class;
  ULONG fixed_bytes;
  const char* label;
};

class BufferSizeTest : public RegistryApiTest, public ::testing::WithParamInterface<InformationClassCase> {};

// Each size around the two boundaries: below the fixed part, the fixed part, and the whole.
TEST_P(BufferSizeTest, StatusAndResultLengthFollowTheBufferSize) {
  const InformationClassCase& c = GetParam();
  const std::u16string_view name = u"CustomEncoderVideoBitRatePropertyA";  // odd: data offset is padded
  const std::vector<std::uint8_t> data = BytesOf(std::uint32_t{4000000});
  ASSERT_EQ(Set(name, REG_DWORD, data), STATUS_SUCCESS);
  // A 1024-byte probe gets the full length and gives reference bytes for the fixed part.
  std::vector<std::uint8_t> probe(1024);
  ULONG full_length = 0;
  ASSERT_EQ(Query(name, c.information_class, &probe, &full_length), STATUS_SUCCESS);
  ASSERT_GT(full_length, c.fixed_bytes);

  // Below the fixed part the call must write nothing, from the fixed part up to one byte short it
  // fills the fixed part only, and at the full length it succeeds. For Partial the full length is
  // 12 + 4 = 16, so the sizes are 0, 11, 12, 15 and 16.
  const struct {
    ULONG size;
    NTSTATUS expected;
  } sizes[] = {
      {0, STATUS_BUFFER_TOO_SMALL},
      {c.fixed_bytes - 1, STATUS_BUFFER_TOO_SMALL},
      {c.fixed_bytes, STATUS_BUFFER_OVERFLOW},
      {full_length - 1, STATUS_BUFFER_OVERFLOW},
      {full_length, STATUS_SUCCESS},
  };
  for (const auto& [size, expected] : sizes) {
    SCOPED_TRACE("buffer of " + std::to_string(size) + " bytes");
    // The buffer is filled with 0xCC so that a fixed part left unwritten cannot match the probe.
    std::vector<std::uint8_t> buffer(size, 0xCC);
    ULONG result_length = 0;
    EXPECT_EQ(Query(name, c.information_class, &buffer, &result_length), expected);
    // Every outcome, failures included, must report the full length needed.
    EXPECT_EQ(result_length, full_length);
    if (size >= c.fixed_bytes) {
      EXPECT_EQ(std::memcmp(buffer.data(), probe.data(), c.fixed_bytes), 0) << "fixed part not filled";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    InformationClasses, BufferSizeTest,
    ::testing::Values(InformationClassCase{KeyValueBasicInformation, 12, "Basic"},
                      InformationClassCase{KeyValueFullInformation, 20, "Full"},
                      InformationClassCase{KeyValuePartialInformation, 12, "Partial"}),
    [](const auto& info) { return std::string(info.param.label); });

// The all-capitals Set matches the existing value, so it replaces its data but not its stored
// spelling. Reading 0 back, with a name spelled a third way, proves both points.
TEST_F(RegistryApiTest, NamesCompareWithoutCaseAndKeepTheirOwn) {
  ASSERT_EQ(Set(u"CustomOsdTextEnableProperty", REG_DWORD, BytesOf(std::uint32_t{1})), STATUS_SUCCESS);
  ASSERT_EQ(Set(u"CUSTOMOSDTEXTENABLEPROPERTY", REG_DWORD, BytesOf(std::uint32_t{0})), STATUS_SUCCESS);

  std::u16string upper_path(kDriverKey);
  // Upper-cases only ASCII a to z, which covers every letter in the path.
  for (char16_t& c : upper_path) c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  UNICODE_STRING path = Counted(upper_path);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE same_key = nullptr;
  ASSERT_EQ(ZwOpenKey(&same_key, KEY_ALL_ACCESS, &attributes), STATUS_SUCCESS);

  UNICODE_STRING lower = Counted(u"customosdtextenableproperty");
  std::vector<std::uint8_t> buffer(128);
  ULONG result_length = 0;
  ASSERT_EQ(ZwQueryValueKey(same_key, &lower, KeyValueFullInformation, buffer.data(), 128, &result_length),
            STATUS_SUCCESS);
  const std::u16string_view original = u"CustomOsdTextEnableProperty";
  EXPECT_EQ(std::memcmp(buffer.data() + offsetof(KEY_VALUE_FULL_INFORMATION, Name), original.data(),
                        original.size() * 2),
            0);
  // Starts at 1 so that reading 0 shows the second write's data.
  ULONG data = 1;
  KEY_VALUE_FULL_INFORMATION full;
  std::memcpy(&full, buffer.data(), offsetof(KEY_VALUE_FULL_INFORMATION, Name));
  std::memcpy(&data, buffer.data() + full.DataOffset, 4);
  EXPECT_EQ(data, 0u);
  EXPECT_EQ(ZwClose(same_key), STATUS_SUCCESS);
}

TEST_F(RegistryApiTest, MissingValuesAndKeysAreNotFound) {
  std::vector<std::uint8_t> buffer(64);
  ULONG result_length = 0;
  EXPECT_EQ(Query(u"NeverWritten", KeyValueFullInformation, &buffer, &result_length), STATUS_OBJECT_NAME_NOT_FOUND);

  ASSERT_EQ(Set(u"Temporary", REG_DWORD, BytesOf(std::uint32_t{5})), STATUS_SUCCESS);
  UNICODE_STRING temporary = Counted(u"temporary");
  EXPECT_EQ(ZwDeleteValueKey(key_, &temporary), STATUS_SUCCESS);
  // A second delete of the same value finds nothing.
  EXPECT_EQ(ZwDeleteValueKey(key_, &temporary), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(Query(u"Temporary", KeyValuePartialInformation, &buffer, &result_length), STATUS_OBJECT_NAME_NOT_FOUND);

  UNICODE_STRING missing = Counted(u"\\Registry\\Machine\\System\\NoSuchKey");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &missing, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  // Preset to a non-null value so the test can see that a failed open clears the output handle.
  HANDLE handle = reinterpret_cast<HANDLE>(1);
  EXPECT_EQ(ZwOpenKey(&handle, KEY_READ, &attributes), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(ksim::OpenRegistryKeyByPath(u"\\Registry\\Machine\\System\\NoSuchKey", &handle, false),
            STATUS_OBJECT_NAME_NOT_FOUND);

  UNICODE_STRING orphan = Counted(u"\\Registry\\Machine\\System\\NoSuchKey\\Child");
  InitializeObjectAttributes(&attributes, &orphan, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  // ZwCreateKey does not make missing ancestors, so a child of a missing key fails.
  EXPECT_EQ(ZwCreateKey(&handle, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr),
            STATUS_OBJECT_NAME_NOT_FOUND);
}

// Closed and made-up handles, and null, are each refused as invalid, while a live handle to
// something other than a key is a type mismatch.
TEST_F(RegistryApiTest, HandlesThatAreNotOpenKeysAreRefused) {
  UNICODE_STRING name = Counted(u"Value");
  ULONG data = 1;
  ULONG result_length = 0;
  std::vector<std::uint8_t> buffer(64);

  HANDLE closed = nullptr;
  ASSERT_EQ(ksim::OpenRegistryKeyByPath(kDriverKey, &closed, false), STATUS_SUCCESS);
  ASSERT_EQ(ZwClose(closed), STATUS_SUCCESS);
  auto* thread_like = new ksim::KernelObject(ksim::ObjectType::kOther);
  HANDLE other_object = ksim::CreateHandle(thread_like);
  ksim::Dereference(thread_like);

  for (HANDLE handle : {closed, reinterpret_cast<HANDLE>(0x1234), static_cast<HANDLE>(nullptr)}) {
    EXPECT_EQ(ZwSetValueKey(handle, &name, 0, REG_DWORD, &data, 4), STATUS_INVALID_HANDLE);
    EXPECT_EQ(ZwQueryValueKey(handle, &name, KeyValueFullInformation, buffer.data(), 64, &result_length),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(ZwDeleteValueKey(handle, &name), STATUS_INVALID_HANDLE);
    EXPECT_EQ(ZwFlushKey(handle), STATUS_INVALID_HANDLE);
  }
  EXPECT_EQ(ZwSetValueKey(other_object, &name, 0, REG_DWORD, &data, 4), STATUS_OBJECT_TYPE_MISMATCH);
  EXPECT_EQ(ZwClose(other_object), STATUS_SUCCESS);

  // A key opened on a store that has since closed is a stale handle; closing it still works.
  ksim::RegistryStore::Close();
  // TearDown then closes key_ and calls Close a second time, and both of these must still work.
  EXPECT_EQ(ZwSetValueKey(key_, &name, 0, REG_DWORD, &data, 4), STATUS_INVALID_HANDLE);
}

TEST_F(RegistryApiTest, BadArgumentsGetClearStatusesAndChangeNothing) {
  UNICODE_STRING name = Counted(u"Value");
  ULONG result_length = 0;
  std::vector<std::uint8_t> buffer(64);
  EXPECT_EQ(ZwSetValueKey(key_, &name, 0, REG_DWORD, nullptr, 4), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(ZwSetValueKey(key_, nullptr, 0, REG_DWORD, buffer.data(), 4), STATUS_INVALID_PARAMETER);
  // Length 3 is an odd byte count, so it cannot hold whole UTF-16 characters.
  UNICODE_STRING odd = {3, 4, const_cast<PWSTR>(u"ab")};
  EXPECT_EQ(ZwSetValueKey(key_, &odd, 0, REG_DWORD, buffer.data(), 4), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(ZwQueryValueKey(key_, &name, KeyValueFullInformation, buffer.data(), 64, nullptr),
            STATUS_INVALID_PARAMETER);
  // The value-information classes outside Basic, Full and Partial are refused.
  EXPECT_EQ(ZwQueryValueKey(key_, &name, KeyValueLayerInformation, buffer.data(), 64, &result_length),
            STATUS_INVALID_PARAMETER);
  // None of the refused calls may have created the value.
  EXPECT_EQ(Query(u"Value", KeyValueFullInformation, &buffer, &result_length), STATUS_OBJECT_NAME_NOT_FOUND);

  HANDLE handle = nullptr;
  OBJECT_ATTRIBUTES attributes;
  // Paths without a leading backslash, with an empty component, or with a trailing backslash are
  // malformed names. A well-formed path outside \Registry is a path that is not found.
  const struct {
    std::u16string_view path;
    NTSTATUS expected;
  } paths[] = {
      {u"Registry\\Machine", STATUS_OBJECT_NAME_INVALID},
      {u"\\Registry\\\\Machine", STATUS_OBJECT_NAME_INVALID},
      {u"\\Registry\\Machine\\", STATUS_OBJECT_NAME_INVALID},
      {u"\\Device\\Video0", STATUS_OBJECT_PATH_NOT_FOUND},
  };
  for (const auto& [path, expected] : paths) {
    UNICODE_STRING counted = Counted(path);
    InitializeObjectAttributes(&attributes, &counted, OBJ_KERNEL_HANDLE, nullptr, nullptr);
    EXPECT_EQ(ZwOpenKey(&handle, KEY_READ, &attributes), expected) << path.size();
  }
  UNICODE_STRING volatile_key = Counted(u"\\Registry\\Machine\\Software\\Volatile");
  InitializeObjectAttributes(&attributes, &volatile_key, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  // Volatile keys are refused outright, not quietly stored on disk.
  EXPECT_EQ(ZwCreateKey(&handle, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_VOLATILE, nullptr),
            STATUS_NOT_SUPPORTED);
  // An OBJECT_ATTRIBUTES with a wrong Length field is refused before its name is looked at.
  attributes.Length = 0;
  EXPECT_EQ(ZwOpenKey(&handle, KEY_READ, &attributes), STATUS_INVALID_PARAMETER);
}

TEST_F(RegistryApiTest, CreateKeyReportsWhetherItCreatedAndOpensRelativeToARoot) {
  UNICODE_STRING relative = Counted(u"Parameters");
  OBJECT_ATTRIBUTES attributes;
  // key_ is the root, so "Parameters" names a child of the driver key.
  InitializeObjectAttributes(&attributes, &relative, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, key_, nullptr);
  HANDLE created = nullptr;
  ULONG disposition = 0;
  ASSERT_EQ(ZwCreateKey(&created, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, &disposition),
            STATUS_SUCCESS);
  EXPECT_EQ(disposition, static_cast<ULONG>(REG_CREATED_NEW_KEY));
  HANDLE opened = nullptr;
  ASSERT_EQ(ZwCreateKey(&opened, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, &disposition),
            STATUS_SUCCESS);
  EXPECT_EQ(disposition, static_cast<ULONG>(REG_OPENED_EXISTING_KEY));

  UNICODE_STRING name = Counted(u"Inner");
  ULONG value = 42;
  ASSERT_EQ(ZwSetValueKey(created, &name, 0, REG_DWORD, &value, sizeof value), STATUS_SUCCESS);
  ULONG result_length = 0;
  std::vector<std::uint8_t> buffer(32);
  // A value set through one handle is read through the other, which shows that both handles reach
  // the same key.
  EXPECT_EQ(ZwQueryValueKey(opened, &name, KeyValuePartialInformation, buffer.data(), 32, &result_length),
            STATUS_SUCCESS);
  EXPECT_EQ(ZwFlushKey(opened), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(created), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(opened), STATUS_SUCCESS);

  UNICODE_STRING absolute = Counted(u"\\Registry\\Machine");
  InitializeObjectAttributes(&attributes, &absolute, OBJ_KERNEL_HANDLE, key_, nullptr);
  // A root handle with a path that starts with a backslash is refused as an invalid name.
  EXPECT_EQ(ZwOpenKey(&opened, KEY_READ, &attributes), STATUS_OBJECT_NAME_INVALID);
}

// Registry calls wait on locks and files: Driver Verifier stops a caller at DISPATCH_LEVEL before
// it looks at anything else. (No fixture: the dying child would leave its folder behind.)
TEST(RegistryIrql, ACallAtDispatchLevelBugChecks) {
  // The threadsafe style runs the death test in a fresh copy of the test binary, not in a fork of
  // this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  UNICODE_STRING name = Counted(u"Value");
  ULONG data = 1;
  // The handle is null on purpose: the expected message names the IRQL failure, not a bad handle.
  EXPECT_DEATH(
      {
        KeRaiseIrqlToDpcLevel();
        ZwSetValueKey(nullptr, &name, 0, REG_DWORD, &data, sizeof data);
      },
      "IRQL_NOT_LESS_OR_EQUAL: ZwSetValueKey");
}

TEST(RegistryWithoutStore, CallsSayTheRegistryIsNotThere) {
  // Close with no store open must be harmless. After it, even create=true cannot make the key.
  ksim::RegistryStore::Close();
  HANDLE handle = nullptr;
  EXPECT_EQ(ksim::OpenRegistryKeyByPath(kDriverKey, &handle, true), STATUS_DEVICE_NOT_READY);
  UNICODE_STRING path = Counted(kDriverKey);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &path, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  EXPECT_EQ(ZwOpenKey(&handle, KEY_READ, &attributes), STATUS_DEVICE_NOT_READY);
}

}  // namespace
