// The test page in a frame: dialog items against Win32's results, user input, timers on the
// machine clock, hot keys and tooltips.
#include <commctrl.h>
#include <ole2.h>

#include "platform/win32/page_frame.h"
#include "tests/platform/win32/test_component/test_component.h"
#include "tests/platform/win32/win32_fixture.h"

namespace {

// An object the page attaches to.
struct Object : IUnknown {
  // Only IUnknown is answered; the fixture owns the object as a member, so AddRef and Release just
  // return 1.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = riid == IID_IUnknown ? this : nullptr;
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

class DialogTest : public testing_support::Win32Test {
 protected:
  // Registration comes before CoInitialize and Open, so the frame can create CLSID_TestPage;
  // TearDown undoes these steps in reverse.
  void SetUp() override {
    Win32Test::SetUp();
    module_ = LoadLibraryW(ComponentPath().c_str());
    ASSERT_NE(module_, nullptr);
    reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllRegisterServer"))();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(frame_.Open(CLSID_TestPage, &object_), S_OK);
    page_ = GetWindow();
    ASSERT_NE(page_, nullptr);
  }
  void TearDown() override {
    frame_.Close();
    CoFreeUnusedLibraries();
    CoUninitialize();
    reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllUnregisterServer"))();
    FreeLibrary(module_);
    Win32Test::TearDown();
  }
  // The page is the frame window's first child; null if the snapshot fails or the frame has no
  // child.
  HWND GetWindow() {
    auto view = win32host::Snapshot(frame_.frame_window());
    return view && !view->children.empty() ? view->children.front().handle : nullptr;
  }
  // Longer text is cut to fit the 256-character buffer.
  std::u16string Text(int id) {
    WCHAR text[256];
    GetDlgItemTextW(page_, id, text, 256);
    return text;
  }
  HWND Item(int id) { return GetDlgItem(page_, id); }

