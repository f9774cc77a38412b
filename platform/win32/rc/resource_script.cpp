/*
 * Turns a resource script's text into a ResourceBundle one line at a time. Each line is split into
 * tokens, and the first token picks a top-level statement or, inside a STRINGTABLE or DIALOG
 * block, a string entry, a control line or END. Helpers turn tokens into range-checked numbers,
 * OR-ed style flags, control kinds, languages, version quads and UTF-16 texts. Every problem
 * throws a ParseError from wherever it is found; ParseResourceScript catches it once and reports
 * it as a "name:line: problem" string.
 */
#include "platform/win32/rc/resource_script.h"

#include <charconv>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "platform/win32/commctrl.h"

namespace win32::rc {

namespace {

// quoted marks a token that came from double quotes; Number rejects such tokens, and a quoted
// first token never starts a comment.
struct Token {
  std::string text;
  bool quoted = false;
};

// Thrown by the helpers and caught only in ParseResourceScript, which prefixes the message with
// the script name and line number.
struct ParseError {
  std::string message;
};

// Splits on spaces, tabs and carriage returns. A double quote starts a text that runs to the next
// unescaped quote, with its escapes decoded. A bare word also ends at a quote, so a"b" gives a and
// then a quoted b. For EDITTEXT 1135 "" 10 the tokens are EDITTEXT, 1135, an empty quoted token
// and 10.
std::vector<Token> Tokenize(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '"') {
      Token token{"", true};
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          if (i >= line.size()) throw ParseError{"a backslash ends the line"};
          char e = line[i++];
          switch (e) {
            case 'n': token.text += '\n'; break;
            case 't': token.text += '\t'; break;
            case '"': token.text += '"'; break;
            case '\\': token.text += '\\'; break;
            default: throw ParseError{std::string("unknown escape \\") + e};
          }
        } else {
          token.text += d;
        }
      }
      // A text cannot continue onto the next line; an unclosed quote is an error.
      if (!closed) throw ParseError{"a text is not closed"};
      tokens.push_back(std::move(token));
      continue;
    }
    std::size_t end = line.find_first_of(" \t\r\"", i);
    if (end == std::string_view::npos) end = line.size();
    tokens.push_back({std::string(line.substr(i, end - i)), false});
    i = end;
  }
  return tokens;
}

// Decodes one to four bytes by the lead byte and requires each continuation byte to be of the form
// 10xxxxxx and to lie inside the text. Code points from 0x10000 up become a surrogate pair: F0 9F
// 98 80 builds 0x1F600, which minus 0x10000 is 0xF600 and is emitted as 0xD83D then 0xDE00.
std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    char32_t code;
    int extra;
    if (byte < 0x80) {
      code = byte;
      extra = 0;
    } else if ((byte & 0xE0) == 0xC0) {
      code = byte & 0x1F;
      extra = 1;
    } else if ((byte & 0xF0) == 0xE0) {
      code = byte & 0x0F;
      extra = 2;
    } else if ((byte & 0xF8) == 0xF0) {
      code = byte & 0x07;
      extra = 3;
    } else {
      throw ParseError{"a text is not UTF-8"};
    }
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= text.size()) throw ParseError{"a text is not UTF-8"};
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw ParseError{"a text is not UTF-8"};
      code = (code << 6) | (next & 0x3F);
    }
    i += 1 + extra;
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

// The token must be unquoted decimal, consumed whole and within [low, high], and the what argument
// names the field in the message. "12x" stops early and fails; from_chars accepts neither a plus
// sign nor a 0x prefix, so "0x10" fails too.
long Number(const Token& token, long low, long high, const char* what) {
  if (token.quoted) throw ParseError{std::string(what) + " must be a number"};
  long value = 0;
  const char* begin = token.text.data();
  const char* end = begin + token.text.size();
  auto [rest, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || rest != end || value < low || value > high)
    throw ParseError{std::string(what) + " \"" + token.text + "\" is not a number in " + std::to_string(low) + ".." +
                     std::to_string(high)};
  return value;
}

