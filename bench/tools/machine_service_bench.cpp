// What it costs to read pictures from another process: four YV12 previews (one per input of the
// default card) read by an application through the machine service, against the same previews read
// by an application that runs the machine itself. Both run on the paced clock at real time, so
// both produce the same pictures; the figure is the CPU time of every process involved.
// Goal: the ratio stays at or below 1.2.
//
// The two ways run in pairs, taking turns which goes first, and the figures are the medians over
// the pairs: on a shared machine one run's CPU time moves by a fifth with what else runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/child_process.h"

namespace {

constexpr const char* kPictures = "150";  // five seconds of each input
constexpr int kPairs = 5;

// The programs measured; CAPDRV_BENCH_MACHINE and CAPDRV_BENCH_CLIENT name others (an earlier
// build, to compare before and after in one session).
std::string Program(const char* variable, const char* built) {
  const char* other = std::getenv(variable);
  return other != nullptr && *other != '\0' ? other : built;
}
const std::string kMachine = Program("CAPDRV_BENCH_MACHINE", MACHINE_BINARY);
const std::string kClient = Program("CAPDRV_BENCH_CLIENT", CLIENT_BINARY);

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// CPU seconds of the application that boots its own machine, or a negative figure on failure.
double InProcess(benchmark::State& state) {
  test_support::ChildProcess client({kClient, "previews", "--in-process", "--pictures", kPictures});
  if (client.Wait() != 0) {
    state.SkipWithError(client.Output().c_str());
    return -1;
  }
  return client.cpu_seconds();
}

// CPU seconds of the service and the application that reads through it.
double ThroughService(benchmark::State& state, const std::filesystem::path& dir) {
  std::string socket = (dir / "run" / "machine.sock").string();
  test_support::ChildProcess service({kMachine, "--socket", socket, "--state", (dir / "state").string()});
  if (!service.WaitForLine("serving on")) {
    state.SkipWithError("the service did not start");
    return -1;
  }
  test_support::ChildProcess client({kClient, "previews", "--machine", socket, "--pictures", kPictures});
  if (client.Wait() != 0) {
    state.SkipWithError(client.Output().c_str());
    return -1;
  }
  service.Signal(SIGTERM);
  if (service.Wait() != 0) {
    state.SkipWithError(service.Output().c_str());
    return -1;
  }
  return client.cpu_seconds() + service.cpu_seconds();
}

void BM_FourPreviewsThroughServiceAgainstInProcess(benchmark::State& state) {
  char pattern[] = "/tmp/capdrv-machine-bench-XXXXXX";
  std::filesystem::path dir = mkdtemp(pattern);
  std::vector<double> in_process, service, ratios;
  for (auto _ : state) {
    const bool service_first = ratios.size() % 2 == 1;
    double through = service_first ? ThroughService(state, dir) : 0;
    double local = InProcess(state);
    if (!service_first) through = ThroughService(state, dir);
    if (local <= 0 || through <= 0) break;
    in_process.push_back(local);
    service.push_back(through);
    ratios.push_back(through / local);
    std::printf("pair %zu: in-process %.3f s, through the service %.3f s, ratio %.2f\n", ratios.size(), local, through,
                ratios.back());
  }
  std::filesystem::remove_all(dir);
  if (ratios.empty()) return;
  state.counters["in_process_cpu_s"] = Median(in_process);
  state.counters["service_cpu_s"] = Median(service);
  state.counters["ratio_to_in_process"] = Median(ratios);
  std::printf("four YV12 previews through the machine service: %.2f x the CPU of in-process, median of %zu pairs "
              "(%.2f-%.2f; goal <= 1.2)\n",
              Median(ratios), ratios.size(), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
}

BENCHMARK(BM_FourPreviewsThroughServiceAgainstInProcess)->Iterations(kPairs)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
