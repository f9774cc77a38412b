// Across processes: what one process writes the next one reads, and a process killed in the middle
// of a write leaves every value whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "platform/kernel/registry/crash_injection.h"
#include "platform/kernel/registry/registry.h"
#include "platform/kernel/registry/registry_store.h"
#include "tests/platform/registry/registry_child_roles.h"
#include "tests/platform/registry/registry_test_support.h"

namespace {

using ksim::RegistryStore;
using ksim::RegistryValue;
using registry_test::kDriverKeyPath;
using registry_test::TemporaryFolder;

std::vector<std::uint8_t> QueryFullData(HANDLE key, std::u16string_view name, ULONG* type) {
  UNICODE_STRING counted = {static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2),
                            const_cast<PWSTR>(name.data())};
  std::vector<std::uint8_t> buffer(512);
  ULONG result_length = 0;
  EXPECT_EQ(ZwQueryValueKey(key, &counted, KeyValueFullInformation, buffer.data(),
                            static_cast<ULONG>(buffer.size()), &result_length),
            STATUS_SUCCESS);
  KEY_VALUE_FULL_INFORMATION full;
  std::memcpy(&full, buffer.data(), offsetof(KEY_VALUE_FULL_INFORMATION, Name));
  *type = full.Type;
  return {buffer.begin() + full.DataOffset, buffer.begin() + full.DataOffset + full.DataLength};
}

TEST(RegistryAcrossProcesses, AValueWrittenByOneProcessIsReadByTheNext) {
  TemporaryFolder folder;
  const registry_test::ChildExit child = registry_test::RunChildRole(registry_test::kRoleWriteAndExit, folder.path());
  ASSERT_TRUE(child.exited);
  ASSERT_EQ(child.status, 0);

  ASSERT_EQ(RegistryStore::Open(folder.path()), STATUS_SUCCESS);
  HANDLE key = nullptr;
  ASSERT_EQ(ksim::OpenRegistryKeyByPath(kDriverKeyPath, &key, /*create=*/false), STATUS_SUCCESS);
  ULONG type = 0;
  EXPECT_EQ(QueryFullData(key, registry_test::kChildDwordName, &type),
            registry_test::BytesOf(registry_test::kChildDwordValue));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(QueryFullData(key, registry_test::kChildStringName, &type),
            registry_test::WideStringBytes(registry_test::kChildStringValue));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
  RegistryStore::Close();
}

struct CrashCase {
  const char* crash;      // the hook's setting
  int values_now_new;     // how many of the journaled values, in order, the crash leaves new
  bool leaves_torn_tail;  // whether the journal ends in half a record
  const char* label;
};

class RegistryCrashTest : public ::testing::TestWithParam<CrashCase> {
 protected:
  void WriteOldValues() {
    std::shared_ptr<RegistryStore> store;
    ASSERT_EQ(RegistryStore::OpenInstance(folder_.path(), {}, &store), STATUS_SUCCESS);
    ASSERT_EQ(store->CreateKey(kDriverKeyPath, /*create_ancestors=*/true), STATUS_SUCCESS);
    for (int i = 0; i < registry_test::kJournaledValueCount; ++i) {
      ASSERT_EQ(store->SetValue(kDriverKeyPath, registry_test::JournaledValueName(i), REG_BINARY,
                                registry_test::OldPattern(i)),
                STATUS_SUCCESS);
    }
    // The child's open then has nothing to compact, so its first compaction is the explicit one.
    ASSERT_EQ(store->Statistics().journal_bytes, store->Statistics().live_bytes);
  }

  // Over the old values, `role` runs in a child that the crash hook stops at `crash`; the store
  // it left behind, opened again.
  void CrashAChildAndReopen(std::string_view role, const char* crash, std::shared_ptr<RegistryStore>* store) {
    ASSERT_NO_FATAL_FAILURE(WriteOldValues());
    const registry_test::ChildExit child =
        registry_test::RunChildRole(role, folder_.path(), {{ksim::kRegistryCrashEnvironmentVariable, crash}});
    ASSERT_TRUE(child.exited);
    ASSERT_EQ(child.status, ksim::kRegistryCrashExitCode) << "the child did not stop at the injected point";
    std::string error;
    ASSERT_EQ(RegistryStore::OpenInstance(folder_.path(), {}, store, &error), STATUS_SUCCESS) << error;
  }

