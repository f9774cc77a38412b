// One registry value write as the driver's save routine does it (open the key, set a DWORD, close
// the key; some 1,800 of them per stop), against a plain write() of the same record bytes to a
// file, measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel/registry/journal_format.h"
#include "platform/kernel/registry/registry.h"
#include "platform/kernel/registry/registry_store.h"

namespace {

// The same path is opened in the timed loops and written into the reference records.
constexpr std::u16string_view kDriverKey =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\0000";
// Sets how many distinct value names are made and multiplies the per-write time into a per-save
// estimate.
constexpr int kValuesPerSave = 1800;
// The reference file is cut back now and then so that it does not grow without end.
constexpr int kReferenceWritesBetweenTruncations = 20000;

// Per-stream names like the driver's: a base name and a one-character suffix.
std::vector<std::u16string> SaveRoutineValueNames() {
  const std::u16string bases[] = {u"CustomEncoderVideoBitRateProperty", u"CustomEncoderVideoGopProperty",
                                  u"AnalogVideoProcAmpBrightnessProperty", u"CustomEncoderVideoQualityProperty"};
  std::vector<std::u16string> names;
  // Each name is a base plus two characters: i % 4 picks the base, i / 4 % 32 a letter from 'A',
  // and i / 128 a digit from '0'. For i = 5 that is the second base with "B0"; for i = 128 the
  // first base with "A1". Since i = 128 * d + 4 * l + b, every one of the 1800 names is distinct.
  for (int i = 0; names.size() < kValuesPerSave; ++i) {
    names.push_back(bases[i % 4] + static_cast<char16_t>(u'A' + i / 4 % 32) + static_cast<char16_t>(u'0' + i / 128));
  }
  return names;
}

// Lengths are in bytes, two per char16_t, with no terminator counted; the buffer is borrowed, so
// text must outlive the result.
UNICODE_STRING Counted(const std::u16string& text) {
  return {static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2), const_cast<PWSTR>(text.data())};
}

std::filesystem::path MakeScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ksim-registry-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place and creates the folder, so the returned path is the altered
  // pattern.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// changed: every write carries a new value (a record each); unchanged: a save writing back settings
// that did not change, which appends nothing.
void RunValueWrites(benchmark::State& state, bool changed) {
  const std::filesystem::path folder = MakeScratchFolder();
  if (!NT_SUCCESS(ksim::RegistryStore::Open(folder))) {
    state.SkipWithError("cannot open the registry store");
    return;
  }
  HANDLE key = nullptr;
  // The key is created once before timing, so the loop measures opening an existing key.
  ksim::OpenRegistryKeyByPath(kDriverKey, &key, /*create=*/true);
  ZwClose(key);

  const std::u16string key_path(kDriverKey);
  // key_name and value_names borrow key_path's and names' buffers, which stay alive through the
  // loop.
  UNICODE_STRING key_name = Counted(key_path);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &key_name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  const std::vector<std::u16string> names = SaveRoutineValueNames();
  std::vector<UNICODE_STRING> value_names;
  for (const std::u16string& name : names) value_names.push_back(Counted(name));

  ULONG data = 0;
  // next cycles through the 1800 names, so each name is written once every 1800 iterations.
  std::size_t next = 0;
  for (auto _ : state) {
    HANDLE handle = nullptr;
    NTSTATUS status = ZwOpenKey(&handle, KEY_ALL_ACCESS, &attributes);
    // The set is tried only when the open succeeded, and its status replaces the open's.
    if (NT_SUCCESS(status)) status = ZwSetValueKey(handle, &value_names[next], 0, REG_DWORD, &data, sizeof data);
    ZwClose(handle);
    if (!NT_SUCCESS(status)) state.SkipWithError("a registry write failed");
    next = (next + 1) % value_names.size();
    // With changed false, data stays 0: the first round of 1800 writes creates each value, and
    // every later write repeats the stored one.
    if (changed) ++data;
  }
  // Read before Close, since the statistics come from the open store.
  state.counters["compactions"] = static_cast<double>(ksim::RegistryStore::Current()->Statistics().compactions);
  ksim::RegistryStore::Close();
  std::filesystem::remove_all(folder);
}
// The driver's own way: the device key opened by its path (ancestors created when missing, spelled
// as Plug and Play spells it, not as the key was created) for every unchanged value written back.
void BM_RegistryValueRewriteOpenedByPath(benchmark::State& state) {
  const std::filesystem::path folder = MakeScratchFolder();
  if (!NT_SUCCESS(ksim::RegistryStore::Open(folder))) {
    state.SkipWithError("cannot open the registry store");
    return;
  }
  std::vector<UNICODE_STRING> value_names;
  const std::vector<std::u16string> names = SaveRoutineValueNames();
  for (const std::u16string& name : names) value_names.push_back(Counted(name));
  ULONG data = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    HANDLE handle = nullptr;
    // The key is opened by path, with creation allowed, on every iteration; data never changes, so
    // only the first round creates values.
    NTSTATUS status = ksim::OpenRegistryKeyByPath(kDriverKey, &handle, /*create=*/true);
    if (NT_SUCCESS(status)) status = ZwSetValueKey(handle, &value_names[next], 0, REG_DWORD, &data, sizeof data);
    ZwClose(handle);
    if (!NT_SUCCESS(status)) state.SkipWithError("a registry write failed");
    next = (next + 1) % value_names.size();
  }
  ksim::RegistryStore::Close();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RegistryValueRewriteOpenedByPath);

