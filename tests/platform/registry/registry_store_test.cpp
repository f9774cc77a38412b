// The persistent store: what survives a reopen, compaction, damage and concurrent writers.
#include <gtest/gtest.h>

#include <thread>

#include "platform/kernel/registry/journal_format.h"
#include "platform/kernel/registry/registry.h"
#include "platform/kernel/registry/registry_store.h"
#include "tests/platform/registry/registry_test_support.h"

namespace {

using ksim::RegistryStore;
using ksim::RegistryStoreOptions;
using ksim::RegistryValue;
using registry_test::BytesOf;
using registry_test::TemporaryFolder;

// The service key most tests work under; tests that need its ancestors pass create_ancestors so
// the missing ones are made on the way down.
constexpr std::u16string_view kKey = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\capdrv";

// Appends the decimal digits of number to prefix, widening each ASCII digit to one char16_t, so
// Numbered(u"Setting", 42) gives u"Setting42".
std::u16string Numbered(std::u16string_view prefix, int number) {
  std::u16string name(prefix);
  for (char c : std::to_string(number)) name.push_back(static_cast<char16_t>(c));
  return name;
}

// One temporary folder serves the whole test, and store_ is the only store open on it, so every
// Reopen reads back exactly what earlier writes left on disk.
class RegistryStoreTest : public ::testing::Test {
 protected:
  // Releases the current store before opening, because a second store on the same folder is
  // refused with STATUS_ACCESS_DENIED; a failed open is reported with the error text but does not
  // stop the test.
  std::shared_ptr<RegistryStore> Reopen(const RegistryStoreOptions& options = {}) {
    store_.reset();
    std::string error;
    EXPECT_EQ(RegistryStore::OpenInstance(folder_.path(), options, &store_, &error), STATUS_SUCCESS) << error;
    return store_;
  }

  // Returns the value's bytes, failing the test and returning empty data when the value is
  // missing; the message gives only the name's length because a UTF-16 string is not streamed into
  // it.
  std::vector<std::uint8_t> Data(std::u16string_view key, std::u16string_view name) {
    RegistryValue value;
    EXPECT_EQ(store_->GetValue(key, name, &value), STATUS_SUCCESS) << "no value at " << name.size() << "-char name";
    return value.data;
  }

