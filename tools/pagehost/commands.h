// What the browser sends: one command per WebSocket message, words separated by single spaces,
// the last argument of "text" and "answer" running to the end of the message (UTF-8).
//   click H | text H TEXT | select H INDEX | scroll H CODE POSITION | wheel H DELTA
//   hotkey MODIFIERS KEY | answer PROMPT VALUE | cancel PROMPT
// H is a window handle from the dialog tree the host sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pagehost {

enum class CommandKind { kClick, kText, kSelect, kScroll, kWheel, kHotKey, kAnswer, kCancel };

struct Command {
  CommandKind kind = CommandKind::kClick;
  std::uint64_t target = 0;  // window handle; prompt number (answer, cancel); modifiers (hotkey)
  std::int64_t first = 0;    // index, scroll code, delta or key
  std::int64_t second = 0;   // scroll position or key
  std::u16string text;       // typed text or answer
};

// Nothing when the message is not a well-formed command.
std::optional<Command> ParseCommand(std::string_view message);

}  // namespace pagehost
