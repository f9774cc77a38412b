/*
 * Turns the capture tool's arguments into a ToolOptions, or refuses them with one line of text.
 * ParseToolOptions reads the arguments once, parsing each value with the strict number readers
 * here. It then runs Check, because rules such as --virtual needing --machine depend on several
 * options given in any order. CheckInputs and InputCount are public so that inputs can be checked
 * again once a machine service's real input count is known. CheckOutputFolder is separate because
 * it is the only step that touches the disk.
 */
#include "tools/capture/tool_options.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <utility>

namespace capture {

namespace {

// A whole decimal number and nothing else.
std::optional<long long> WholeNumber(const std::string& text) {
  // from_chars skips no spaces and takes no '+' or base prefix, so " 3", "+3" and "0x3" are
  // refused; stop must reach the end, so "3a" fails, and a number beyond long long sets the error.
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}

// A finite decimal number and nothing else ("nan", "inf" and "10s" are refused).
std::optional<double> FiniteNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* stop = nullptr;
  // strtod alone would take hexadecimal such as "0x10"; the letter scan below lets only an
  // exponent through, so "1e3" passes while "0x10" and "10s" are refused.
  double value = std::strtod(text.c_str(), &stop);
  if (stop != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  for (char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E') return std::nullopt;
  }
  return value;
}

// Splits at commas and reads each piece as a whole number from 0 to 1000, e.g. "0,2" gives {0, 2}.
// The loop runs while start <= size, so an empty last piece is read too, which makes "", "0," and
// "0,,2" fail.
std::optional<std::vector<int>> NumberList(const std::string& text) {
  std::vector<int> values;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::optional<long long> value = WholeNumber(text.substr(start, comma - start));
    if (!value || *value < 0 || *value > 1000) return std::nullopt;
    values.push_back(static_cast<int>(*value));
    start = comma + 1;
  }
  return values;
}

// One of the picture sizes the virtual camera delivers.
bool PictureSize(const std::string& text, int* width, int* height) {
  // Only these four exact texts match, so "704X480" or "0704x480" is refused and width and height
  // stay untouched.
  for (auto [w, h] : {std::pair{704, 480}, std::pair{704, 576}, std::pair{352, 240}, std::pair{352, 288}}) {
    if (text == std::to_string(w) + "x" + std::to_string(h)) {
      *width = w;
      *height = h;
      return true;
    }
  }
  return false;
}

// Rules that need several options at once, run only after the whole command line is read.
std::string Check(const ToolOptions& options) {
  if (options.inputs) {
    // A machine service's inputs are known once it is reached; then only repeats are caught here.
    const int count = options.machine.empty() ? InputCount(options) : std::numeric_limits<int>::max();
    std::string problem = CheckInputs(*options.inputs, count);
    if (!problem.empty()) return problem;
  }
  // --list captures nothing, so neither this rule nor the next one applies to it.
  if (options.virtual_cameras && options.machine.empty() && !options.list_only) {
    return "--virtual captures what a feeder pushes into a machine service: it needs --machine";
  }
  if (!options.preview && !options.h264 && !options.audio && !options.list_only) {
    return "nothing to capture: --no-preview, --no-h264 and --no-audio together leave no stream";
  }
  return "";
}

}  // namespace

// Stops at the first fault in list order; count is the number of inputs, so input 12 among 12 is
// refused with "its inputs are 0-11".
std::string CheckInputs(const std::vector<int>& inputs, int count) {
  std::set<int> seen;
  for (int input : inputs) {
    if (input >= count) {
      return "--inputs: the machine has no input " + std::to_string(input) + " (its inputs are 0-" +
             std::to_string(count - 1) + ")";
    }
    if (!seen.insert(input).second) return "--inputs: input " + std::to_string(input) + " is named twice";
  }
  return "";
}

const char* ToolUsage() {
  return "usage: capture [--seconds S] [--rate R|max] [--out DIR] [--cards 4,8] [--inputs 0,2]\n"
         "               [--audio-rate 16000|8000] [--preview-frames N] [--raw]\n"
         "               [--no-preview] [--no-h264] [--no-audio] [--list] [--help]\n"
         "       capture --machine SOCKET [options but --cards and --rate] [--virtual [--virtual-size WxH]]\n"
         "               (captures from a machine service: its cards, its clock; --virtual also\n"
         "                the virtual camera of each chosen input: YV12 at WxH, default 704x480,\n"
         "                and its sound as fed, 48000 Hz stereo)\n";
}

int InputCount(const ToolOptions& options) {
  int count = 0;
  // Each entry is one card's input count, so {4, 8} gives 12.
  for (int inputs : options.cards) count += inputs;
  return count;
}