void BM_RegistryValueWrite(benchmark::State& state) { RunValueWrites(state, true); }
BENCHMARK(BM_RegistryValueWrite);
void BM_RegistryValueRewriteUnchanged(benchmark::State& state) { RunValueWrites(state, false); }
BENCHMARK(BM_RegistryValueRewriteUnchanged);

// Records are built before timing, so the loop measures write() alone.
void BM_ReferencePlainWrite(benchmark::State& state) {
  const std::filesystem::path folder = MakeScratchFolder();
  const std::filesystem::path file = folder / "reference";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const std::vector<std::u16string> names = SaveRoutineValueNames();
  std::vector<std::vector<std::uint8_t>> records(names.size());
  const std::uint32_t data = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Each record holds the same key, name, type and data the registry write carries, serialized
    // by the store's record format.
    ksim::AppendRecord({.kind = ksim::RecordKind::kSetValue, .key = kDriverKey, .name = names[i],
                        .type = REG_DWORD, .data = {reinterpret_cast<const std::uint8_t*>(&data), sizeof data}},
                       &records[i]);
  }
  std::size_t next = 0;
  int since_truncation = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t>& record = records[next];
    if (::write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
      state.SkipWithError("write failed");
    }
    next = (next + 1) % records.size();
    // With O_APPEND, writes after the truncation start again at offset 0, which bounds the file to
    // 20000 records.
    if (++since_truncation == kReferenceWritesBetweenTruncations) {
      since_truncation = 0;
      if (::ftruncate(fd, 0) != 0) state.SkipWithError("ftruncate failed");
    }
  }
  ::close(fd);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReferencePlainWrite);

// Prints the usual table and remembers each benchmark's times per iteration (the median when it
// is repeated) for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Zero in both fields means no usable result was recorded.
  struct Times {
    double real = 0;
    double cpu = 0;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A plain single run counts; with repetitions only the median aggregate does, and errored
      // runs are skipped, so a skipped benchmark keeps zeros.
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((single || median) && !run.error_occurred) {
        // Keyed by function name alone, so a later run of the same function replaces an earlier
        // one.
        times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    }
  }
  Times Of(const std::string& name) const {
    auto it = times_.find(name);
    // Missing names give zeros, which main reads as no result.
    return it == times_.end() ? Times{} : it->second;
  }

 private:
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Flags the library does not know end the program with status 1 before anything runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const RatioReporter::Times registry = reporter.Of("BM_RegistryValueWrite");
  const RatioReporter::Times reference = reporter.Of("BM_ReferencePlainWrite");
  // A ratio is printed only when both benchmarks ran without error and were not filtered out. With
  // 2000 ns against 500 ns it prints 4.00x and 2000 * 1800 / 1e6 = 3.6 ms per save; the times are
  // in nanoseconds because no unit is set.
  if (registry.real > 0 && reference.real > 0) {
    std::printf("registry value write (open key, set DWORD, close) / plain write() of the same record: %.2fx "
                "real time (%.0f ns vs %.0f ns), %.2fx CPU time; %d writes per save = %.1f ms\n",
                registry.real / reference.real, registry.real, reference.real, registry.cpu / reference.cpu,
                kValuesPerSave, registry.real * kValuesPerSave / 1e6);
  }
  const RatioReporter::Times unchanged = reporter.Of("BM_RegistryValueRewriteUnchanged");
  if (unchanged.real > 0 && reference.real > 0) {
    std::printf("unchanged value written back / plain write(): %.2fx real time (%.0f ns); a save of %d unchanged "
                "values = %.1f ms\n",
                unchanged.real / reference.real, unchanged.real, kValuesPerSave, unchanged.real * kValuesPerSave / 1e6);
  }
  const RatioReporter::Times by_path = reporter.Of("BM_RegistryValueRewriteOpenedByPath");
  if (by_path.real > 0 && reference.real > 0) {
    std::printf("unchanged value written back through a key opened by path (the driver's save) / plain write(): "
                "%.2fx real time (%.0f ns); a save of %d values = %.1f ms\n",
                by_path.real / reference.real, by_path.real, kValuesPerSave, by_path.real * kValuesPerSave / 1e6);
  }
  // Releases the library's state after the ratios are printed.
  benchmark::Shutdown();
  return 0;
}
