/*
 * Runs the open property page on behalf of the browser. A command from Apply either answers the
 * open prompt or becomes input for a window inside the page frame, and any refusal comes back as
 * text. Message boxes and file dialogs raised by the page arrive through hooks set in the
 * constructor. Each becomes a numbered prompt that RunModal publishes and then waits on, pumping
 * messages until the browser answers or a stop is requested. PumpUntil publishes a fresh tree
 * whenever the window change count moves.
 */
#include "tools/pagehost/page_session.h"

#include <algorithm>

#include "platform/win32/commdlg.h"
#include "sim/machine.h"
#include "tools/pagehost/dialog_json.h"

namespace pagehost {

namespace {

std::int64_t MachineNow() {
  // With no current machine the time is 0, so a wait deadline counts from zero.
  sim::Machine* machine = sim::Machine::CurrentOrNull();
  return machine == nullptr ? 0 : machine->clock().Now();
}

struct ButtonChoice {
  int id;
  const char16_t* label;
};

// The buttons Windows shows for each MB_ type (the low four bits).
std::vector<ButtonChoice> MessageBoxButtons(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case 2: return {{3, u"Abort"}, {4, u"Retry"}, {5, u"Ignore"}};
    case 3: return {{IDYES, u"Yes"}, {IDNO, u"No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"Yes"}, {IDNO, u"No"}};
    case 5: return {{4, u"Retry"}, {IDCANCEL, u"Cancel"}};
    default: return {{IDOK, u"OK"}};
  }
}

}  // namespace

// An empty string means the input was delivered; callers send a refusal only for text that is not
// empty.
std::string DescribeInputResult(win32host::InputResult result) {
  switch (result) {
    case win32host::InputResult::kDelivered: return {};
    case win32host::InputResult::kNoSuchWindow: return "no such window";
    case win32host::InputResult::kNotReachable: return "the control is hidden or disabled";
    case win32host::InputResult::kWrongKind: return "the control does not take that input";
    case win32host::InputResult::kRefused: return "the control refused the input";
  }
  return "unknown result";
}

PageSession::PageSession(const DataFolder& folder, std::function<void(std::string)> publish)
    : folder_(folder), publish_(std::move(publish)) {
  // The hooks capture this, so the destructor clears them after closing the frame.
  win32host::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string& caption, UINT type) {
    return AskMessageBox(text, caption, type);
  });
  win32host::SetFileDialogHook([this](const win32host::FileDialogRequest& request) { return AskFile(request); });
}

PageSession::~PageSession() {
  Close();
  win32host::SetMessageBoxHook({});
  win32host::SetFileDialogHook({});
}

HRESULT PageSession::Open(REFCLSID page_class, IUnknown* object) { return frame_.Open(page_class, object); }

void PageSession::Close() { frame_.Close(); }

bool PageSession::InPage(HWND hwnd) const {
  // Walks up the parents looking for the frame window, so the handle of any window outside the
  // page is refused.
  for (HWND window = hwnd; window != nullptr; window = GetParent(window))
    if (window == frame_.frame_window()) return true;
  return false;
}

std::string PageSession::Apply(const Command& command) {
  if (command.kind == CommandKind::kAnswer || command.kind == CommandKind::kCancel) return Answer(command);
  // A modal window owns the input, as on Windows.
  if (prompt_) return "a dialog box is open";
  return ApplyToControl(command);
}

std::string PageSession::ApplyToControl(const Command& command) {
  if (command.kind == CommandKind::kHotKey) {
    if (command.first < 0 || command.first > 0xFF) return "no such key";
    // For a hot key, target carries the modifiers and first carries the key, which must lie in
    // 0..255.
    return DescribeInputResult(win32host::HotKey(static_cast<UINT>(command.target), static_cast<UINT>(command.first)));
  }
  HWND control = win32host::WindowFromHandleValue(command.target);
  if (control == nullptr || !InPage(control)) return "no such window";
  switch (command.kind) {
    case CommandKind::kClick: return DescribeInputResult(win32host::Click(control));
    case CommandKind::kText: return DescribeInputResult(win32host::TypeText(control, command.text));
    case CommandKind::kSelect:
      if (command.first < 0 || command.first > 0xFFFF) return "no such item";
      return DescribeInputResult(win32host::SelectItem(control, static_cast<int>(command.first)));
    case CommandKind::kScroll:
      // The position must fit an int, and the scroll code must lie in 0..8.
      if (command.second < INT32_MIN || command.second > INT32_MAX || command.first < 0 || command.first > 8)
        return "no such scroll code";
      return DescribeInputResult(
          win32host::Scroll(control, static_cast<int>(command.first), static_cast<int>(command.second)));
    case CommandKind::kWheel:
      if (command.first < -0x7FFF || command.first > 0x7FFF) return "wheel turned too far";
      return DescribeInputResult(win32host::Wheel(control, static_cast<int>(command.first)));
    default: return "unexpected command";
  }
}

