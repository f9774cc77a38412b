// The programs nobody here wrote that judge outputs (ffmpeg, ffprobe): finding them, and the rule
// for a test that needs one: without it the test skips on a developer's machine, but fails under
// CI (CI=true), where every judgement must run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace testing_support {

inline bool ProgramOnPath(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Both ffmpeg and ffprobe can be run; looked up once.
inline bool FfmpegAvailable() {
  static const bool available = ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe");
  return available;
}

inline bool UnderContinuousIntegration() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace testing_support

// In a test body or SetUp: skips (fails under CI) unless `available` holds; `what` names the need.
#define REQUIRE_EXTERNAL_PROGRAM(available, what)                                          \
  do {                                                                                     \
    if (!(available)) {                                                                    \
      if (::testing_support::UnderContinuousIntegration()) FAIL() << (what) << " is missing"; \
      GTEST_SKIP() << (what) << " is not installed";                                       \
    }                                                                                      \
  } while (0)

#define REQUIRE_FFMPEG() REQUIRE_EXTERNAL_PROGRAM(::testing_support::FfmpegAvailable(), "ffmpeg/ffprobe")