// A later option of the same name overwrites an earlier one; the first bad argument ends the parse
// with its message.
std::string ParseToolOptions(int argc, const char* const* argv, ToolOptions& options) {
  bool own_machine_asked = false;  // --cards or --rate: they describe a machine the tool boots
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as this option's value and moves i past it, so a value is never read
    // as an option; false when the option is last.
    auto value_of = [&](std::string& value) {
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    std::string value;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--list") {
      options.list_only = true;
    } else if (arg == "--machine") {
      if (!value_of(options.machine) || options.machine.empty()) return "--machine needs the service's socket path";
    } else if (arg == "--virtual") {
      options.virtual_cameras = true;
    } else if (arg == "--virtual-size") {
      if (!value_of(value)) return arg + " needs a value";
      if (!PictureSize(value, &options.virtual_width, &options.virtual_height)) {
        return "--virtual-size: '" + value + "' is not 704x480, 704x576, 352x240 or 352x288";
      }
    } else if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--no-preview") {
      options.preview = false;
    } else if (arg == "--no-h264") {
      options.h264 = false;
    } else if (arg == "--no-audio") {
      options.audio = false;
    } else if (arg == "--seconds" || arg == "--rate" || arg == "--out" || arg == "--audio-rate" ||
               arg == "--preview-frames" || arg == "--inputs" || arg == "--cards") {
      if (!value_of(value)) return arg + " needs a value";
      // Kept across the loop because --machine may come after --cards or --rate.
      own_machine_asked = own_machine_asked || arg == "--rate" || arg == "--cards";
      if (arg == "--seconds") {
        std::optional<double> seconds = FiniteNumber(value);
        if (!seconds || *seconds <= 0 || *seconds > kMaxSeconds) {
          return "--seconds: '" + value + "' is not a duration between 0 and 86400 seconds";
        }
        options.seconds = *seconds;
      } else if (arg == "--rate") {
        // "max" selects the virtual clock and keeps the old rate; a number selects the paced clock
        // at that rate.
        options.virtual_clock = value == "max";
        if (!options.virtual_clock) {
          std::optional<double> rate = FiniteNumber(value);
          if (!rate || *rate <= 0 || *rate > 1000) return "--rate: '" + value + "' is not 'max' or a rate in (0, 1000]";
          options.rate = *rate;
        }
      } else if (arg == "--out") {
        if (value.empty()) return "--out needs a folder";
        options.out = value;
      } else if (arg == "--audio-rate") {
        std::optional<long long> rate = WholeNumber(value);
        if (!rate || (*rate != 8000 && *rate != 16000)) return "--audio-rate: '" + value + "' is not 16000 or 8000";
        options.audio_rate = static_cast<unsigned>(*rate);
      } else if (arg == "--preview-frames") {
        std::optional<long long> frames = WholeNumber(value);
        if (!frames || *frames < 1 || *frames > kMaxPreviewFrames) {
          return "--preview-frames: '" + value + "' is not a count between 1 and " + std::to_string(kMaxPreviewFrames);
        }
        options.preview_frames = static_cast<unsigned>(*frames);
      } else if (arg == "--inputs") {
        std::optional<std::vector<int>> inputs = NumberList(value);
        if (!inputs) return "--inputs: '" + value + "' is not a list of input numbers such as 0,2";
        options.inputs = *inputs;
      } else {
        // The remaining option is --cards: one to four cards of 4 or 8 inputs each; value_or lets
        // the loop run even when the list did not parse.
        std::optional<std::vector<int>> cards = NumberList(value);
        bool known = cards && !cards->empty() && cards->size() <= 4;
        for (int inputs : cards.value_or(std::vector<int>{})) known = known && (inputs == 4 || inputs == 8);
        if (!known) return "--cards: '" + value + "' is not a list of up to four cards of 4 or 8 inputs, such as 4,8";
        options.cards = *cards;
      }
    } else {
      return "unknown option '" + arg + "'";
    }
  }
  // --help skips every combination check, so usage can be shown even for a contradictory command
  // line.
  if (options.help) return "";
  if (own_machine_asked && !options.machine.empty()) {
    return "--cards and --rate describe a machine of the tool's own; a machine service has its own cards and clock";
  }
  return Check(options);
}

std::string CheckOutputFolder(const std::filesystem::path& folder) {
  std::error_code error;
  bool existed = std::filesystem::exists(folder, error);
  if (existed && !std::filesystem::is_directory(folder, error)) return folder.string() + " is not a folder";
  // create_directories runs only when the folder is missing; the comma expression then tests its
  // error.
  if (!existed && (std::filesystem::create_directories(folder, error), error)) {
    return "cannot create " + folder.string() + ": " + error.message();
  }
  // The process id in the probe's name keeps two runs on one folder from sharing a probe.
  std::filesystem::path probe = folder / (".capture-probe-" + std::to_string(getpid()));
  // The stream tests true only when the file opened and the text was written.
  bool writable = static_cast<bool>(std::ofstream(probe) << "probe");
  std::filesystem::remove(probe, error);
  if (!writable) {
    // A folder this check created is removed again, so a failed check leaves no new folder.
    if (!existed) std::filesystem::remove(folder, error);
    return "cannot write to " + folder.string();
  }
  return "";
}

}  // namespace capture