  TemporaryFolder folder_;
};

TEST_P(RegistryCrashTest, EveryValueIsOldOrNewAndTheStoreStillOpensAndWrites) {
  const CrashCase& c = GetParam();
  std::shared_ptr<RegistryStore> store;
  ASSERT_NO_FATAL_FAILURE(CrashAChildAndReopen(registry_test::kRoleOverwriteThenCompact, c.crash, &store));
  for (int i = 0; i < registry_test::kJournaledValueCount; ++i) {
    SCOPED_TRACE("value " + std::to_string(i));
    RegistryValue value;
    ASSERT_EQ(store->GetValue(kDriverKeyPath, registry_test::JournaledValueName(i), &value), STATUS_SUCCESS);
    const bool is_new = value.data == registry_test::NewPattern(i);
    ASSERT_TRUE(is_new || value.data == registry_test::OldPattern(i)) << "torn value";
    EXPECT_EQ(is_new, i < c.values_now_new);
  }
  EXPECT_EQ(store->Statistics().torn_tail_bytes > 0, c.leaves_torn_tail);
  EXPECT_EQ(store->Statistics().damaged_spans, 0u);
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "registry.journal.new"));
  EXPECT_EQ(store->Statistics().journal_bytes, store->Statistics().live_bytes) << "torn tail left in place";

  const std::vector<std::uint8_t> after = {0xA5};
  ASSERT_EQ(store->SetValue(kDriverKeyPath, u"WrittenAfterTheCrash", REG_BINARY, after), STATUS_SUCCESS);
  store.reset();
  ASSERT_EQ(RegistryStore::OpenInstance(folder_.path(), {}, &store), STATUS_SUCCESS);
  RegistryValue value;
  ASSERT_EQ(store->GetValue(kDriverKeyPath, u"WrittenAfterTheCrash", &value), STATUS_SUCCESS);
  EXPECT_EQ(value.data, after);
}

// A save writes back every value; only the changed ones reach the journal, so a crash in the middle
// of a save can cost only the changes of that save, never a value saved before.
using RegistryResaveCrashTest = RegistryCrashTest;
TEST_F(RegistryResaveCrashTest, ACrashInTheSecondChangedValueKeepsEverythingSavedBefore) {
  // Values 0-3 are written unchanged, 4-7 changed: the second record is value 5's.
  std::shared_ptr<RegistryStore> store;
  ASSERT_NO_FATAL_FAILURE(CrashAChildAndReopen(registry_test::kRoleResaveHalfChanged, "mid-record:2", &store));
  for (int i = 0; i < registry_test::kJournaledValueCount; ++i) {
    SCOPED_TRACE("value " + std::to_string(i));
    RegistryValue value;
    ASSERT_EQ(store->GetValue(kDriverKeyPath, registry_test::JournaledValueName(i), &value), STATUS_SUCCESS);
    EXPECT_EQ(value.data, i == 4 ? registry_test::NewPattern(i) : registry_test::OldPattern(i));
  }
  EXPECT_GT(store->Statistics().torn_tail_bytes, 0u);
}

// The child overwrites the values in order with one record each (records 1 to 8), then compacts.
INSTANTIATE_TEST_SUITE_P(
    InjectedCrashes, RegistryCrashTest,
    ::testing::Values(CrashCase{"mid-record:1", 0, true, "InTheFirstRecord"},
                      CrashCase{"mid-record:5", 4, true, "InTheFifthRecord"},
                      CrashCase{"after-record:5", 5, false, "AfterTheFifthRecord"},
                      CrashCase{"mid-record:8", 7, true, "InTheLastRecord"},
                      CrashCase{"after-record:8", 8, false, "AfterTheLastRecord"},
                      CrashCase{"mid-compaction:1", 8, false, "InTheMiddleOfCompaction"},
                      CrashCase{"before-rename:1", 8, false, "BeforeCompactionRenames"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
