// Message boxes, beeps and the file dialogs: the host answers them through its hooks.
#include <algorithm>
#include <mutex>

#include "platform/win32/commdlg.h"
#include "platform/win32/commctrl.h"
#include "platform/win32/ui/window_table.h"
#include "platform/win32/uxtheme.h"
#include "platform/win32/win32host.h"

namespace {

// mutex guards all four fields. Hooks are copied out under it and called outside it.
struct Hooks {
  std::mutex mutex;
  win32host::MessageBoxHook message_box;
  win32host::FileDialogHook file_dialog;
  std::vector<win32host::BeepRecord> beeps;
  std::vector<win32host::MessageBoxRecord> boxes;
};

Hooks& TheHooks() {
  static Hooks hooks;
  return hooks;
}

// The filter string: pairs of terminated texts, ended by an empty one.
std::vector<std::pair<std::u16string, std::u16string>> Filters(LPCWSTR filter) {
  // Example: "Text\0*.txt\0\0" gives one pair ("Text", "*.txt"). A description with no pattern
  // after it ends parsing, and a null filter gives no pairs.
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  while (filter != nullptr && *filter != 0) {
    std::u16string description(filter);
    // Steps past the text and its terminator to the start of the next string.
    filter += description.size() + 1;
    if (*filter == 0) break;
    std::u16string pattern(filter);
    filter += pattern.size() + 1;
    pairs.emplace_back(std::move(description), std::move(pattern));
  }
  return pairs;
}

BOOL RunFileDialog(LPOPENFILENAMEW ofn, bool save) {
  // Fails without calling the hook when the caller's buffer is missing or empty.
  if (ofn == nullptr || ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) return FALSE;
  win32host::FileDialogRequest request;
  request.save = save;
  request.owner = ofn->hwndOwner;
  request.title = ofn->lpstrTitle == nullptr ? u"" : ofn->lpstrTitle;
  request.filters = Filters(ofn->lpstrFilter);
  request.initial_dir = ofn->lpstrInitialDir == nullptr ? u"" : ofn->lpstrInitialDir;
  request.initial_file = ofn->lpstrFile;
  request.default_extension = ofn->lpstrDefExt == nullptr ? u"" : ofn->lpstrDefExt;
  request.flags = ofn->Flags;
  // Copying the hook lets it run without the mutex held. The hook can then call MessageBoxW or set
  // hooks without deadlocking on the non-recursive mutex.
  win32host::FileDialogHook hook;
  {
    std::lock_guard lock(TheHooks().mutex);
    hook = TheHooks().file_dialog;
  }
  if (!hook) return FALSE;
  std::optional<std::u16string> chosen = hook(request);
  if (!chosen) return FALSE;
  std::u16string path = *chosen;
  std::size_t dot = path.rfind(u'.');
  std::size_t slash = path.rfind(u'\\');
  // Appends the default extension only when the file-name part has no dot. For example, with
  // extension "txt", "C:\a.b\file" has its last dot before the last slash, so it becomes
  // "C:\a.b\file.txt".
  if (!request.default_extension.empty() && (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)))
    path += u"." + request.default_extension;
  // Rejects a path that leaves no room for the terminator, so a path of exactly nMaxFile
  // characters fails.
  if (path.size() >= ofn->nMaxFile) return FALSE;  // FNERR_BUFFERTOOSMALL
  std::copy(path.begin(), path.end(), ofn->lpstrFile);
  ofn->lpstrFile[path.size()] = 0;
  slash = path.rfind(u'\\');
  // Offsets index into lpstrFile. For "C:\x\f.txt", nFileOffset is 5 and nFileExtension is 7. A
  // dot before the file name gives extension 0.
  ofn->nFileOffset = static_cast<WORD>(slash == std::u16string::npos ? 0 : slash + 1);
  dot = path.rfind(u'.');
  ofn->nFileExtension = static_cast<WORD>(dot == std::u16string::npos || dot < ofn->nFileOffset ? 0 : dot + 1);
  return TRUE;
}

}  // namespace

// Every box is recorded, even without a hook, so MessageBoxes can list it. A null caption becomes
// "Error", and with no hook the result is IDOK.
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  std::u16string text = lpText == nullptr ? u"" : lpText;
  std::u16string caption = lpCaption == nullptr ? u"Error" : lpCaption;
  win32host::MessageBoxHook hook;
  {
    std::lock_guard lock(TheHooks().mutex);
    TheHooks().boxes.push_back({text, caption, uType});
    hook = TheHooks().message_box;
  }
  return hook ? hook(hWnd, text, caption, uType) : IDOK;
}

int MessageBeep(UINT) { return TRUE; }

// Records the beep, then waits its duration in machine time. Tests can read it through Beeps.
BOOL Beep(DWORD dwFreq, DWORD dwDuration) {
  {
    std::lock_guard lock(TheHooks().mutex);
    TheHooks().beeps.push_back({dwFreq, dwDuration});
  }
  Sleep(dwDuration);  // Beep returns when the sound has played
  return TRUE;
}

BOOL GetOpenFileNameW(LPOPENFILENAMEW lpofn) { return RunFileDialog(lpofn, false); }
BOOL GetSaveFileNameW(LPOPENFILENAMEW lpofn) { return RunFileDialog(lpofn, true); }
DWORD CommDlgExtendedError() { return 0; }

// Stores the sub-app name as the window's theme and bumps the window table's change count. A null
// name becomes an empty theme.
HRESULT SetWindowTheme(HWND hwnd, LPCWSTR pszSubAppName, LPCWSTR) {
  win32::ui::Window* window = win32::ui::FindWindow(hwnd);
  if (window == nullptr) return E_HANDLE;
  window->theme = pszSubAppName == nullptr ? u"" : pszSubAppName;
  win32::ui::WindowTable::Instance().Changed();
  return S_OK;
}

// Only checks that the pointer is non-null. The requested classes are not inspected.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) { return picce != nullptr; }
void InitCommonControls() {}

namespace win32host {

void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard lock(TheHooks().mutex);
  TheHooks().message_box = std::move(hook);
}
void SetFileDialogHook(FileDialogHook hook) {
  std::lock_guard lock(TheHooks().mutex);
  TheHooks().file_dialog = std::move(hook);
}
std::vector<BeepRecord> Beeps() {
  std::lock_guard lock(TheHooks().mutex);
  return TheHooks().beeps;
}
// Clears the recorded message boxes as well as the beeps.
void ClearBeeps() {
  std::lock_guard lock(TheHooks().mutex);
  TheHooks().beeps.clear();
  TheHooks().boxes.clear();
}
std::vector<MessageBoxRecord> MessageBoxes() {
  std::lock_guard lock(TheHooks().mutex);
  return TheHooks().boxes;
}

}  // namespace win32host