  TemporaryFolder folder_;
  std::shared_ptr<RegistryStore> store_;
};

// A driver's save writes back every setting (some 1,800 values); the journal grows by the changed
// ones only, and the store reloads exactly what was saved.
TEST_F(RegistryStoreTest, ASaveOfMostlyUnchangedValuesJournalsOnlyTheChangesAndReloadsIdentically) {
  constexpr int kValues = 1800;
  Reopen();
  ASSERT_EQ(store_->CreateKey(kKey, /*create_ancestors=*/true), STATUS_SUCCESS);
  // An ASSERT inside the lambda returns only from the lambda, so a failed SetValue ends that save
  // while the test body goes on.
  auto save = [&](int changed_every, std::uint32_t generation) {
    for (int i = 0; i < kValues; ++i) {
      // With changed_every 100 and generation 2, i = 100 stores 200100 and i = 101 stores 101;
      // with changed_every 1801 only i = 0 matches, storing generation * 100000.
      const std::uint32_t data = i % changed_every == 0 ? generation * 100000 + i : i;
      ASSERT_EQ(store_->SetValue(kKey, Numbered(u"Setting", i), REG_DWORD, BytesOf(data)), STATUS_SUCCESS);
    }
  };
  save(kValues + 1, 1);  // only value 0 differs from the unchanged pattern
  // Snapshot taken after the first save, so later growth can be measured against it.
  const std::uint64_t after_first = store_->Statistics().journal_bytes;
  save(kValues + 1, 1);  // the same save again
  // Holds only if the store skips a SetValue whose type and bytes equal what it already has.
  EXPECT_EQ(store_->Statistics().journal_bytes, after_first) << "an unchanged save wrote to the journal";
  // Values 0, 100, …, 1700 change, 18 in all; for example Setting100 becomes 200100 and Setting0
  // becomes 200000.
  save(100, 2);  // every hundredth value changed
  const std::uint64_t grown = store_->Statistics().journal_bytes - after_first;
  EXPECT_GT(grown, 0u);
  // A changed type is a change, even with the same bytes.
  ASSERT_EQ(store_->SetValue(kKey, Numbered(u"Setting", 1), REG_BINARY, BytesOf(std::uint32_t{1})), STATUS_SUCCESS);

  // The expected results come from the live store itself, so the loop after the reopen checks
  // replay of the journal rather than the test's own formula.
  std::vector<RegistryValue> saved(kValues);
  for (int i = 0; i < kValues; ++i) ASSERT_EQ(store_->GetValue(kKey, Numbered(u"Setting", i), &saved[i]), STATUS_SUCCESS);
  Reopen();
  for (int i = 0; i < kValues; ++i) {
    RegistryValue value;
    ASSERT_EQ(store_->GetValue(kKey, Numbered(u"Setting", i), &value), STATUS_SUCCESS);
    EXPECT_EQ(value.type, saved[i].type) << i;
    EXPECT_EQ(value.data, saved[i].data) << i;
  }
  // Confirms the REG_BINARY write with unchanged bytes was kept as a real change rather than
  // skipped.
  EXPECT_EQ(saved[1].type, static_cast<ULONG>(REG_BINARY));
}

TEST_F(RegistryStoreTest, KeysAndValuesSurviveReopenAndKeepTheCaseTheyWereCreatedWith) {
  Reopen();
  ASSERT_EQ(store_->CreateKey(kKey, /*create_ancestors=*/true), STATUS_SUCCESS);
  ASSERT_EQ(store_->CreateKey(u"\\Registry\\Machine\\Software\\EmptyKey", false), STATUS_SUCCESS);
  ASSERT_EQ(store_->SetValue(kKey, u"MixedCaseName", REG_DWORD, BytesOf(std::uint32_t{1})), STATUS_SUCCESS);
  // Value names match without regard to case, so this overwrites MixedCaseName's data while the
  // stored name keeps its first spelling.
  ASSERT_EQ(store_->SetValue(kKey, u"MIXEDCASENAME", REG_DWORD, BytesOf(std::uint32_t{2})), STATUS_SUCCESS);

  Reopen();
  RegistryValue value;
  // Both the key path and the value name are looked up in a different case from the one used to
  // create them.
  ASSERT_EQ(store_->GetValue(u"\\REGISTRY\\MACHINE\\SYSTEM\\CURRENTCONTROLSET\\SERVICES\\CAPDRV", u"mixedcasename",
                             &value),
            STATUS_SUCCESS);
  EXPECT_EQ(value.name, u"MixedCaseName");
  EXPECT_EQ(value.data, BytesOf(std::uint32_t{2}));
  const std::vector<RegistryValue> values = store_->Values(kKey);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, u"MixedCaseName");
  std::u16string display;
  ASSERT_EQ(store_->KeyDisplayPath(u"\\registry\\machine\\system\\currentcontrolset", &display), STATUS_SUCCESS);
  // The first three parts come back in capitals while CurrentControlSet keeps kKey's spelling, so
  // each key shows the case of whatever created it.
  EXPECT_EQ(display, u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet");
  EXPECT_TRUE(store_->KeyExists(u"\\Registry\\Machine\\Software\\EmptyKey"));
  // A key with no values still survives a reopen and is listed under its parent.
  EXPECT_EQ(store_->SubkeyNames(u"\\Registry\\Machine\\Software"), std::vector<std::u16string>{u"EmptyKey"});
}

TEST_F(RegistryStoreTest, DeletedValuesAndKeysStayDeleted) {
  Reopen();
  // create_ancestors makes Parameters as well as Deep under kKey.
  ASSERT_EQ(store_->CreateKey(std::u16string(kKey) + u"\\Parameters\\Deep", true), STATUS_SUCCESS);
  ASSERT_EQ(store_->SetValue(kKey, u"Kept", REG_DWORD, BytesOf(std::uint32_t{1})), STATUS_SUCCESS);
  ASSERT_EQ(store_->SetValue(kKey, u"Dropped", REG_DWORD, BytesOf(std::uint32_t{2})), STATUS_SUCCESS);
  ASSERT_EQ(store_->SetValue(std::u16string(kKey) + u"\\Parameters", u"Inner", REG_DWORD, BytesOf(std::uint32_t{3})),
            STATUS_SUCCESS);
  // Deleting by a different case still finds the value.
  ASSERT_EQ(store_->DeleteValue(kKey, u"DROPPED"), STATUS_SUCCESS);
  // Deleting Parameters removes its subkey Deep as well, which the checks after the reopen
  // confirm.
  ASSERT_EQ(store_->DeleteKey(std::u16string(kKey) + u"\\parameters"), STATUS_SUCCESS);

  Reopen();
  RegistryValue value;
  EXPECT_EQ(store_->GetValue(kKey, u"Dropped", &value), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(Data(kKey, u"Kept"), BytesOf(std::uint32_t{1}));
  EXPECT_FALSE(store_->KeyExists(std::u16string(kKey) + u"\\Parameters"));
  EXPECT_FALSE(store_->KeyExists(std::u16string(kKey) + u"\\Parameters\\Deep"));
  EXPECT_TRUE(store_->SubkeyNames(kKey).empty());
  // The machine root cannot be deleted, and the store answers STATUS_ACCESS_DENIED.
  EXPECT_EQ(store_->DeleteKey(u"\\Registry\\Machine"), STATUS_ACCESS_DENIED);
}

// Lookups remember the keys they found by the spelling asked for; a deleted key must not be found
// by any spelling used before, and a key created again under it starts empty.
TEST_F(RegistryStoreTest, AKeyLookedUpUnderSeveralSpellingsIsGoneOnceItOrItsParentIsDeleted) {
  const std::u16string parent = std::u16string(kKey) + u"\\Parameters";
  // Three spellings of one key, so each lookup may be remembered under a different string.
  const std::u16string spellings[] = {parent + u"\\Deep", parent + u"\\DEEP", std::u16string(kKey) + u"\\parameters\\deep"};
  // Round one deletes the key itself and round two deletes its parent.
  const std::u16string deleted[] = {spellings[0], parent};
  for (const std::u16string& gone : deleted) {
    SCOPED_TRACE(std::string(gone.begin(), gone.end()));
    // Each round starts with a fresh store instance on the same folder; the previous round deleted
    // Parameters, so the round begins without it.
    Reopen();
    ASSERT_EQ(store_->CreateKey(spellings[0], true), STATUS_SUCCESS);
    for (const std::u16string& spelling : spellings) {
      // Writing through each spelling makes every spelling get looked up once before the deletion.
      ASSERT_EQ(store_->SetValue(spelling, u"Value", REG_DWORD, BytesOf(std::uint32_t{7})), STATUS_SUCCESS);
      ASSERT_TRUE(store_->KeyExists(spelling));
    }
    ASSERT_EQ(store_->DeleteKey(gone), STATUS_SUCCESS);
    for (const std::u16string& spelling : spellings) {
      EXPECT_FALSE(store_->KeyExists(spelling));
      // A write through any earlier spelling reports kStatusKeyDeleted rather than bringing the
      // key back.
      EXPECT_EQ(store_->SetValue(spelling, u"Value", REG_DWORD, BytesOf(std::uint32_t{8})), ksim::kStatusKeyDeleted);
    }
    ASSERT_EQ(store_->CreateKey(spellings[1], true), STATUS_SUCCESS);
    RegistryValue value;
    // The recreated key is looked up under yet another spelling and must hold none of the old
    // values.
    EXPECT_EQ(store_->GetValue(spellings[2], u"Value", &value), STATUS_OBJECT_NAME_NOT_FOUND);
    // Removes what the round made, so the next round starts from the same tree.
    ASSERT_EQ(store_->DeleteKey(parent), STATUS_SUCCESS);
  }
}

TEST_F(RegistryStoreTest, CompactionKeepsEveryLiveValueAndShrinksTheJournal) {
  // Asks for compaction with factor 2 and no slack; the test then expects more than one compaction
  // during its 1,000 writes and a journal at most twice the live bytes.
  Reopen({.compaction_factor = 2, .compaction_slack_bytes = 0});
  ASSERT_EQ(store_->CreateKey(kKey, true), STATUS_SUCCESS);
  constexpr int kValues = 50;
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kValues; ++i) {
      // Round 19 is the last, so after the loop ValueN holds 19000 + N, as checked after the
      // reopen.
      const std::uint32_t data = round * 1000 + i;
      ASSERT_EQ(store_->SetValue(kKey, Numbered(u"Value", i), REG_DWORD, BytesOf(data)), STATUS_SUCCESS);
    }
  }
  // The deletion comes after the last compaction-driving write, so it must survive on its own
  // record.
  ASSERT_EQ(store_->DeleteValue(kKey, u"Value0"), STATUS_SUCCESS);
  const ksim::RegistryStoreStatistics statistics = store_->Statistics();
  EXPECT_GT(statistics.compactions, 1u);
  EXPECT_LE(statistics.journal_bytes, 2 * statistics.live_bytes);

