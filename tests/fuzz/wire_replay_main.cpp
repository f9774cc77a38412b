// Replays inputs of the message fuzzer without libFuzzer (files, or every file of a folder), or
// writes its seed corpus from the encoders: wire_fuzz_replay --write-seeds DIR.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "tests/fuzz/wire_player.h"

namespace {

int WriteSeeds(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : wire_fuzz::SeedInputs()) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "wire_fuzz_replay: cannot write %s\n", (dir / name).c_str());
      return 2;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--write-seeds") return WriteSeeds(argv[2]);
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.push_back(argv[i]);
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "usage: wire_fuzz_replay FILE|FOLDER... | --write-seeds DIR\n");
    return 2;
  }
  unsigned long long decoded = 0;
  for (const std::filesystem::path& file : files) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
      std::fprintf(stderr, "wire_fuzz_replay: cannot read %s\n", file.c_str());
      return 2;
    }
    std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    decoded += wire_fuzz::PlayMessages(data.data(), data.size());
  }
  std::printf("%zu inputs, %llu messages decoded\n", files.size(), decoded);
  // The seeds hold well-formed messages: none decoding means the decoders refuse everything.
  return decoded == 0 ? 1 : 0;
}
