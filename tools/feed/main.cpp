// The feeder: pushes a Y4M video (or a counting pattern) and a WAV file (or a tone) into a
// channel's virtual camera, one frame per frame period and the sound in blocks in time, and
// reports what it pushed and what it had to drop. It feeds a machine service (--machine, or
// CAPDRV_MACHINE) where a capture application can record the virtual filters, or else a machine
// of its own with the virtual camera switched on.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/machine_host.h"
#include "platform/kernel/kernel.h"
#include "platform/ks/user/ks_user.h"
#include "tools/feed/feed_options.h"
#include "tools/feed/feeder.h"

namespace {

// Handed to Feeder::Run and checked after it returns to report an early stop. It is atomic because
// a signal handler stores into it.
std::atomic<bool> g_interrupted{false};

// Only sets the flag, so after Run returns the feeder is still closed and the summary printed.
void OnInterrupt(int) { g_interrupted = true; }

std::string RateText(unsigned num, unsigned den) {
  char text[32];
  // For example 30000/1001 prints "29.97 fps".
  std::snprintf(text, sizeof text, "%.2f fps", static_cast<double>(num) / den);
  return text;
}

// One line of totals, used both for each progress report and for the final one.
std::string Counts(const feed::FeedReport& report) {
  char text[160];
  std::snprintf(
      text, sizeof text, "%llu frames pushed, %llu dropped; %llu audio blocks pushed, %llu dropped",
      static_cast<unsigned long long>(report.frames_pushed), static_cast<unsigned long long>(report.frames_dropped),
      static_cast<unsigned long long>(report.blocks_pushed), static_cast<unsigned long long>(report.blocks_dropped));
  return text;
}

// Section names are ASCII.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Opens the feeder, runs it to the end and prints what happened; the exit code.
int Feed(const feed::FeedToolOptions& options, tools::MachineClock& clock) {
  feed::Feeder feeder;
  // An empty result means Open succeeded; otherwise the text is the reason, and the exit code is
  // 2, the same as for bad options.
  const std::string problem = feeder.Open(options.feed);
  if (!problem.empty()) {
    std::fprintf(stderr, "feed: %s\n", problem.c_str());
    return 2;
  }
  const feed::FeedSettings& settings = options.feed;
  // An empty video path is shown as the pattern. An empty audio path is shown as the tone: 440.0
  // prints "tone 440 Hz", because the cast drops any fraction.
  const std::string video = settings.video_path.empty() ? "pattern" : settings.video_path;
  const std::string audio = settings.audio_path.empty()
                                ? "tone " + std::to_string(static_cast<int>(settings.tone_hertz)) + " Hz"
                                : settings.audio_path;
  std::printf("feeding channel %u: %s %ux%u YV12 at %s, %s at %u Hz stereo, ", settings.channel, video.c_str(),
              feeder.width(), feeder.height(), RateText(feeder.rate_num(), feeder.rate_den()).c_str(), audio.c_str(),
              feeder.audio_rate());
  // UINT64_MAX marks a feed with no fixed frame count, so the wording then depends on whether it
  // loops.
  if (feeder.frame_total() == UINT64_MAX) {
    std::printf("%s\n", settings.loop ? "looped until Ctrl-C" : "to the end of the file");
  } else {
    std::printf("%llu frames\n", static_cast<unsigned long long>(feeder.frame_total()));
  }
  std::printf("  sections %s and %s mapped\n", Narrow(feed::SectionName(true, settings.channel)).c_str(),
              Narrow(feed::SectionName(false, settings.channel)).c_str());
  // Flushed so the description appears before Run starts pacing, even when stdout is a pipe.
  std::fflush(stdout);
  // The callback prints each progress report as it comes; Run returns the final totals.
  const feed::FeedReport report = feeder.Run(clock, g_interrupted, [](const feed::FeedReport& progress) {
    std::printf("  %6.1f s: %s\n", progress.seconds, Counts(progress).c_str());
    std::fflush(stdout);
  });
  // Closed before the summary, whether the feed ended, was interrupted or failed.
  feeder.Close();
  if (g_interrupted.load()) std::printf("stopped early\n");
  std::printf("fed %.2f s: %s\n", report.seconds, Counts(report).c_str());
  // A run error exits with 1 after the counts have still been printed; a failure to open exits
  // with 2.
  if (!report.error.empty()) {
    std::fprintf(stderr, "feed: %s\n", report.error.c_str());
    return 1;
  }
  return 0;
}

int FeedService(const feed::FeedToolOptions& options, const std::string& socket) {
  // Sends this process's door calls to the service at the socket; failure exits with 2.
  if (DWORD error = ksuser::UseMachine(socket); error != ERROR_SUCCESS) {
    std::fprintf(stderr, "feed: cannot reach the machine service at %s (error %lu)\n", socket.c_str(),
                 static_cast<unsigned long>(error));
    return 2;
  }
  // A missing rate prints as 0 and is passed to the clock as 0.
  const double rate = ksuser::MachineServiceRate().value_or(0.0);
  std::printf("feeding the machine service at %s (paced clock, rate %g)\n", socket.c_str(), rate);
  HANDLE clock = nullptr;
  ksuser::CreateClock(&clock);
  // A null clock is the one failure checked here; the clock handle is closed on that path and
  // after Feed.
  std::unique_ptr<tools::ServiceMachineClock> time = tools::ServiceMachineClock::Create(clock, rate);
  if (time == nullptr) {
    std::fprintf(stderr, "feed: the service's clock cannot be read\n");
    ksuser::CloseHandle(clock);
    return 2;
  }
  const int exit_code = Feed(options, *time);
  ksuser::CloseHandle(clock);
  return exit_code;
}

int FeedOwnMachine(const feed::FeedToolOptions& options) {
  host::MachineHostOptions host;
  host.clock_mode = options.virtual_clock ? sim::ClockMode::kVirtual : sim::ClockMode::kPaced;
  host.rate = options.rate;
  // Switches the virtual camera on in the machine this process boots, as the machine service does
  // for --virtual-camera.
  host.settings = {{"CustomVirtualCaptureDeviceProperty", 1}};
  int exit_code = 0;
  {
    host::MachineHost system(host);
    std::printf("machine booted (%s clock), virtual camera on, driver loaded: status 0x%08X\n",
                options.virtual_clock ? "virtual" : "paced", static_cast<unsigned>(system.status()));
    // Returning here still destroys system but skips the outstanding-resources report.
    if (!NT_SUCCESS(system.status())) return 1;
    tools::LocalMachineClock clock(system.machine());
    exit_code = Feed(options, clock);
  }
  const std::string left = ksim::OutstandingResourcesReport();
  std::printf("after removal, outstanding: %s", left.empty() ? "nothing\n" : left.c_str());
  // Anything left outstanding makes the exit code 1, even after a clean feed.
  return left.empty() ? exit_code : 1;
}

}  // namespace

int main(int argc, char** argv) {
  feed::FeedToolOptions options;
  const std::string problem = feed::ParseFeedOptions(argc, argv, options);
  if (!problem.empty()) {
    std::fprintf(stderr, "feed: %s (see feed --help)\n", problem.c_str());
    return 2;
  }
  if (options.help) {
    std::printf("%s", feed::FeedUsage());
    return 0;
  }
  // Handlers are installed only after parsing, so --help and bad options exit without them.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  // --machine wins over CAPDRV_MACHINE; when neither is set, the tool boots a machine of its own.
  std::string socket = options.machine;
  if (socket.empty()) {
    const char* variable = std::getenv("CAPDRV_MACHINE");
    if (variable != nullptr) socket = variable;
  }
  return socket.empty() ? FeedOwnMachine(options) : FeedService(options, socket);
}