  Reopen();
  RegistryValue value;
  EXPECT_EQ(store_->GetValue(kKey, u"Value0", &value), STATUS_OBJECT_NAME_NOT_FOUND);
  for (int i = 1; i < kValues; ++i) {
    EXPECT_EQ(Data(kKey, Numbered(u"Value", i)), BytesOf(std::uint32_t((kRounds - 1) * 1000 + i)));
  }
  // Right after a reopen, the journal is expected to hold nothing but live data.
  EXPECT_EQ(store_->Statistics().journal_bytes, store_->Statistics().live_bytes);
}

// A damaged record in the middle loses only its own change; the records after it still count, and
// the damaged journal is kept for a person to look at.
TEST_F(RegistryStoreTest, ACorruptByteInTheMiddleLosesOnlyTheRecordItSitsIn) {
  Reopen();
  ASSERT_EQ(store_->CreateKey(kKey, true), STATUS_SUCCESS);
  ASSERT_EQ(store_->SetValue(kKey, u"Before", REG_DWORD, BytesOf(std::uint32_t{1})), STATUS_SUCCESS);
  ASSERT_EQ(store_->SetValue(kKey, u"Damaged", REG_DWORD, BytesOf(std::uint32_t{1})), STATUS_SUCCESS);
  // The journal size before the next write is the offset where that write's record begins.
  const std::uint64_t damaged_record_start = store_->Statistics().journal_bytes;
  ASSERT_EQ(store_->SetValue(kKey, u"Damaged", REG_DWORD, BytesOf(std::uint32_t{2})), STATUS_SUCCESS);
  ASSERT_EQ(store_->SetValue(kKey, u"After", REG_DWORD, BytesOf(std::uint32_t{3})), STATUS_SUCCESS);
  store_.reset();

  std::vector<std::uint8_t> journal = registry_test::ReadFileBytes(folder_.journal());
  // Flips one bit four bytes past the record overhead; the overhead size comes from
  // journal_format.h.
  journal[damaged_record_start + ksim::kRecordOverheadBytes + 4] ^= 0x20;  // inside the key path
  registry_test::WriteFileBytes(folder_.journal(), journal);

  Reopen();
  EXPECT_EQ(Data(kKey, u"Before"), BytesOf(std::uint32_t{1}));
  // The damaged record's change is lost, so the earlier record's value 1 stands.
  EXPECT_EQ(Data(kKey, u"Damaged"), BytesOf(std::uint32_t{1}));  // the old value
  EXPECT_EQ(Data(kKey, u"After"), BytesOf(std::uint32_t{3}));
  const ksim::RegistryStoreStatistics statistics = store_->Statistics();
  EXPECT_EQ(statistics.damaged_spans, 1u);
  ASSERT_FALSE(statistics.damaged_copy.empty());
  // The kept copy holds the journal exactly as it was damaged.
  EXPECT_EQ(registry_test::ReadFileBytes(statistics.damaged_copy), journal);

  Reopen();
  // The first open wrote a journal without the damaged span, so no damage is found on this open.
  EXPECT_EQ(store_->Statistics().damaged_spans, 0u) << "the open should have rewritten the journal clean";
  EXPECT_EQ(Data(kKey, u"After"), BytesOf(std::uint32_t{3}));
}

