#include "platform/kernel/registry/journal_scan.h"

namespace ksim {

namespace {

// The offset of the next intact record at or after `from`, or the end when there is none.
std::size_t FindNextIntactRecord(std::span<const std::uint8_t> records, std::size_t from, DecodedRecord* record) {
  for (std::size_t at = from; at + kRecordOverheadBytes <= records.size(); ++at) {
    if (DecodeRecord(records.subspan(at), record) != 0) return at;
  }
  return records.size();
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
      const std::size_t next = FindNextIntactRecord(records, at + 1, &record);
      if (next == records.size()) {
        result.torn_tail_bytes = records.size() - at;
        break;
      }
      ++result.damaged_spans;
      result.damaged_bytes += next - at;
      at = next;
      size = DecodeRecord(records.subspan(at), &record);
    }
    apply(record);
    ++result.records;
    at += size;
    result.intact_end = at;
  }
  return result;
}

}  // namespace ksim
