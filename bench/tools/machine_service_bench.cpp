// What it costs to read pictures from another process: four YV12 previews (one per input of the
// default card) read by an application through the machine service, against the same previews read
// by an application that runs the machine itself. Both run on the paced clock at real time, so
// both produce the same pictures; the figure is the CPU time of every process involved.
// Goal: the ratio stays at or below 1.2.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/tools/child_process.h"

namespace {

constexpr const char* kPictures = "150";  // five seconds of each input
double g_in_process_cpu = 0;

void BM_FourPreviewsInProcess(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) {
    test_support::ChildProcess client({CLIENT_BINARY, "previews", "--in-process", "--pictures", kPictures});
    if (client.Wait() != 0) state.SkipWithError(client.Output().c_str());
    cpu = client.cpu_seconds();
  }
  g_in_process_cpu = cpu;
  state.counters["cpu_s"] = cpu;
}

void BM_FourPreviewsThroughService(benchmark::State& state) {
  char pattern[] = "/tmp/capdrv-machine-bench-XXXXXX";
  std::filesystem::path dir = mkdtemp(pattern);
  std::string socket = (dir / "run" / "machine.sock").string();
  double cpu = 0;
  for (auto _ : state) {
    test_support::ChildProcess service({MACHINE_BINARY, "--socket", socket, "--state", (dir / "state").string()});
    if (!service.WaitForLine("serving on")) state.SkipWithError("the service did not start");
    test_support::ChildProcess client({CLIENT_BINARY, "previews", "--machine", socket, "--pictures", kPictures});
    if (client.Wait() != 0) state.SkipWithError(client.Output().c_str());
    service.Signal(SIGTERM);
    if (service.Wait() != 0) state.SkipWithError(service.Output().c_str());
    cpu = client.cpu_seconds() + service.cpu_seconds();
  }
  std::filesystem::remove_all(dir);
  state.counters["cpu_s"] = cpu;
  if (g_in_process_cpu > 0) {
    double ratio = cpu / g_in_process_cpu;
    state.counters["ratio_to_in_process"] = ratio;
    std::printf("four YV12 previews through the machine service: %.2f x the CPU of in-process (goal <= 1.2)\n",
                ratio);
  }
}

BENCHMARK(BM_FourPreviewsInProcess)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FourPreviewsThroughService)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
