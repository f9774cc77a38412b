/*
 * Parses the feeder's arguments in one pass and returns the first problem as a single line,
 * leaving `options` partly filled in that case. Each value goes through strict number helpers that
 * refuse trailing text, out-of-range values and empty text. Options that clash with each other are
 * checked only after the loop, because they may come in any order.
 */
#include "tools/feed/feed_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace feed {

namespace {

// The upper bound for --seconds: one day.
constexpr double kMaxSeconds = 24 * 3600.0;

// from_chars takes no sign and no leading space, so "-1" and " 5" fail, and `stop != end` refuses
// "12x"; "120" with a limit of 99 parses but fails the limit test.
std::optional<unsigned> WholeNumber(const std::string& text, unsigned limit) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value > limit) return std::nullopt;
  return value;
}

// strtod also reads forms such as "1e3" and "inf", and the isfinite test removes infinities and
// NaN; zero and negative values fail, so "0.5" passes for --seconds but "0" does not.
std::optional<double> PositiveNumber(const std::string& text, double limit) {
  if (text.empty()) return std::nullopt;
  char* stop = nullptr;
  const double value = std::strtod(text.c_str(), &stop);
  if (stop != text.c_str() + text.size() || !std::isfinite(value) || value <= 0 || value > limit) return std::nullopt;
  return value;
}

// Splits at the first 'x'; both sides must be even and within 1-4096. "704x480" gives 704 and 480,
// while "705x480" and "704" fail. On failure the outputs are left untouched.
bool ParseSize(const std::string& text, unsigned* width, unsigned* height) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  std::optional<unsigned> w = WholeNumber(text.substr(0, x), 4096);
  std::optional<unsigned> h = WholeNumber(text.substr(x + 1), 4096);
  if (!w || !h || *w == 0 || *h == 0 || *w % 2 != 0 || *h % 2 != 0) return false;
  *width = *w;
  *height = *h;
  return true;
}

}  // namespace

const char* FeedUsage() {
  return "usage: feed [--channel N] [--video FILE.y4m | --size WxH] [--audio FILE.wav | --tone HZ]\n"
         "            [--seconds S] [--loop] [--rate R|max] [--machine SOCKET] [--help]\n"
         "Pushes pictures and sound into a channel's virtual camera, one frame per frame period.\n"
         "Without --video it sends a pattern with the frame number burned in (29.97 fps), without\n"
         "--audio a tone at 48000 Hz. Without --machine (or CAPDRV_MACHINE) it boots a machine of its\n"
         "own with the virtual camera switched on.\n";
}

std::string ParseFeedOptions(int argc, const char* const* argv, FeedToolOptions& options) {
  bool size_given = false;
  bool tone_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every option below the two flags consumes the next argument, even one starting with "--":
    // "--video --loop" takes "--loop" as the path.
    const bool has_value = i + 1 < argc;
    const std::string value = has_value ? argv[i + 1] : "";
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--loop") {
      options.feed.loop = true;
      continue;
    }
    // A trailing option without a value is reported as needing one, and a bare word as unexpected.
    if (!has_value) return arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unexpected argument " + arg;
    ++i;
    if (arg == "--channel") {
      std::optional<unsigned> channel = WholeNumber(value, 99);
      if (!channel) return "--channel takes a channel number 0-99";
      options.feed.channel = *channel;
    } else if (arg == "--video") {
      options.feed.video_path = value;
    } else if (arg == "--audio") {
      options.feed.audio_path = value;
    } else if (arg == "--size") {
      if (!ParseSize(value, &options.feed.width, &options.feed.height)) return "--size takes WIDTHxHEIGHT, both even";
      size_given = true;
    } else if (arg == "--tone") {
      std::optional<double> hertz = PositiveNumber(value, 20000);
      if (!hertz) return "--tone takes a frequency in Hz up to 20000";
      options.feed.tone_hertz = *hertz;
      tone_given = true;
    } else if (arg == "--seconds") {
      std::optional<double> seconds = PositiveNumber(value, kMaxSeconds);
      if (!seconds) return "--seconds takes a positive number of seconds, at most a day";
      options.feed.seconds = *seconds;
    } else if (arg == "--rate") {
      // "max" picks the virtual clock and a number picks the paced one again, so the last --rate
      // on the line wins.
      if (value == "max") {
        options.virtual_clock = true;
      } else {
        std::optional<double> rate = PositiveNumber(value, 1000);
        if (!rate) return "--rate takes a positive number (machine seconds per real second) or max";
        options.rate = *rate;
        options.virtual_clock = false;
      }
    } else if (arg == "--machine") {
      options.machine = value;
    } else {
      return "unknown option " + arg;
    }
  }
  // Checked after the loop so that "--size 640x480 --video f.y4m" fails just as the reverse order
  // does.
  if (size_given && !options.feed.video_path.empty())
    return "--size is for the pattern; a --video file has its own size";
  if (tone_given && !options.feed.audio_path.empty())
    return "--tone is for the generated sound; --audio brings its own";
  return "";
}

}  // namespace feed