std::string PageSession::Answer(const Command& command) {
  // Only the prompt that is open now can be answered, and its number must match target.
  if (!prompt_ || prompt_->number != command.target) return "no such dialog box";
  if (command.kind == CommandKind::kCancel) {
    // A cancel leaves path empty, so a cancelled file dialog returns nothing.
    prompt_->answered = true;
    prompt_->button = IDCANCEL;
    return {};
  }
  if (prompt_->file) {
    std::optional<std::u16string> path = folder_.Choose(command.text, prompt_->must_exist);
    if (!path) return "choose a file inside the data folder";
    prompt_->path = std::move(path);
  } else {
    int button = 0;
    // Accepts digits only. The check before each step stops at four digits, which keeps the number
    // from overflowing: "7" gives 7, "10000" is refused at its fifth digit, and an empty text
    // gives 0, which no box offers.
    for (char16_t c : command.text) {
      if (c < u'0' || c > u'9' || button > 100) return "no such button";
      button = button * 10 + (c - u'0');
    }
    if (std::find(prompt_->buttons.begin(), prompt_->buttons.end(), button) == prompt_->buttons.end())
      return "no such button";
    prompt_->button = button;
  }
  prompt_->answered = true;
  return {};
}

int PageSession::AskMessageBox(const std::u16string& text, const std::u16string& caption, UINT type) {
  Prompt prompt;
  prompt.number = next_prompt_++;
  std::string buttons;
  for (const ButtonChoice& choice : MessageBoxButtons(type)) {
    prompt.buttons.push_back(choice.id);
    buttons += (buttons.empty() ? "" : ",") + std::string("{\"id\":") + std::to_string(choice.id) +
               ",\"label\":" + JsonString(choice.label) + "}";
  }
  prompt.message = "{\"type\":\"prompt\",\"kind\":\"message\",\"n\":" + std::to_string(prompt.number) +
                   ",\"caption\":" + JsonString(caption) + ",\"text\":" + JsonString(text) + ",\"buttons\":[" +
                   buttons + "]}";
  // With one button, a stop or a cancel yields that button; otherwise an unanswered box gives
  // IDCANCEL.
  int fallback = prompt.buttons.size() == 1 ? prompt.buttons.front() : IDCANCEL;
  RunModal(std::move(prompt));
  int answer = prompt_->answered ? prompt_->button : fallback;
  if (std::find(prompt_->buttons.begin(), prompt_->buttons.end(), answer) == prompt_->buttons.end())
    answer = fallback;  // a cancel on a box without one closes it as its only button would
  prompt_.reset();
  return answer;
}

std::optional<std::u16string> PageSession::AskFile(const win32host::FileDialogRequest& request) {
  Prompt prompt;
  prompt.number = next_prompt_++;
  prompt.file = true;
  // An open dialog always needs an existing file; a save dialog needs one only with
  // OFN_FILEMUSTEXIST.
  prompt.must_exist = !request.save || (request.flags & OFN_FILEMUSTEXIST) != 0;
  std::string files;
  // The list comes from FileNames, so it shows only names that Choose would accept.
  for (const std::u16string& name : folder_.FileNames()) files += (files.empty() ? "" : ",") + JsonString(name);
  prompt.message = "{\"type\":\"prompt\",\"kind\":\"file\",\"n\":" + std::to_string(prompt.number) +
                   ",\"save\":" + (request.save ? "true" : "false") + ",\"caption\":" + JsonString(request.title) +
                   ",\"name\":" + JsonString(WindowsFileName(request.initial_file)) + ",\"files\":[" + files + "]}";
  RunModal(std::move(prompt));
  // prompt_ is still set after RunModal, so the answer is copied out before it is reset.
  std::optional<std::u16string> path = prompt_->path;
  prompt_.reset();
  return path;
}

void PageSession::RunModal(Prompt prompt) {
  // The number is kept for the closing message published after the wait.
  std::uint64_t number = prompt.number;
  prompt_ = std::move(prompt);
  publish_(prompt_->message);
  // Timers and the tree keep going while the box is open, as a modal loop pumps on Windows.
  while (!prompt_->answered && !stopping_) PumpUntil(MachineNow() + 200 * sim::kTicksPerMillisecond);
  publish_("{\"type\":\"prompt-closed\",\"n\":" + std::to_string(number) + "}");
}

std::string PageSession::TreeMessage() const {
  std::optional<win32host::WindowView> view = win32host::Snapshot(frame_.frame_window());
  // Without a snapshot of the frame window, the root is JSON null.
  std::string root = view ? DialogJson(*view) : "null";
  return "{\"type\":\"tree\",\"title\":" + JsonString(frame_.title()) + ",\"root\":" + root + "}";
}

std::vector<std::string> PageSession::StateMessages() const {
  std::vector<std::string> messages{TreeMessage()};
  // A client that connects while a prompt is open gets the prompt after the tree, so it can answer
  // it.
  if (prompt_) messages.push_back(prompt_->message);
  return messages;
}

void PageSession::PumpUntil(std::int64_t deadline) {
  for (;;) {
    // The tree is published before stopping_ is checked, so the last change reaches the browser
    // even during a stop.
    if (win32host::ChangeCount() != published_change_) {
      published_change_ = win32host::ChangeCount();
      publish_(TreeMessage());
    }
    if (stopping_) return;
    // The wait ends early on a stop, a new window change or an answered prompt. The loop then
    // publishes and waits again, unless the wait timed out or a prompt was answered.
    bool changed = win32host::PumpMessagesUntil(
        deadline, [this] {
          return stopping_ || win32host::ChangeCount() != published_change_ || (prompt_ && prompt_->answered);
        });
    if (!changed || (prompt_ && prompt_->answered)) return;
  }
}

void PageSession::RequestStop() {
  stopping_ = true;
  // Called from another thread. The empty task only makes the waiting pump return so that it
  // checks stopping_ again.
  win32host::PostTask([] {});  // wakes the message loop
}

}  // namespace pagehost
