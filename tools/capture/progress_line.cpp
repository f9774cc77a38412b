/*
 * Formats one progress text per call. On a terminal it rewrites that text in place, cut to the
 * terminal's width; otherwise it prints a plain line only when a new whole second begins. Finish
 * ends an in-place line so later output starts on a line of its own.
 */
#include "tools/capture/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace capture {

namespace {

std::size_t TerminalWidth() {
  winsize size{};
  // Falls back to 80 columns when the size cannot be read or reports zero columns, so the width is
  // never 0.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string FormatProgress(double seconds, const std::vector<InputProgress>& inputs) {
  char text[128];
  std::snprintf(text, sizeof text, "%6.1f s", seconds);
  std::string line = text;
  for (const InputProgress& input : inputs) {
    // Each input appends a segment such as " | vch2 120 f 0 drop 512 kbit/s", where the leading
    // "v" marks the virtual camera.
    std::snprintf(text, sizeof text, " | %sch%d %llu f %llu drop %.0f kbit/s", input.virtual_camera ? "v" : "", input.input,
                  static_cast<unsigned long long>(input.frames), static_cast<unsigned long long>(input.dropped),
                  input.kbit_per_second);
    line += text;
  }
  return line;
}

ProgressLine::ProgressLine() : terminal_(isatty(STDOUT_FILENO) != 0) {}

void ProgressLine::Show(double seconds, const std::vector<InputProgress>& inputs) {
  std::string line = FormatProgress(seconds, inputs);
  if (terminal_) {
    std::size_t width = TerminalWidth();
    // Leaves the last column free so the cursor does not wrap onto a new line.
    if (line.size() >= width) line.resize(width - 1);
    // A carriage return, then an erase to the end of the line, so a shorter text leaves nothing of
    // the previous one behind.
    std::printf("\r\033[K%s", line.c_str());
    shown_ = true;
  } else {
    int whole = static_cast<int>(std::floor(seconds));
    // Calls within the same second print nothing; 3.2 s and 3.9 s both floor to 3.
    if (whole == last_whole_second_) return;
    last_whole_second_ = whole;
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

void ProgressLine::Finish() {
  if (terminal_ && shown_) std::printf("\n");
  shown_ = false;
  std::fflush(stdout);
}

}  // namespace capture