DWORD StyleValue(const std::string& name) {
  static const std::map<std::string, DWORD> kStyles = {
      {"WS_CHILD", WS_CHILD}, {"WS_POPUP", WS_POPUP}, {"WS_VISIBLE", WS_VISIBLE}, {"WS_DISABLED", WS_DISABLED},
      {"WS_GROUP", WS_GROUP}, {"WS_TABSTOP", WS_TABSTOP}, {"WS_BORDER", WS_BORDER}, {"WS_VSCROLL", WS_VSCROLL},
      {"WS_HSCROLL", WS_HSCROLL}, {"WS_CAPTION", WS_CAPTION}, {"WS_SYSMENU", WS_SYSMENU},
      {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS}, {"WS_CLIPCHILDREN", WS_CLIPCHILDREN},
      {"DS_CONTROL", DS_CONTROL}, {"DS_SETFONT", DS_SETFONT},
      {"BS_PUSHLIKE", BS_PUSHLIKE}, {"BS_MULTILINE", BS_MULTILINE}, {"BS_LEFTTEXT", BS_LEFTTEXT},
      {"ES_NUMBER", ES_NUMBER}, {"ES_READONLY", ES_READONLY}, {"ES_CENTER", ES_CENTER}, {"ES_RIGHT", ES_RIGHT},
      {"ES_MULTILINE", ES_MULTILINE}, {"ES_AUTOHSCROLL", ES_AUTOHSCROLL}, {"ES_UPPERCASE", ES_UPPERCASE},
      {"SS_LEFT", SS_LEFT}, {"SS_CENTER", SS_CENTER}, {"SS_RIGHT", SS_RIGHT}, {"SS_NOTIFY", SS_NOTIFY},
      {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST}, {"CBS_DROPDOWN", CBS_DROPDOWN}, {"CBS_HASSTRINGS", CBS_HASSTRINGS},
      {"TBS_AUTOTICKS", TBS_AUTOTICKS}, {"TBS_NOTICKS", TBS_NOTICKS}, {"TBS_BOTH", TBS_BOTH},
  };
  auto it = kStyles.find(name);
  if (it == kStyles.end()) throw ParseError{"unknown style " + name};
  return it->second;
}

