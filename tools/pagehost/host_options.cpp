/*
 * Turns the command line into HostOptions. ParseHostOptions sets the defaults and then reads
 * options as pairs of name and value. It returns the first problem as a message, or an empty
 * string on success. UseConfigurationPage sets the component, page and handler together for
 * --cfgpage. The two helpers check CLSIDs and numbers.
 */
#include "tools/pagehost/host_options.h"

#include <charconv>
#include <cstdlib>

#include "platform/win32/text/utf.h"

namespace pagehost {

namespace {

// The test component's page (the default until another page is chosen).
constexpr CLSID kTestPage = {0x3A1F0C52, 0x7E44, 0x4B8A, {0x9C, 0x11, 0x52, 0x0D, 0x6B, 0x21, 0x90, 0x02}};
// The configuration page and its interface handler (whose class is the custom property set).
constexpr CLSID kConfigurationPage = {0x15E3F6CE, 0xF3DD, 0x454A, {0x8D, 0xEA, 0xE4, 0xA3, 0x80, 0xFC, 0xCB, 0x1D}};
constexpr CLSID kConfigurationHandler = {0xD1E5209F, 0x68FD, 0x4529, {0xBE, 0xE0, 0x5E, 0x7A, 0x1F, 0x47, 0x92, 0x1D}};

bool ParseClsid(const std::string& text, CLSID* clsid) {
  // Braces are added when missing, so a CLSID may be given with or without them.
  std::u16string wide = win32::text::FromUtf8(text.front() == '{' ? text : "{" + text + "}");
  return CLSIDFromString(wide.c_str(), clsid) == S_OK;
}

template <typename Number>
bool ParseNumber(const std::string& text, Number* value) {
  // The whole text must be consumed and must fit the type: "80x" stops at the x, and "70000" is
  // out of range for a port, so both fail.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

void UseConfigurationPage(const std::string& component, HostOptions& options) {
  options.component = component;
  options.page = kConfigurationPage;
  options.handlers = {kConfigurationHandler};
}

std::string ParseHostOptions(int argc, char** argv, HostOptions& options) {
#ifdef PAGEHOST_DEFAULT_COMPONENT
  options.component = PAGEHOST_DEFAULT_COMPONENT;
#endif
  options.page = kTestPage;
  options.data = std::filesystem::current_path() / "pagehost-data";
  // Set by --cfgpage or by the first --handler. The first --handler clears the list and later ones
  // append. After --cfgpage, a --handler adds to the configuration handler, while a later
  // --cfgpage replaces any handlers given before it.
  bool handlers_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    // --help takes no value and does not stop parsing, so an error later on the line is still
    // reported first.
    if (option == "--help" || option == "-h") {
      options.help = true;
      continue;
    }
    // Every other option takes the next argument whatever it looks like, so "--port --help"
    // reports a bad port.
    if (i + 1 >= argc) return "option " + option + " needs a value";
    std::string value = argv[++i];
    if (option == "--component") {
      options.component = value;
    } else if (option == "--cfgpage") {
      UseConfigurationPage(value, options);
      handlers_given = true;
    } else if (option == "--page") {
      if (!ParseClsid(value, &options.page)) return "--page needs a CLSID, not " + value;
    } else if (option == "--handler") {
      if (!handlers_given) options.handlers.clear();
      handlers_given = true;
      CLSID handler;
      if (!ParseClsid(value, &handler)) return "--handler needs a CLSID, not " + value;
      options.handlers.push_back(handler);
    } else if (option == "--machine") {
      options.machine = value;
    } else if (option == "--filter") {
      if (!ParseNumber(value, &options.filter) || options.filter < 0) return "--filter needs a number from 0";
    } else if (option == "--data") {
      options.data = value;
    } else if (option == "--port") {
      if (!ParseNumber(value, &options.port)) return "--port needs a port number";
    } else if (option == "--rate") {
      // strtod gives 0 for text that is not a number, and a NaN fails both comparisons, so both
      // are refused.
      options.rate = std::strtod(value.c_str(), nullptr);
      if (!(options.rate > 0 && options.rate <= 100)) return "--rate needs a number above 0, at most 100";
    } else {
      return "unknown option " + option;
    }
  }
  // Unless a default is compiled in, the component has to come from --component or --cfgpage.
  if (options.component.empty()) return "no component: give --component FILE or --cfgpage FILE";
  return {};
}

const char* HostUsage() {
  return "usage: pagehost [options]\n"
         "Shows a component's property page, attached to a capture filter of the machine, in a browser on\n"
         "this machine. It prints the address to open (with its access token) and runs until interrupted.\n"
         "  --component FILE   the component (default: the test component)\n"
         "  --page CLSID       its property page's class (default: the test page)\n"
         "  --handler CLSID    an interface handler to aggregate into the filter (repeatable; default none)\n"
         "  --cfgpage FILE     the configuration page: that component, its page and its handler\n"
         "  --machine SOCKET   use a running machine service (default: an embedded machine)\n"
         "  --filter N         the Nth video capture filter (default 0)\n"
         "  --data FOLDER      the file dialogs' folder, also drives C: and D: (default ./pagehost-data)\n"
         "  --port N           the local port (default: any free one)\n"
         "  --rate R           the embedded machine's clock rate (default 1, real time)\n";
}

}  // namespace pagehost
