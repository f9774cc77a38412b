// The capture job: on every input of the default card, the preview, the main and the secondary
// H.264 stream and the audio, each written to its file, with progress while it runs and a summary
// (printed and as summary.json) at the end.
#pragma once

#include <filesystem>
#include <string>

#include "sim/machine.h"

namespace capture {

struct JobOptions {
  double seconds = 10.0;
  std::filesystem::path out = "capture-out";
  bool preview = true;
  bool main_stream = true;
  bool sub_stream = true;
  bool audio = true;
  unsigned audio_rate = 16000;  // 16000 or 8000
};

// Returns 0 when every stream delivered, 1 otherwise.
int RunCaptureJob(sim::Machine& machine, const JobOptions& options);

}  // namespace capture
