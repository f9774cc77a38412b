// The page host's command line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <objbase.h>

namespace pagehost {

struct HostOptions {
  std::string component;           // the component's file (a DLL of win32_component)
  CLSID page{};                    // the property page's class
  std::vector<CLSID> handlers;     // interface handlers aggregated into the filter object
  std::string machine;             // a machine service's socket; empty: an embedded machine
  int filter = 0;                  // which video capture filter, in enumeration order
  std::filesystem::path data;      // the file dialogs' folder
  unsigned short port = 0;         // 0: any free port
  double rate = 1.0;               // the embedded machine's paced clock
  bool help = false;
};

// The component, page and handlers of the real property page, given the file of `cfgpage`.
void UseConfigurationPage(const std::string& component, HostOptions& options);

// Fills `options` from the command line (defaults for the rest); a message on error.
std::string ParseHostOptions(int argc, char** argv, HostOptions& options);
const char* HostUsage();

}  // namespace pagehost