  HMODULE module_ = nullptr;
  Object object_;
  win32host::PageFrame frame_;
  HWND page_ = nullptr;
};

TEST_F(DialogTest, PageInfoComesFromTheResourcesInPixels) {
  EXPECT_EQ(frame_.title(), u"Test Properties");
  EXPECT_EQ(frame_.info().size.cx, 450);  // 300 dialog units at 6 pixels per 4
  EXPECT_EQ(frame_.info().size.cy, 325);  // 200 units at 13 per 8
  RECT rect;
  ASSERT_TRUE(GetWindowRect(Item(IDC_TEST_CHECK), &rect));
  // The page's client area starts at screen x 0 here, since the client x computed below is also
  // 15.
  EXPECT_EQ(rect.left, 15);
  EXPECT_EQ(rect.top, 26);
  POINT point{rect.left, rect.top};
  ScreenToClient(page_, &point);
  EXPECT_EQ(point.x, 15);
  EXPECT_EQ(GetParent(Item(IDC_TEST_CHECK)), page_);
  EXPECT_EQ(GetParent(page_), frame_.frame_window());
}

TEST_F(DialogTest, GetDlgItemIntMatchesWindows) {
  // Leading spaces are skipped, trailing letters fail the whole parse, '-' is accepted only when
  // signed, and anything outside 32 bits fails; e.g. signed -2147483648 comes back as 0x80000000.
  struct Case {
    const char16_t* text;
    BOOL is_signed;
    UINT value;
    BOOL translated;
  } cases[] = {
      {u"123", FALSE, 123, TRUE},          {u"  42", FALSE, 42, TRUE},
      {u"", FALSE, 0, FALSE},              {u"abc", FALSE, 0, FALSE},
      {u"12ab", FALSE, 0, FALSE},          {u"-5", TRUE, static_cast<UINT>(-5), TRUE},
      {u"-5", FALSE, 0, FALSE},            {u"4294967295", FALSE, 4294967295u, TRUE},
      {u"4294967296", FALSE, 0, FALSE},    {u"2147483647", TRUE, 2147483647u, TRUE},
      {u"2147483648", TRUE, 0, FALSE},     {u"-2147483648", TRUE, 0x80000000u, TRUE},
      {u"-2147483649", TRUE, 0, FALSE},    {u"99999999999999999999", FALSE, 0, FALSE},
  };
  for (const Case& c : cases) {
    SetDlgItemTextW(page_, IDC_TEST_EDIT, c.text);
    // 7 shows whether the call wrote the flag at all.
    BOOL translated = 7;
    UINT value = GetDlgItemInt(page_, IDC_TEST_EDIT, &translated, c.is_signed);
    EXPECT_EQ(value, c.value) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(translated, c.translated);
  }
}

TEST_F(DialogTest, CheckRadioButtonSetsTheWholeRange) {
  struct Case {
    int first, last, check;
    UINT a, b, c;
  } cases[] = {
      {IDC_TEST_RADIO_A, IDC_TEST_RADIO_C, IDC_TEST_RADIO_B, 0, 1, 0},
      {IDC_TEST_RADIO_A, IDC_TEST_RADIO_C, IDC_TEST_RADIO_C, 0, 0, 1},
      {IDC_TEST_RADIO_A, IDC_TEST_RADIO_B, IDC_TEST_RADIO_A, 1, 0, 1},  // C is outside the range
      {IDC_TEST_RADIO_A, IDC_TEST_RADIO_C, 9999, 0, 0, 0},              // no button of the range
  };
  for (const Case& c : cases) {
    // CheckRadioButton reports success even when the id to check lies outside the range.
    EXPECT_TRUE(CheckRadioButton(page_, c.first, c.last, c.check));
    EXPECT_EQ(IsDlgButtonChecked(page_, IDC_TEST_RADIO_A), c.a);
    EXPECT_EQ(IsDlgButtonChecked(page_, IDC_TEST_RADIO_B), c.b);
    EXPECT_EQ(IsDlgButtonChecked(page_, IDC_TEST_RADIO_C), c.c);
  }
  EXPECT_FALSE(CheckDlgButton(page_, 4242, BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(page_, 4242), 0u);
}

TEST_F(DialogTest, ClicksToggleCheckBoxesAndMoveTheRadioGroup) {
  using win32host::InputResult;
  EXPECT_EQ(win32host::Click(Item(IDC_TEST_CHECK)), InputResult::kDelivered);
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_TEST_CHECK), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(win32host::Click(Item(IDC_TEST_RADIO_C)), InputResult::kDelivered);  // push-like radio
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_TEST_RADIO_A), 0u);
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_TEST_RADIO_C), 1u);
  // Each click logs the control id and its new check state: 1001 for the check box, 1004 for radio
  // C.
  auto lines = win32host::DebugOutput();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], u"[QV] CLICK 1001 CHECKED 1\n");
  EXPECT_EQ(lines[1], u"[QV] CLICK 1004 CHECKED 1\n");
  EXPECT_EQ(GetFocus(), Item(IDC_TEST_RADIO_C));
}

TEST_F(DialogTest, InputReachesOnlyVisibleEnabledControlsAsTypingWould) {
  using win32host::InputResult;
  EXPECT_EQ(win32host::Click(Item(IDC_TEST_HIDDEN)), InputResult::kNotReachable);
  EXPECT_EQ(win32host::Click(Item(IDC_TEST_DISABLED)), InputResult::kNotReachable);
  EXPECT_EQ(win32host::Click(reinterpret_cast<HWND>(0x12345678)), InputResult::kNoSuchWindow);
  EXPECT_TRUE(win32host::DebugOutput().empty());
  // Disabling the page must also make its enabled controls unreachable.
  EnableWindow(page_, FALSE);
  EXPECT_EQ(win32host::Click(Item(IDC_TEST_CHECK)), InputResult::kNotReachable) << "a disabled dialog disables its controls";
  EnableWindow(page_, TRUE);

  EXPECT_EQ(win32host::TypeText(Item(IDC_TEST_READONLY), u"X"), InputResult::kRefused);
  EXPECT_EQ(Text(IDC_TEST_READONLY), u"FIXED");
  EXPECT_EQ(win32host::TypeText(Item(IDC_TEST_NUMBER), u"12a"), InputResult::kRefused);
  EXPECT_EQ(win32host::TypeText(Item(IDC_TEST_NUMBER), u"120"), InputResult::kDelivered);
  EXPECT_EQ(Text(IDC_TEST_NUMBER), u"120");
  EXPECT_EQ(win32host::TypeText(Item(IDC_TEST_EDIT), u"0123456789"), InputResult::kDelivered);
  EXPECT_EQ(Text(IDC_TEST_EDIT), u"01234567") << "cut at EM_LIMITTEXT";
  SetDlgItemTextW(page_, IDC_TEST_EDIT, u"0123456789");
  EXPECT_EQ(Text(IDC_TEST_EDIT), u"0123456789") << "a program's text is not limited";
}

