/*
 * Replays a journal's records in order through a callback. Damaged stretches are skipped by
 * searching byte by byte for the next intact record. The result reports how much was applied, how
 * much was skipped and how much was left as a torn tail.
 */
#include "platform/kernel/registry/journal_scan.h"

namespace ksim {

namespace {

struct RecordAt {
  std::size_t offset = 0;
  std::size_t size = 0;  // 0: none found
};

// The next intact record at or after `from`, decoded into `record`.
RecordAt FindNextIntactRecord(std::span<const std::uint8_t> records, std::size_t from, DecodedRecord* record) {
  for (std::size_t at = from; at + kRecordOverheadBytes <= records.size(); ++at) {
    if (const std::size_t size = DecodeRecord(records.subspan(at), record); size != 0) return {at, size};
  }
  return {};
}

}  // namespace

JournalScanResult ScanJournal(std::span<const std::uint8_t> records,
                              const std::function<void(const DecodedRecord&)>& apply) {
  JournalScanResult result;
  DecodedRecord record;
  std::size_t at = 0;
  while (at < records.size()) {
    std::size_t size = DecodeRecord(records.subspan(at), &record);
    if (size == 0) {
      const RecordAt next = FindNextIntactRecord(records, at + 1, &record);
      if (next.size == 0) {
        // No intact record follows, so everything from here on is the torn tail. intact_end stays
        // at the end of the last applied record.
        result.torn_tail_bytes = records.size() - at;
        break;
      }
      ++result.damaged_spans;
      // For example, a bad record at offset 36 with the next intact one at 50 counts as one
      // damaged span of 14 bytes, and scanning resumes at 50.
      result.damaged_bytes += next.offset - at;
      at = next.offset;
      size = next.size;
    }
    apply(record);
    ++result.records;
    at += size;
    result.intact_end = at;
  }
  return result;
}

}  // namespace ksim
