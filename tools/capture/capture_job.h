// The capture job: every input's preview stream of the default card, written to files, with
// progress while it runs and a summary (printed and as summary.json) at the end.
#pragma once

#include <filesystem>
#include <string>

#include "sim/machine.h"

namespace capture {

struct JobOptions {
  double seconds = 10.0;
  std::filesystem::path out = "capture-out";
};

// Returns 0 when every stream delivered pictures, 1 otherwise.
int RunCaptureJob(sim::Machine& machine, const JobOptions& options);

}  // namespace capture
