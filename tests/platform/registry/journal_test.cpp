// The journal's bytes: what a reader makes of whole, cut and damaged records.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/registry/journal_format.h"
#include "platform/kernel/registry/journal_scan.h"

namespace {

using ksim::DecodedRecord;
using ksim::RecordFields;
using ksim::RecordKind;

// Seven bytes of data shared by both set-value records, so that every decoded set-value record is
// checked with non-empty data.
const std::vector<std::uint8_t> kData = {1, 2, 3, 4, 5, 6, 7};

// Five records in an order a replay could apply: create the key, set two values, delete one of
// them, then delete the key.
std::vector<RecordFields> SampleRecords() {
  return {
      {.kind = RecordKind::kCreateKey, .key = u"\\REGISTRY\\MACHINE\\A"},
      {.kind = RecordKind::kSetValue, .key = u"\\REGISTRY\\MACHINE\\A", .name = u"First", .type = 3, .data = kData},
      {.kind = RecordKind::kSetValue, .key = u"\\REGISTRY\\MACHINE\\A", .name = u"Second", .type = 4, .data = kData},
      {.kind = RecordKind::kDeleteValue, .key = u"\\REGISTRY\\MACHINE\\A", .name = u"First"},
      {.kind = RecordKind::kDeleteKey, .key = u"\\REGISTRY\\MACHINE\\A"},
  };
}

// Each record's start offset is pushed before that record is appended, so starts[i] is the first
// byte of record i. The tests use these offsets to pick cut points and to size the damaged span.
std::vector<std::uint8_t> Encode(const std::vector<RecordFields>& records, std::vector<std::size_t>* starts = nullptr) {
  std::vector<std::uint8_t> bytes;
  for (const RecordFields& record : records) {
    if (starts) starts->push_back(bytes.size());
    ksim::AppendRecord(record, &bytes);
  }
  return bytes;
}

// Records are collected in the order the scan's callback delivers them, so indexes line up with
// the encoded order.
std::vector<DecodedRecord> Scan(const std::vector<std::uint8_t>& bytes, ksim::JournalScanResult* result) {
  std::vector<DecodedRecord> replayed;
  *result = ksim::ScanJournal(bytes, [&](const DecodedRecord& record) { replayed.push_back(record); });
  return replayed;
}

void ExpectSame(const RecordFields& expected, const DecodedRecord& actual) {
  EXPECT_EQ(expected.kind, actual.kind);
  EXPECT_EQ(expected.key, actual.key);
  EXPECT_EQ(expected.name, actual.name);
  EXPECT_EQ(expected.type, actual.type);
  // The expected data is copied into a vector so that both sides compare byte by byte, whatever
  // type RecordFields keeps its data in.
  EXPECT_EQ(std::vector<std::uint8_t>(expected.data.begin(), expected.data.end()), actual.data);
}

TEST(JournalFormat, EveryKindOfRecordDecodesToWhatWasEncoded) {
  const std::vector<RecordFields> records = SampleRecords();
  ksim::JournalScanResult result;
  const std::vector<DecodedRecord> replayed = Scan(Encode(records), &result);
  ASSERT_EQ(replayed.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) ExpectSame(records[i], replayed[i]);
  EXPECT_EQ(result.torn_tail_bytes, 0u);
  EXPECT_EQ(result.damaged_spans, 0u);
}

// Every prefix of the last record is what a crash in the middle of its write leaves.
TEST(JournalFormat, ATornLastRecordIsDroppedAndEverythingBeforeItReplays) {
  const std::vector<RecordFields> records = SampleRecords();
  std::vector<std::size_t> starts;
  const std::vector<std::uint8_t> whole = Encode(records, &starts);
  // The cuts run from the first byte of the last record (none of it written) up to one byte short
  // of the whole journal. For example, a cut three bytes into the last record should give
  // torn_tail_bytes 3, while intact_end stays at that record's start.
  for (std::size_t cut = starts.back(); cut < whole.size(); ++cut) {
    SCOPED_TRACE("journal cut at byte " + std::to_string(cut));
    ksim::JournalScanResult result;
    const std::vector<DecodedRecord> replayed =
        Scan(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)), &result);
    EXPECT_EQ(replayed.size(), records.size() - 1);
    EXPECT_EQ(result.torn_tail_bytes, cut - starts.back());
    EXPECT_EQ(result.intact_end, starts.back());
    EXPECT_EQ(result.damaged_spans, 0u);
  }
}

// The checksum must cover every byte, the length included, or a flip could change a value silently.
TEST(JournalFormat, AnyFlippedByteMakesARecordFailToDecode) {
  std::vector<std::uint8_t> bytes = Encode({SampleRecords()[1]});
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    // 0x01 and 0x80 flip the lowest and the highest bit of each byte in turn.
    for (std::uint8_t flip : {0x01, 0x80}) {
      std::vector<std::uint8_t> damaged = bytes;
      damaged[at] ^= flip;
      DecodedRecord record;
      // A zero result is expected wherever the flip lands, including in the bytes that hold the
      // record's own length.
      EXPECT_EQ(ksim::DecodeRecord(damaged, &record), 0u) << "byte " << at << " flipped by " << int{flip};
    }
  }
}

TEST(JournalFormat, DamageInTheMiddleCostsOnlyTheDamagedRecord) {
  const std::vector<RecordFields> records = SampleRecords();
  std::vector<std::size_t> starts;
  std::vector<std::uint8_t> bytes = Encode(records, &starts);
  const std::size_t damaged_record = 2;
  // Changes one byte 30 bytes into record 2, which lies inside that record because its key alone
  // takes 38 bytes. The scan must pick up again at record 3, so the damaged span is exactly record
  // 2's length.
  bytes[starts[damaged_record] + 30] ^= 0x5A;

  ksim::JournalScanResult result;
  const std::vector<DecodedRecord> replayed = Scan(bytes, &result);
  ASSERT_EQ(replayed.size(), records.size() - 1);
  // i walks the expected records and r walks the replayed ones, and r skips nothing, so record 3
  // is compared against replayed[2].
  for (std::size_t i = 0, r = 0; i < records.size(); ++i) {
    if (i != damaged_record) ExpectSame(records[i], replayed[r++]);
  }
  EXPECT_EQ(result.damaged_spans, 1u);
  EXPECT_EQ(result.damaged_bytes, starts[damaged_record + 1] - starts[damaged_record]);
  EXPECT_EQ(result.torn_tail_bytes, 0u);
}

TEST(JournalFormat, AHeaderIsRecognisedAndAnythingElseIsNot) {
  std::vector<std::uint8_t> header;
  ksim::AppendJournalHeader(&header);
  EXPECT_TRUE(ksim::IsJournalHeader(header));
  std::vector<std::uint8_t> other = header;
  other[0] ^= 1;
  EXPECT_FALSE(ksim::IsJournalHeader(other));
  // A header that is one byte short must also be rejected, not only a header with a wrong byte.
  EXPECT_FALSE(ksim::IsJournalHeader(std::vector<std::uint8_t>(header.begin(), header.end() - 1)));
}

}  // namespace
