// The processor's feature flags as the operating system reports them, for tests that check the
// vector versions chosen at run time against the processor rather than against the compiler's answer.
#pragma once

#include <fstream>
#include <set>
#include <sstream>
#include <string>

inline std::set<std::string> CpuFlags() {
  std::ifstream file("/proc/cpuinfo");
  std::set<std::string> flags;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream value(line.substr(line.find(':') + 1));
    for (std::string flag; value >> flag;) flags.insert(flag);
    break;
  }
  return flags;
}
