// Replays fuzz inputs without libFuzzer: every file named (or found in a named folder, in name
// order) is played through the door, then the machine is torn down and must leave nothing behind.
// The seed corpus runs this way on every test run; a crash file from the fuzzer replays the same way.
// With --machine SOCKET the requests go to a machine service instead, as another application's
// would; the service outlives them and its ledger at stop tells what they left.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/door_player.h"
#include "tests/fuzz/door_session.h"

namespace {

std::vector<std::filesystem::path> InputFiles(int argc, char** argv, int first) {
  std::vector<std::filesystem::path> files;
  for (int i = first; i < argc; ++i) {
    std::filesystem::path path = argv[i];
    if (std::filesystem::is_directory(path)) {
      std::vector<std::filesystem::path> found;
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) found.push_back(entry.path());
      }
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.push_back(path);
    }
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--machine") {
    if (std::string problem = door_fuzz::Session::UseService(argv[2]); !problem.empty()) {
      std::fprintf(stderr, "door_fuzz_replay: %s\n", problem.c_str());
      return 2;
    }
    first = 3;
  }
  std::vector<std::filesystem::path> files = InputFiles(argc, argv, first);
  if (files.empty()) {
    std::fprintf(stderr, "usage: door_fuzz_replay [--machine SOCKET] FILE|FOLDER...\n");
    return 2;
  }
  for (const std::filesystem::path& file : files) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
      std::fprintf(stderr, "door_fuzz_replay: cannot read %s\n", file.c_str());
      return 2;
    }
    std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    std::printf("%s (%zu bytes)\n", file.filename().c_str(), data.size());
    std::fflush(stdout);
    door_fuzz::PlayRequests(data.data(), data.size());
  }
  std::string left = door_fuzz::Session::Finish();
  std::printf("%zu inputs, %llu requests\n", files.size(), static_cast<unsigned long long>(door_fuzz::RequestCount()));
  if (!left.empty()) {
    std::fprintf(stderr, "door_fuzz_replay: left outstanding after the card was removed:\n%s", left.c_str());
    return 1;
  }
  return 0;
}
