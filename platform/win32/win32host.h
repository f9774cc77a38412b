// The side of the Win32 layer that a host program and the tests see, which Windows code never
// calls: the user-interface thread's message loop on the machine clock, the hooks that stand in
// for the operating system's own windows (message boxes, file dialogs, beeps), the mapping of drive
// letters to folders, the captured debugger output, a picture of a window tree, and user input
// turned into the messages Windows would send.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/windows.h"

namespace win32host {

// ---- The user-interface thread ---------------------------------------------------------------
// Runs `task` on the thread that pumps messages (any thread may call this).
void PostTask(std::function<void()> task);
// Pumps messages, tasks and timers on the calling thread until machine time reaches `deadline`
// (100 ns units of the machine clock), or `done` holds (checked after each item). Returns
// whether `done` held. Everything due at the deadline itself is delivered.
bool PumpMessagesUntil(std::int64_t deadline, const std::function<bool()>& done = {});
// The same for a span of machine milliseconds from now.
void PumpMessagesFor(DWORD milliseconds);
// Delivers what is due now without waiting.
void PumpPendingMessages();
// Bumped on every change a person could see (text, state, layout, windows made or destroyed).
std::uint64_t ChangeCount();

// ---- Hooks ---------------------------------------------------------------------------------
using MessageBoxHook = std::function<int(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type)>;
void SetMessageBoxHook(MessageBoxHook hook);  // empty: answer IDOK
struct FileDialogRequest {
  bool save = false;
  HWND owner = nullptr;
  std::u16string title;
  std::vector<std::pair<std::u16string, std::u16string>> filters;  // description, pattern
  std::u16string initial_dir;
  std::u16string initial_file;
  std::u16string default_extension;
  DWORD flags = 0;
};
// Returns the chosen Windows path, or nothing when the person cancelled.
using FileDialogHook = std::function<std::optional<std::u16string>(const FileDialogRequest&)>;
void SetFileDialogHook(FileDialogHook hook);  // empty: cancel
struct BeepRecord {
  DWORD frequency;
  DWORD duration_ms;
};
std::vector<BeepRecord> Beeps();
void ClearBeeps();
struct MessageBoxRecord {
  std::u16string text;
  std::u16string caption;
  UINT type;
};
std::vector<MessageBoxRecord> MessageBoxes();

// ---- Files ---------------------------------------------------------------------------------
// Paths "X:\..." of the drive reach files below `folder`; a path that leaves the folder ("..",
// or a link pointing out of it) is refused. Drives without a folder reach nothing.
void SetDriveFolder(char16_t drive, const std::filesystem::path& folder);
void ClearDriveFolders();
// The host file a Windows path names, when it stays inside its drive's folder.
std::optional<std::filesystem::path> MapWindowsPath(std::u16string_view windows_path);

// ---- Debugger output -----------------------------------------------------------------------
std::vector<std::u16string> DebugOutput();
void ClearDebugOutput();
void MirrorDebugOutput(bool to_stderr);

// ---- Filter mappers ------------------------------------------------------------------------
// Lets a test make the built-in mappers uncreatable.
void SetFilterMappersCreatable(bool mapper2, bool mapper);

// ---- Looking at windows --------------------------------------------------------------------
struct WindowView {
  HWND handle = nullptr;
  int id = 0;
  std::u16string class_name;  // "#32770" for dialogs, "Button", "Static", "Edit", ...
  std::u16string text;
  DWORD style = 0;
  RECT rect{};  // pixels, relative to the parent's client area
  bool visible = false;  // its own WS_VISIBLE
  bool enabled = false;  // its own (not WS_DISABLED)
  bool focused = false;
  UINT check = 0;
  std::vector<std::u16string> items;  // combo boxes
  int selection = -1;
  int range_min = 0, range_max = 0, position = 0;  // track bars
  UINT text_limit = 0;                            // edits
  std::u16string theme;
  std::u16string tooltip;
  std::vector<WindowView> children;
};
std::optional<WindowView> Snapshot(HWND root);
// Visible and enabled, with every ancestor: what a person can reach.
bool IsReachable(HWND hwnd);
HWND WindowFromHandleValue(std::uint64_t value);
std::uint64_t HandleValue(HWND hwnd);

// ---- User input ----------------------------------------------------------------------------
enum class InputResult { kDelivered, kNoSuchWindow, kNotReachable, kWrongKind, kRefused };
// A click: buttons toggle or check as their kind does and notify BN_CLICKED; any control takes
// the focus.
InputResult Click(HWND control);
// Text typed into an edit: refused when read-only or (ES_NUMBER) not all digits, cut at the
// limit; notifies EN_CHANGE.
InputResult TypeText(HWND edit, std::u16string_view text);
// A choice in a drop-down list; notifies CBN_SELCHANGE.
InputResult SelectItem(HWND combo, int index);
// A track bar moved by a scroll code (TB_LINEUP ... TB_BOTTOM, TB_THUMBTRACK/TB_THUMBPOSITION with
// `position`): the bar moves, then WM_HSCROLL with the code and, after a drag, TB_ENDTRACK.
InputResult Scroll(HWND trackbar, int code, int position = 0);
// The wheel over the focused control (delta in WHEEL_DELTA units); unhandled, it goes to the parent.
InputResult Wheel(HWND control, int delta);
// A key combination: a registered hot key becomes WM_HOTKEY to its window.
InputResult HotKey(UINT modifiers, UINT virtual_key);

}  // namespace win32host