TEST_F(DialogTest, TrackBarGesturesSendWindowsScrollCodes) {
  // The cases run in order on one slider, each starting where the last ended: from 128, a page or
  // line moves it by 4; from 254 a page down stops at 255.
  struct Case {
    int code;
    int position;
    int expected_position;
    std::vector<std::u16string> lines;
  } cases[] = {
      {TB_PAGEDOWN, 0, 132, {u"[QV] SCROLL 3 0\n", u"[QV] SCROLL 8 0\n"}},
      {TB_PAGEUP, 0, 128, {u"[QV] SCROLL 2 0\n", u"[QV] SCROLL 8 0\n"}},
      {TB_LINEDOWN, 0, 132, {u"[QV] SCROLL 1 0\n", u"[QV] SCROLL 8 0\n"}},
      {TB_THUMBTRACK, 250, 250, {u"[QV] SCROLL 5 250\n", u"[QV] SCROLL 4 250\n", u"[QV] SCROLL 8 0\n"}},
      {TB_PAGEDOWN, 0, 254, {u"[QV] SCROLL 3 0\n", u"[QV] SCROLL 8 0\n"}},
      {TB_PAGEDOWN, 0, 255, {u"[QV] SCROLL 3 0\n", u"[QV] SCROLL 8 0\n"}},  // clamped at the range
      {TB_TOP, 0, 0, {u"[QV] SCROLL 6 0\n", u"[QV] SCROLL 8 0\n"}},
  };
  HWND slider = Item(IDC_TEST_SLIDER);
  for (const Case& c : cases) {
    win32host::ClearDebugOutput();
    ASSERT_EQ(win32host::Scroll(slider, c.code, c.position), win32host::InputResult::kDelivered);
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), c.expected_position);
    EXPECT_EQ(win32host::DebugOutput(), c.lines);
    std::string number = std::to_string(c.expected_position);
    // The label beside the slider shows the new position.
    EXPECT_EQ(Text(IDC_TEST_SLIDER_LABEL), std::u16string(number.begin(), number.end()));
  }
}

