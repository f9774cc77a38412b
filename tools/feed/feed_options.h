// The feeder's command line, parsed and checked in full before anything starts.
#pragma once

#include <string>

#include "tools/feed/feeder.h"

namespace feed {

struct FeedToolOptions {
  FeedSettings feed;
  std::string machine;         // socket of a machine service; empty: CAPDRV_MACHINE, else a machine of our own
  bool virtual_clock = false;  // --rate max: as fast as the CPU allows (a machine of our own only)
  double rate = 1.0;           // paced clock of our own machine
  bool help = false;
};

// Fills `options`; an empty result means success, else the one line to show.
std::string ParseFeedOptions(int argc, const char* const* argv, FeedToolOptions& options);
const char* FeedUsage();

}  // namespace feed
