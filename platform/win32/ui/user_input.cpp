// What a person does, turned into what Windows' controls do and the messages they send.
#include <algorithm>

#include "platform/win32/commctrl.h"
#include "platform/win32/ui/message_queue.h"
#include "platform/win32/ui/window_table.h"
#include "platform/win32/win32host.h"

namespace win32host {

namespace {

using win32::ui::FindWindow;
using win32::ui::Kind;
using win32::ui::Window;

// *window is set on every path and is null only for kNoSuchWindow.
InputResult CheckReachable(HWND hwnd, Window** window) {
  *window = FindWindow(hwnd);
  if (*window == nullptr) return InputResult::kNoSuchWindow;
  return IsReachable(hwnd) ? InputResult::kDelivered : InputResult::kNotReachable;
}

bool IsAutoRadio(const Window& window) {
  return window.kind == Kind::kButton && (window.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

// The siblings of a radio button in its group: from the last WS_GROUP control before it up to the
// next WS_GROUP control.
std::vector<HWND> GroupOf(const Window& button) {
  // Without a parent the button forms a group of one.
  Window* parent = FindWindow(button.parent);
  if (parent == nullptr) return {button.handle};
  const std::vector<HWND>& siblings = parent->children;
  auto self = std::find(siblings.begin(), siblings.end(), button.handle);
  auto start = self;
  // Walks back from the button itself until it reaches a WS_GROUP control or the first sibling.
  // For siblings A(WS_GROUP) B C D(WS_GROUP), starting at C stops at A.
  while (start != siblings.begin()) {
    Window* window = FindWindow(*start);
    if (window != nullptr && (window->style & WS_GROUP) != 0) break;
    --start;
  }
  std::vector<HWND> group;
  for (auto it = start; it != siblings.end(); ++it) {
    Window* window = FindWindow(*it);
    if (window == nullptr) continue;
    // The start control may carry WS_GROUP itself. Any later one ends the group, so the example
    // gives {A, B, C}.
    if (it != start && (window->style & WS_GROUP) != 0) break;
    group.push_back(*it);
  }
  return group;
}

}  // namespace

// True only when the window and its ancestors are visible (checked by IsWindowVisible), the window
// is enabled, and each parent up to the desktop is enabled. GetParent returns null at the desktop,
// which ends the walk.
bool IsReachable(HWND hwnd) { return IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) && [&] {
  for (HWND parent = GetParent(hwnd); parent != nullptr; parent = GetParent(parent))
    if (!IsWindowEnabled(parent)) return false;
  return true;
}(); }

InputResult Click(HWND control) {
  Window* button;
  InputResult result = CheckReachable(control, &button);
  if (result != InputResult::kDelivered) return result;
  SetFocus(control);
  // SetFocus sends focus messages whose handlers may destroy the control, so its existence is
  // checked again.
  if (FindWindow(control) == nullptr) return InputResult::kDelivered;
  if (button->kind != Kind::kButton) return InputResult::kDelivered;  // a click on a label only focuses
  DWORD type = button->style & BS_TYPEMASK;
  if (type == BS_GROUPBOX) return InputResult::kWrongKind;
  if (type == BS_AUTOCHECKBOX) {
    SendMessageW(control, BM_SETCHECK, button->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
  } else if (type == BS_AUTO3STATE) {
    // Cycles 0 → 1 → 2 → 0, that is unchecked, checked, indeterminate.
    SendMessageW(control, BM_SETCHECK, (button->check + 1) % 3, 0);
  } else if (type == BS_AUTORADIOBUTTON) {
    // Other auto radio buttons in the group are cleared before this one is checked. Non-radio
    // siblings in the group are left alone.
    for (HWND other : GroupOf(*button)) {
      Window* sibling = FindWindow(other);
      if (sibling != nullptr && IsAutoRadio(*sibling) && other != control) SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    SendMessageW(control, BM_SETCHECK, BST_CHECKED, 0);
  }
  // Push buttons and other button types skip the check changes and only notify the parent.
  if (Window* still = FindWindow(control)) win32::ui::NotifyParent(*still, BN_CLICKED);
  return InputResult::kDelivered;
}

InputResult TypeText(HWND edit_handle, std::u16string_view text) {
  Window* edit;
  InputResult result = CheckReachable(edit_handle, &edit);
  if (result != InputResult::kDelivered) return result;
  if (edit->kind != Kind::kEdit) return InputResult::kWrongKind;
  if ((edit->style & ES_READONLY) != 0) return InputResult::kRefused;
  // Input that breaks a style rule is refused as a whole rather than filtered.
  if ((edit->style & ES_NUMBER) != 0 &&
      !std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
    return InputResult::kRefused;
  if ((edit->style & ES_MULTILINE) == 0 &&
      std::any_of(text.begin(), text.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }))
    return InputResult::kRefused;
  // Truncates to text_limit, then upper-cases only ASCII a–z. For example, "abc" with limit 2
  // becomes "AB".
  std::u16string typed(text.substr(0, std::min<std::size_t>(text.size(), edit->text_limit)));
  if ((edit->style & ES_UPPERCASE) != 0)
    for (char16_t& c : typed)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  SetFocus(edit_handle);
  // WM_SETTEXT reports EN_CHANGE, as a typed change does.
  SendMessageW(edit_handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
  return InputResult::kDelivered;
}

InputResult SelectItem(HWND combo_handle, int index) {
  Window* combo;
  InputResult result = CheckReachable(combo_handle, &combo);
  if (result != InputResult::kDelivered) return result;
  if (combo->kind != Kind::kComboBox) return InputResult::kWrongKind;
  if (index < 0 || index >= static_cast<int>(combo->items.size())) return InputResult::kRefused;
  SetFocus(combo_handle);
  // Choosing the current item sends no notification.
  if (SendMessageW(combo_handle, CB_GETCURSEL, 0, 0) == index) return InputResult::kDelivered;
  SendMessageW(combo_handle, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // CB_SETCURSEL does not notify, so CBN_SELCHANGE is sent here to match a user's choice.
  if (Window* still = FindWindow(combo_handle)) win32::ui::NotifyParent(*still, CBN_SELCHANGE);
  return InputResult::kDelivered;
}

InputResult Scroll(HWND bar_handle, int code, int position) {
  Window* bar;
  InputResult result = CheckReachable(bar_handle, &bar);
  if (result != InputResult::kDelivered) return result;
  if (bar->kind != Kind::kTrackBar) return InputResult::kWrongKind;
  // Example: position 5, line_size 1 and range 0..10. TB_LINEUP gives 4, and TB_PAGEDOWN with
  // page_size 5 gives 10. The result is clamped, so overshoots stop at the range ends.
  int target = bar->position;
  switch (code) {
    case TB_LINEUP: target -= bar->line_size; break;
    case TB_LINEDOWN: target += bar->line_size; break;
    case TB_PAGEUP: target -= bar->page_size; break;
    case TB_PAGEDOWN: target += bar->page_size; break;
    case TB_TOP: target = bar->range_min; break;
    case TB_BOTTOM: target = bar->range_max; break;
    case TB_THUMBTRACK:
    case TB_THUMBPOSITION: target = position; break;
    default: return InputResult::kRefused;
  }
  target = std::clamp(target, bar->range_min, bar->range_max);
  SetFocus(bar_handle);
  SendMessageW(bar_handle, TBM_SETPOS, TRUE, target);
  HWND parent = bar->parent;
  auto notify = [&](int scroll_code, int thumb) {
    SendMessageW(parent, WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(scroll_code), static_cast<WORD>(thumb)),
                 reinterpret_cast<LPARAM>(bar_handle));
  };
  // A drag reports the track, then the final position; every gesture ends with TB_ENDTRACK.
  bool thumb = code == TB_THUMBTRACK || code == TB_THUMBPOSITION;
  if (thumb) {
    notify(TB_THUMBTRACK, target);
    notify(TB_THUMBPOSITION, target);
  } else {
    notify(code, 0);
  }
  notify(TB_ENDTRACK, 0);
  return InputResult::kDelivered;
}

InputResult Wheel(HWND control, int delta) {
  Window* window;
  InputResult result = CheckReachable(control, &window);
  if (result != InputResult::kDelivered) return result;
  SetFocus(control);
  // The wheel delta fills the high word as a signed 16-bit value, so -120 is stored as 0xFF88. The
  // low word carries no key flags. Any kind of window accepts it.
  SendMessageW(control, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))), 0);
  return InputResult::kDelivered;
}

InputResult HotKey(UINT modifiers, UINT virtual_key) {
  HWND hwnd;
  int id;
  // Refused when no window holds this combination, with MOD_NOREPEAT ignored.
  if (!win32::ui::MessageQueue::Instance().FindHotKey(modifiers, virtual_key, &hwnd, &id)) return InputResult::kRefused;
  // Posted rather than sent, so the window sees WM_HOTKEY only on the next pump.
  PostMessageW(hwnd, WM_HOTKEY, static_cast<WPARAM>(id),
               MAKELPARAM(static_cast<WORD>(modifiers & ~static_cast<UINT>(MOD_NOREPEAT)), static_cast<WORD>(virtual_key)));
  return InputResult::kDelivered;
}

}  // namespace win32host