TEST_F(DialogTest, ComboSelectionNotifiesOnlyForTheUser) {
  EXPECT_EQ(SendDlgItemMessageW(page_, IDC_TEST_COMBO, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendDlgItemMessageW(page_, IDC_TEST_COMBO, CB_SETCURSEL, 2, 0), 2);
  // Index 7 is past the 3 items, so the call fails and clears the selection, which CB_GETCURSEL
  // reports as CB_ERR.
  EXPECT_EQ(SendDlgItemMessageW(page_, IDC_TEST_COMBO, CB_SETCURSEL, 7, 0), CB_ERR);
  EXPECT_EQ(SendDlgItemMessageW(page_, IDC_TEST_COMBO, CB_GETCURSEL, 0, 0), CB_ERR);
  // Selections made by the program write no debug line; only SelectItem below logs one.
  EXPECT_TRUE(win32host::DebugOutput().empty());
  EXPECT_EQ(win32host::SelectItem(Item(IDC_TEST_COMBO), 1), win32host::InputResult::kDelivered);
  EXPECT_EQ(win32host::DebugOutput(), std::vector<std::u16string>{u"[QV] LANGUAGE 1\n"});
}

TEST_F(DialogTest, OneMachineSecondGivesExactlyOneTickOfASecondTimer) {
  // The page's 1000 ms timer hasn't fired at 999 ms of machine time and fires as the 1000th
  // millisecond passes.
  win32host::PumpMessagesFor(999);
  EXPECT_EQ(Text(IDC_TEST_TICKS), u"TICKS 0");
  win32host::PumpMessagesFor(1);
  EXPECT_EQ(Text(IDC_TEST_TICKS), u"TICKS 1");
  win32host::PumpMessagesFor(1000);
  EXPECT_EQ(Text(IDC_TEST_TICKS), u"TICKS 2");
  // The second KillTimer fails because timer 1 no longer exists, and no tick follows.
  EXPECT_TRUE(KillTimer(page_, 1));
  EXPECT_FALSE(KillTimer(page_, 1));
  win32host::PumpMessagesFor(5000);
  EXPECT_EQ(Text(IDC_TEST_TICKS), u"TICKS 2");
}

TEST_F(DialogTest, WheelOverAFocusedEditReachesTheDialog) {
  SetDlgItemTextW(page_, IDC_TEST_NUMBER, u"10");
  // Wheel up over the focused number lowers it by 1 and wheel down raises it: 10 goes to 9, then
  // two steps down give 11.
  EXPECT_EQ(win32host::Wheel(Item(IDC_TEST_NUMBER), WHEEL_DELTA), win32host::InputResult::kDelivered);
  EXPECT_EQ(Text(IDC_TEST_NUMBER), u"9");
  win32host::Wheel(Item(IDC_TEST_NUMBER), -WHEEL_DELTA);
  win32host::Wheel(Item(IDC_TEST_NUMBER), -WHEEL_DELTA);
  EXPECT_EQ(Text(IDC_TEST_NUMBER), u"11");
}

TEST_F(DialogTest, HotKeyAndTooltipsAndStaleHandles) {
  EXPECT_FALSE(IsWindowVisible(Item(IDC_TEST_DEBUG_GROUP)));
  // Ctrl+D shows the debug group once the posted message is pumped; Ctrl+E has no registration.
  EXPECT_EQ(win32host::HotKey(MOD_CONTROL, 'D'), win32host::InputResult::kDelivered);
  win32host::PumpPendingMessages();
  EXPECT_TRUE(IsWindowVisible(Item(IDC_TEST_DEBUG_GROUP)));
  EXPECT_EQ(win32host::HotKey(MOD_CONTROL, 'E'), win32host::InputResult::kRefused);

  auto view = win32host::Snapshot(page_);
  ASSERT_TRUE(view);
  auto check = std::find_if(view->children.begin(), view->children.end(), [](auto& c) { return c.id == IDC_TEST_CHECK; });
  ASSERT_NE(check, view->children.end());
  EXPECT_EQ(check->tooltip, u"244 : 1");

  // After the frame closes, each call on this handle must fail without effect.
  HWND stale = Item(IDC_TEST_CHECK);
  frame_.Close();
  EXPECT_FALSE(IsWindow(stale));
  EXPECT_FALSE(ShowWindow(stale, SW_SHOW));
  EXPECT_EQ(SendMessageW(stale, BM_GETCHECK, 0, 0), 0);
  EXPECT_FALSE(SetWindowTextW(stale, u"x"));
  EXPECT_EQ(win32host::Click(stale), win32host::InputResult::kNoSuchWindow);
  EXPECT_FALSE(RegisterHotKey(stale, 1, MOD_CONTROL, 'D'));
  // Closing the window also dropped its Ctrl+D registration.
  EXPECT_EQ(win32host::HotKey(MOD_CONTROL, 'D'), win32host::InputResult::kRefused) << "gone with its window";
}

TEST_F(DialogTest, StringsAndVersionComeFromTheResourceFile) {
  WCHAR text[64];
  // LoadStringW returns the length without the terminator; with room for 4 it copies 3 characters
  // and the null.
  EXPECT_EQ(LoadStringW(module_, 2, text, 64), 8);
  EXPECT_EQ(std::u16string(text), u"CHECK ME");
  EXPECT_EQ(LoadStringW(module_, 101, text, 64), 4);
  EXPECT_EQ(std::u16string(text), u"设备属性");
  EXPECT_EQ(LoadStringW(module_, 2, text, 4), 3);
  EXPECT_EQ(std::u16string(text), u"CHE");
  // An id with no string returns 0.
  EXPECT_EQ(LoadStringW(module_, 777, text, 64), 0);
}

}  // namespace
