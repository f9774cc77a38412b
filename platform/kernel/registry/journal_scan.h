// Reading a journal back: every intact record in order, with damage stepped over.
//
// A record that does not check out is either the torn tail of a write that never finished (nothing
// intact follows it) or damage in the middle (an intact record follows further on). Damage is
// stepped over by looking for the next offset where a whole record checks out, so one bad byte
// costs only the record it sits in: the records after it still replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/kernel/registry/journal_format.h"

namespace ksim {

struct JournalScanResult {
  std::uint64_t records = 0;
  std::uint64_t damaged_spans = 0;    // stretches of bad bytes with intact records after them
  std::uint64_t damaged_bytes = 0;
  std::uint64_t torn_tail_bytes = 0;  // bad bytes after the last intact record
  std::uint64_t intact_end = 0;       // offset just past the last intact record
};

// `records` is the journal after its header.
JournalScanResult ScanJournal(std::span<const std::uint8_t> records,
                              const std::function<void(const DecodedRecord&)>& apply);

}  // namespace ksim