TEST_F(RegistryStoreTest, AFileThatIsNotAJournalIsRefusedAndLeftAlone) {
  // Eighteen bytes of plain text stand where the journal file is expected.
  const std::vector<std::uint8_t> foreign = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'o', 'u', 'r', 'n', 'a', 'l',
                                             '!', '!', '!', '!', '!'};
  registry_test::WriteFileBytes(folder_.journal(), foreign);
  std::shared_ptr<RegistryStore> store;
  std::string error;
  // Opening fails with kStatusRegistryCorrupt, leaves no store behind, and names the journal file
  // in the error.
  EXPECT_EQ(RegistryStore::OpenInstance(folder_.path(), {}, &store, &error), ksim::kStatusRegistryCorrupt);
  EXPECT_EQ(store, nullptr);
  EXPECT_NE(error.find("registry.journal"), std::string::npos) << error;
  // The refused file is left byte for byte as it was.
  EXPECT_EQ(registry_test::ReadFileBytes(folder_.journal()), foreign);
}

TEST_F(RegistryStoreTest, ASecondStoreOnTheSameFolderIsRefused) {
  Reopen();
  std::shared_ptr<RegistryStore> second;
  std::string error;
  EXPECT_EQ(RegistryStore::OpenInstance(folder_.path(), {}, &second, &error), STATUS_ACCESS_DENIED);
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  // The refusal leaves the first store fully usable.
  EXPECT_EQ(store_->CreateKey(kKey, true), STATUS_SUCCESS);
}

