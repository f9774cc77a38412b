// The page on the user-interface thread: it opens the page in a frame, applies what browsers send
// (only to controls of this page that a person could reach), answers the page's message boxes
// and file dialogs through the browser, and publishes the dialog tree whenever it changes.
// Every call except RequestStop() belongs to the thread that pumps messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/page_frame.h"
#include "platform/win32/win32host.h"
#include "tools/pagehost/commands.h"
#include "tools/pagehost/data_folder.h"

namespace pagehost {

class PageSession {
 public:
  // `publish` sends a message to every browser (called on this thread; must not block).
  PageSession(const DataFolder& folder, std::function<void(std::string)> publish);
  ~PageSession();
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;

  HRESULT Open(REFCLSID page_class, IUnknown* object);
  void Close();
  win32host::PageFrame& frame() { return frame_; }

  // Empty when the command was delivered, else why it was not.
  std::string Apply(const Command& command);
  // The current tree, and the open prompt if any: what a browser that just came needs.
  std::vector<std::string> StateMessages() const;

  // Pumps messages until `deadline` (machine time) or a stop, publishing each change.
  void PumpUntil(std::int64_t deadline);
  void RequestStop();  // any thread
  bool stopping() const { return stopping_; }

 private:
  struct Prompt {
    std::uint64_t number = 0;
    bool file = false;
    bool must_exist = false;
    std::vector<int> buttons;  // message boxes
    std::string message;       // as published
    bool answered = false;
    int button = 0;
    std::optional<std::u16string> path;
  };

  std::string TreeMessage() const;
  std::string ApplyToControl(const Command& command);
  std::string Answer(const Command& command);
  bool InPage(HWND hwnd) const;
  // The page's modal windows: published, then answered while messages keep flowing.
  int AskMessageBox(const std::u16string& text, const std::u16string& caption, UINT type);
  std::optional<std::u16string> AskFile(const win32host::FileDialogRequest& request);
  void RunModal(Prompt prompt);

  const DataFolder& folder_;
  std::function<void(std::string)> publish_;
  win32host::PageFrame frame_;
  std::atomic<bool> stopping_{false};
  std::uint64_t published_change_ = ~std::uint64_t{0};
  std::optional<Prompt> prompt_;
  std::uint64_t next_prompt_ = 1;
};

// The text a browser shows for an input result ("" for delivered).
std::string DescribeInputResult(win32host::InputResult result);

}  // namespace pagehost
