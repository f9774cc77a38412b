// Progress while capturing: on a terminal one line that updates in place (cut to the terminal's
// width), otherwise a plain line per second of machine time, for logs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

struct InputProgress {
  int input = 0;
  bool virtual_camera = false;  // the input's virtual camera
  std::uint64_t frames = 0;
  std::uint64_t dropped = 0;
  double kbit_per_second = 0;
};

class ProgressLine {
 public:
  ProgressLine();
  void Show(double seconds, const std::vector<InputProgress>& inputs);
  // Ends the in-place line so later output starts on a line of its own.
  void Finish();

 private:
  bool terminal_;
  int last_whole_second_ = -1;
  bool shown_ = false;
};

std::string FormatProgress(double seconds, const std::vector<InputProgress>& inputs);

}  // namespace capture
