// The capture job: on every chosen input, the preview, the main and the secondary H.264 stream
// and the audio, written as one Matroska file and one Y4M file per input, with a contact sheet
// of all inputs, progress while it runs and a summary (printed and as summary.json) at the end.
#pragma once

#include <atomic>

#include "tools/common/machine_clock.h"
#include "tools/capture/tool_options.h"

namespace capture {

// The machine (in this process or a service's) is already running. Returns 0 when every stream delivered and every file was written, 1 otherwise. Setting
// `stop_early` ends the capture before its time and still finishes the files.
int RunCaptureJob(tools::MachineClock& time, const ToolOptions& options, const std::atomic<bool>& stop_early);

}  // namespace capture
