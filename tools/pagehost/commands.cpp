/*
 * Turns a page message into a Command. The message is a verb, a fixed number of integer words and,
 * for some verbs, a trailing text. ParseCommand finds the verb in kSyntax and reads the words that
 * entry calls for. An unknown verb, a missing or extra word, a non-numeric word or a negative
 * first number gives nullopt.
 */
#include "tools/pagehost/commands.h"

#include <charconv>
#include <vector>

#include "platform/win32/text/utf.h"

namespace pagehost {

namespace {

struct Syntax {
  std::string_view verb;
  CommandKind kind;
  int numbers;    // numeric words after the verb
  bool has_text;  // a text runs to the end after them
};

constexpr Syntax kSyntax[] = {
    {"click", CommandKind::kClick, 1, false},   {"text", CommandKind::kText, 1, true},
    {"select", CommandKind::kSelect, 2, false}, {"scroll", CommandKind::kScroll, 3, false},
    {"wheel", CommandKind::kWheel, 2, false},   {"hotkey", CommandKind::kHotKey, 2, false},
    {"answer", CommandKind::kAnswer, 1, true},  {"cancel", CommandKind::kCancel, 1, false},
};

// Splits at the first single space: "click 5" gives "click" and leaves "5". Two spaces in a row
// produce an empty word, which ParseNumber rejects.
std::string_view NextWord(std::string_view* rest) {
  std::size_t space = rest->find(' ');
  std::string_view word = rest->substr(0, space);
  *rest = space == std::string_view::npos ? std::string_view() : rest->substr(space + 1);
  return word;
}

bool ParseNumber(std::string_view word, std::int64_t* value) {
  if (word.empty()) return false;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
  return error == std::errc() && end == word.data() + word.size();
}

}  // namespace

std::optional<Command> ParseCommand(std::string_view message) {
  std::string_view rest = message;
  std::string_view verb = NextWord(&rest);
  for (const Syntax& syntax : kSyntax) {
    if (syntax.verb != verb) continue;
    Command command;
    command.kind = syntax.kind;
    // Unused slots stay 0, so first and second are zero for verbs that take fewer numbers.
    std::int64_t numbers[3] = {};
    for (int i = 0; i < syntax.numbers; ++i) {
      // For a verb without text, the last number takes all that remains. "click 5 6" therefore
      // tries to parse "5 6", fails the end check and gives nullopt.
      bool last = i + 1 == syntax.numbers && !syntax.has_text;
      std::string_view word = last ? rest : NextWord(&rest);
      if (last) rest = {};
      if (!ParseNumber(word, &numbers[i])) return std::nullopt;
    }
    // The first number always becomes the target.
    if (numbers[0] < 0) return std::nullopt;  // handles and prompt numbers
    command.target = static_cast<std::uint64_t>(numbers[0]);
    command.first = numbers[1];
    command.second = numbers[2];
    // "text 7 hello world" gives target 7 and the text "hello world"; "text 7" alone gives an
    // empty text.
    if (syntax.has_text) {
      command.text = win32::text::FromUtf8(rest);
    } else if (!rest.empty()) {
      return std::nullopt;
    }
    return command;
  }
  return std::nullopt;
}

}  // namespace pagehost
