// Audio losses as the capture tool counts them: only a packet the driver marks as following a
// break counts, by its time step; late packets, stamped late, are jitter.
#include "tools/capture/stream_stats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr LONGLONG kPacket = 320'000;  // 32 ms

struct Packet {
  LONGLONG time;
  bool marked_break = false;
};

std::uint64_t GapsOf(const std::vector<Packet>& packets) {
  capture::StreamStats stats;
  stats.SetNominalInterval(kPacket);
  for (const Packet& packet : packets) {
    KSSTREAM_HEADER header{};
    header.DataUsed = 1024;
    header.OptionsFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
    if (packet.marked_break) header.OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
    header.PresentationTime.Time = packet.time;
    stats.Count(capture::Delivery{&header, nullptr, nullptr});
  }
  return stats.gaps();
}

TEST(StreamStatsTest, AudioGapsCountOnlyWhereTheDriverMarksABreak) {
  struct Case {
    std::string name;
    std::vector<Packet> packets;
    std::uint64_t gaps;
  };
  const std::vector<Case> cases = {
      {"steady", {{0}, {kPacket}, {2 * kPacket}, {3 * kPacket}}, 0},
      // Handled late at the start of a run: a 50 ms step, then the next ones 3 ms apart.
      {"late packets, no break", {{0}, {kPacket}, {kPacket + 500'000}, {kPacket + 530'000}, {kPacket + 560'000}}, 0},
      {"the run's first packet marked", {{0, true}, {kPacket}}, 0},
      {"two lost", {{0}, {kPacket}, {4 * kPacket, true}}, 2},
      {"a marked break stamped close", {{0}, {kPacket}, {kPacket + 350'000, true}}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(GapsOf(c.packets), c.gaps) << c.name;
}

}  // namespace