TEST_F(RegistryStoreTest, BadPathsAndMissingKeysGetClearStatuses) {
  Reopen();
  const std::vector<std::uint8_t> data = BytesOf(std::uint32_t{1});
  // A path without the leading backslash is invalid.
  EXPECT_EQ(store_->SetValue(u"Registry\\Machine", u"V", REG_DWORD, data), STATUS_OBJECT_NAME_INVALID);
  // An empty path part between two backslashes is invalid.
  EXPECT_EQ(store_->SetValue(u"\\Registry\\\\Machine", u"V", REG_DWORD, data), STATUS_OBJECT_NAME_INVALID);
  // A root other than Registry is invalid.
  EXPECT_EQ(store_->SetValue(u"\\Elsewhere\\Machine", u"V", REG_DWORD, data), STATUS_OBJECT_NAME_INVALID);
  // SetValue on a key that does not exist reports kStatusKeyDeleted, while CreateKey under a
  // missing parent without create_ancestors reports STATUS_OBJECT_NAME_NOT_FOUND.
  EXPECT_EQ(store_->SetValue(u"\\Registry\\Machine\\Missing", u"V", REG_DWORD, data), ksim::kStatusKeyDeleted);
  EXPECT_EQ(store_->CreateKey(u"\\Registry\\Machine\\Missing\\Child", false), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(store_->DeleteValue(u"\\Registry\\Machine", u"Missing"), STATUS_OBJECT_NAME_NOT_FOUND);
}

// Several driver threads save settings at once; every write must land whole.
TEST_F(RegistryStoreTest, ConcurrentWritersAllLand) {
  // Tight compaction settings, so compactions run while the threads are still writing.
  Reopen({.compaction_factor = 2, .compaction_slack_bytes = 0});
  ASSERT_EQ(store_->CreateKey(kKey, true), STATUS_SUCCESS);
  constexpr int kThreads = 4;
  constexpr int kWritesPerThread = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kWritesPerThread; ++i) {
        // Each thread cycles over its own 20 names, so no two threads write the same value and the
        // last write to each name is known.
        const std::u16string name = Numbered(Numbered(u"Thread", t) + u"Value", i % 20);
        EXPECT_EQ(store_->SetValue(kKey, name, REG_DWORD, BytesOf(std::uint32_t(i))), STATUS_SUCCESS);
        RegistryValue value;
        EXPECT_EQ(store_->GetValue(kKey, name, &value), STATUS_SUCCESS);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  Reopen();
  for (int t = 0; t < kThreads; ++t) {
    for (int v = 0; v < 20; ++v) {
      const std::u16string name = Numbered(Numbered(u"Thread", t) + u"Value", v);
      // The last i with i % 20 == v is 280 + v; for example Thread2Value3 must hold 283.
      const int last_write = kWritesPerThread - 20 + v;
      EXPECT_EQ(Data(kKey, name), BytesOf(std::uint32_t(last_write)));
    }
  }
}

}  // namespace