// ORs the flags of a bar-separated list, so "BS_PUSHLIKE|WS_GROUP" yields BS_PUSHLIKE | WS_GROUP.
// An empty piece between two bars, as in A||B, is looked up as an empty name and fails, while a
// single trailing bar is simply dropped.
DWORD Styles(const Token& token) {
  DWORD style = 0;
  std::string_view rest = token.text;
  while (!rest.empty()) {
    std::size_t bar = rest.find('|');
    style |= StyleValue(std::string(rest.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return style;
}

struct KindInfo {
  std::u16string class_name;
  DWORD style;
};

// Gives the window class and preset styles of a kind. Every kind starts from WS_CHILD |
// WS_VISIBLE, and the STYLE option of a control line adds to these rather than replacing them.
KindInfo ControlKind(const std::string& kind) {
  constexpr DWORD kBase = WS_CHILD | WS_VISIBLE;
  static const std::map<std::string, KindInfo> kKinds = {
      {"LTEXT", {u"Static", kBase | SS_LEFT}},
      {"CTEXT", {u"Static", kBase | SS_CENTER}},
      {"RTEXT", {u"Static", kBase | SS_RIGHT}},
      {"GROUPBOX", {u"Button", kBase | BS_GROUPBOX}},
      {"PUSHBUTTON", {u"Button", kBase | WS_TABSTOP | BS_PUSHBUTTON}},
      {"DEFPUSHBUTTON", {u"Button", kBase | WS_TABSTOP | BS_DEFPUSHBUTTON}},
      {"CHECKBOX", {u"Button", kBase | WS_TABSTOP | BS_AUTOCHECKBOX}},
      {"RADIOBUTTON", {u"Button", kBase | BS_AUTORADIOBUTTON}},
      {"EDITTEXT", {u"Edit", kBase | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL}},
      {"COMBOBOX", {u"ComboBox", kBase | WS_TABSTOP | CBS_DROPDOWNLIST}},
      {"TRACKBAR", {TRACKBAR_CLASSW, kBase | WS_TABSTOP}},
  };
  auto it = kKinds.find(kind);
  if (it == kKinds.end()) throw ParseError{"unknown control kind " + kind};
  return it->second;
}

// Three names map to fixed language ids; any other token must be an unquoted decimal number from 0
// to 65535.
LANGID Language(const Token& token) {
  if (token.text == "ENG") return 0x0409;
  if (token.text == "CHS") return 0x0804;
  if (token.text == "CHT") return 0x0404;
  return static_cast<LANGID>(Number(token, 0, 0xFFFF, "language"));
}

void ParseVersion(const Token& token, WORD parts[4]) {
  std::string_view rest = token.text;
  for (int i = 0; i < 4; ++i) {
    std::size_t dot = rest.find('.');
    if ((i < 3) == (dot == std::string_view::npos)) throw ParseError{"a version has four parts: " + token.text};
    parts[i] = static_cast<WORD>(Number({std::string(rest.substr(0, dot)), false}, 0, 0xFFFF, "version part"));
    if (dot != std::string_view::npos) rest.remove_prefix(dot + 1);
  }
}

// The trailing options of a dialog or control line, from `index` on.
void ParseOptions(const std::vector<Token>& tokens, std::size_t index, DWORD* style, DWORD* ex_style,
                  std::u16string* caption, bool replace_style) {
  // A dialog (replace_style true, caption set, no ex_style) takes STYLE, which replaces its style,
  // and CAPTION. A control takes STYLE, which ORs into the kind's styles, plus EXSTYLE, HIDDEN,
  // DISABLED and NOTABSTOP. Any other option falls through to the unexpected-word error. Options
  // apply left to right, so a NOTABSTOP followed by a STYLE naming WS_TABSTOP ends with the tab
  // stop set.
  while (index < tokens.size()) {
    const std::string& word = tokens[index].text;
    // argument moves index onto the option's value, so the ++index at the end of the loop then
    // lands on the next option word.
    auto argument = [&]() -> const Token& {
      if (index + 1 >= tokens.size()) throw ParseError{word + " needs a value"};
      return tokens[++index];
    };
    if (word == "STYLE") {
      DWORD value = Styles(argument());
      *style = replace_style ? value : (*style | value);
    } else if (word == "EXSTYLE" && ex_style != nullptr) {
      *ex_style = static_cast<DWORD>(Number(argument(), 0, 0x7FFFFFFF, "EXSTYLE"));
    } else if (word == "HIDDEN" && !replace_style) {
      *style &= ~static_cast<DWORD>(WS_VISIBLE);
    } else if (word == "DISABLED" && !replace_style) {
      *style |= WS_DISABLED;
    } else if (word == "NOTABSTOP" && !replace_style) {
      *style &= ~static_cast<DWORD>(WS_TABSTOP);
    } else if (word == "CAPTION" && caption != nullptr) {
      const Token& text = argument();
      if (!text.quoted) throw ParseError{"CAPTION needs a quoted text"};
      *caption = Utf8ToUtf16(text.text);
    } else {
      throw ParseError{"unexpected \"" + word + "\""};
    }
    ++index;
  }
}

}  // namespace

// Runs a small state machine. Outside a block only VERSION, STRINGTABLE and DIALOG are allowed;
// inside a block END closes it and every other line is a string or a control. The bundle is
// cleared first and may be left partly filled when false is returned.
bool ParseResourceScript(std::string_view text, std::string_view name, resources::ResourceBundle* bundle,
                         std::string* error) {
  enum class Block { kNone, kStrings, kDialog } block = Block::kNone;
  LANGID language = 0;
  // String ids must be unique across all STRINGTABLE blocks, whatever their language; dialog ids
  // across the whole script; control ids only within the current dialog.
  std::set<UINT> string_ids;
  std::set<int> dialog_ids;
  std::set<int> control_ids;
  std::istringstream lines{std::string(text)};
  std::string line;
  // number counts every physical line, blank and comment lines included, so errors point at the
  // script's own line.
  int number = 0;
  *bundle = {};
  try {
    while (std::getline(lines, line)) {
      ++number;
      std::vector<Token> tokens = Tokenize(line);
      if (tokens.empty() || (!tokens[0].quoted && tokens[0].text.starts_with('#'))) continue;
      const std::string& word = tokens[0].text;
      if (block == Block::kNone) {
        if (word == "VERSION") {
          if (tokens.size() != 2) throw ParseError{"VERSION takes one a.b.c.d"};
          ParseVersion(tokens[1], bundle->version.file);
          ParseVersion(tokens[1], bundle->version.product);
          bundle->version.present = true;
        } else if (word == "STRINGTABLE") {
          if (tokens.size() != 2) throw ParseError{"STRINGTABLE takes a language"};
          language = Language(tokens[1]);
          block = Block::kStrings;
        } else if (word == "DIALOG") {
          if (tokens.size() < 6) throw ParseError{"DIALOG takes an id and x y width height"};
          resources::DialogTemplate dialog;
          dialog.id = static_cast<int>(Number(tokens[1], 1, 0xFFFF, "dialog id"));
          if (!dialog_ids.insert(dialog.id).second) throw ParseError{"dialog " + tokens[1].text + " is defined twice"};
          dialog.x = static_cast<short>(Number(tokens[2], -32768, 32767, "x"));
          dialog.y = static_cast<short>(Number(tokens[3], -32768, 32767, "y"));
          dialog.cx = static_cast<short>(Number(tokens[4], 0, 32767, "width"));
          dialog.cy = static_cast<short>(Number(tokens[5], 0, 32767, "height"));
          // A STYLE option on the DIALOG line replaces this whole preset value.
          dialog.style = DS_CONTROL | WS_CHILD;
          ParseOptions(tokens, 6, &dialog.style, nullptr, &dialog.caption, true);
          bundle->dialogs.push_back(std::move(dialog));
          control_ids.clear();
          block = Block::kDialog;
        } else {
          throw ParseError{"unexpected \"" + word + "\""};
        }
        continue;
      }
      if (word == "END") {
        if (tokens.size() != 1) throw ParseError{"END stands alone"};
        block = Block::kNone;
        continue;
      }
      if (block == Block::kStrings) {
        if (tokens.size() != 2 || !tokens[1].quoted) throw ParseError{"a string line is an id and a quoted text"};
        resources::StringEntry entry;
        entry.id = static_cast<UINT>(Number(tokens[0], 0, 0xFFFF, "string id"));
        if (!string_ids.insert(entry.id).second) throw ParseError{"string " + tokens[0].text + " is defined twice"};
        entry.language = language;
        entry.text = Utf8ToUtf16(tokens[1].text);
        bundle->strings.push_back(std::move(entry));
        continue;
      }
      // A control line.
      if (tokens.size() < 7 || !tokens[2].quoted) throw ParseError{"a control line is: KIND id \"text\" x y width height"};
      KindInfo kind = ControlKind(word);
      resources::ControlTemplate control;
      control.class_name = kind.class_name;
      control.style = kind.style;
      // The range includes -1, which skips the duplicate check, so many labels can share it; any
      // other id must be new within the dialog.
      control.id = static_cast<int>(Number(tokens[1], -1, 0xFFFF, "control id"));
      if (control.id != -1 && !control_ids.insert(control.id).second)
        throw ParseError{"control " + tokens[1].text + " appears twice in the dialog"};
      control.text = Utf8ToUtf16(tokens[2].text);
      control.x = static_cast<short>(Number(tokens[3], -32768, 32767, "x"));
      control.y = static_cast<short>(Number(tokens[4], -32768, 32767, "y"));
      control.cx = static_cast<short>(Number(tokens[5], 0, 32767, "width"));
      control.cy = static_cast<short>(Number(tokens[6], 0, 32767, "height"));
      ParseOptions(tokens, 7, &control.style, &control.ex_style, nullptr, false);
      // back() is the dialog that opened this block, because the kDialog state is entered only
      // right after a dialog is pushed.
      bundle->dialogs.back().controls.push_back(std::move(control));
    }
    if (block != Block::kNone) throw ParseError{"the last block has no END"};
  } catch (const ParseError& failure) {
    if (error != nullptr) *error = std::string(name) + ":" + std::to_string(number) + ": " + failure.message;
    return false;
  }
  return true;
}

}  // namespace win32::rc
