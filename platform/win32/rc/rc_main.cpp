// win32_rc SCRIPT OUTPUT: compiles a component's resource script into its resource file.
#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/win32/rc/resource_script.h"

// Exit status 2 means wrong arguments. 1 means the script could not be read or parsed, or the
// output could not be written. 0 means the resource file was written.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: win32_rc SCRIPT OUTPUT\n";
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  if (!input) {
    std::cerr << "win32_rc: cannot read " << argv[1] << "\n";
    return 1;
  }
  // The whole script is read as raw bytes, so carriage returns survive here and are skipped later
  // by the tokenizer.
  std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  win32::resources::ResourceBundle bundle;
  std::string error;
  if (!win32::rc::ParseResourceScript(text, argv[1], &bundle, &error)) {
    std::cerr << error << "\n";
    return 1;
  }
  std::vector<std::uint8_t> bytes = win32::resources::Serialize(bundle);
  std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
  output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!output) {
    std::cerr << "win32_rc: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
