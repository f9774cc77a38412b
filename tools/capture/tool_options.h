// The capture tool's command line: parsed and checked in full before anything is started, so a
// mistake costs one clear line and no half-done work.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace capture {

struct ToolOptions {
  double seconds = 10.0;               // machine time to capture
  bool virtual_clock = true;           // --rate max (the default)
  double rate = 1.0;                   // paced clock: machine seconds per real second
  std::filesystem::path out = "capture-out";
  std::vector<int> cards = {4};        // inputs per card, in plug order
  std::optional<std::vector<int>> inputs;  // machine-wide input numbers; all when absent
  unsigned audio_rate = 16000;         // 16000 or 8000
  unsigned preview_frames = 90;        // pictures kept in the Y4M: the last three seconds
  bool preview = true;
  bool h264 = true;
  bool audio = true;
  bool raw = false;                    // also the elementary streams and WAV files
  bool virtual_cameras = false;        // --virtual: also each chosen input's virtual camera
  int virtual_width = 704;             // the virtual camera's picture size (the feeder's)
  int virtual_height = 480;
  bool list_only = false;              // --list: filters and formats, nothing captured
  bool help = false;
  std::string machine;                 // socket of a machine service to capture from
};

// Longest capture the tool accepts; beyond it a typo is likelier than a wish.
inline constexpr double kMaxSeconds = 24 * 3600.0;
inline constexpr unsigned kMaxPreviewFrames = 100000;

// Fills `options` from the arguments; an empty result means success, else the one line to show.
std::string ParseToolOptions(int argc, const char* const* argv, ToolOptions& options);

// The number of inputs the machine will have (a machine of the tool's own).
int InputCount(const ToolOptions& options);

// Empty when every input exists among `count` and none is named twice, else the complaint.
std::string CheckInputs(const std::vector<int>& inputs, int count);

// Checks that the output folder can be created and written, leaving nothing behind in it; an
// empty result means it can, else the reason.
std::string CheckOutputFolder(const std::filesystem::path& folder);

const char* ToolUsage();

}  // namespace capture
