// The end of a capture: a table on the terminal and summary.json for programs. Per stream:
// counts, drops, rate, bit rate (overall and per second), presentation-time span and delivery
// latency; per input: the audio/video offset at start and end, and the delivery latency.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/capture/capture_streams.h"

namespace capture {

void PrintSummary(const std::vector<std::unique_ptr<CaptureStream>>& streams);

// Writes the file under a temporary name first; an empty result means success, else the reason.
std::string WriteSummary(const std::filesystem::path& path, double machine_seconds,
                         const std::vector<std::unique_ptr<InputCapture>>& inputs,
                         const std::vector<std::unique_ptr<CaptureStream>>& streams);

}  // namespace capture
