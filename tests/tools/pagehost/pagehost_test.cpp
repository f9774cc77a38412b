// The page host without a browser: who may connect, what a command may reach, which files a file
// dialog may name, and how texts travel.
#include <commdlg.h>
#include <unistd.h>

#include <fstream>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <chrono>
#include <future>

#include "tests/platform/win32/test_component/test_component.h"
#include "tests/platform/win32/win32_fixture.h"
#include "tools/pagehost/assets.h"
#include "tools/pagehost/commands.h"
#include "tools/pagehost/data_folder.h"
#include "tools/pagehost/dialog_json.h"
#include "tools/pagehost/filter_object.h"
#include "tools/pagehost/page_session.h"
#include "tools/pagehost/request_guard.h"
#include "tools/pagehost/web_server.h"

namespace {

using pagehost::Command;
using pagehost::CommandKind;

// A fixed 32-character token shared by the guard and server tests. CheckRequest compares it with
// the request's token parameter, so a difference of one character or in length refuses the
// request.
constexpr std::string_view kToken = "00112233445566778899aabbccddeeff";

// Each case gives CheckRequest a target, a Host header, an Origin header and an upgrade flag, with
// port 8080 expected. The table admits only an exact parameter named token, a loopback Host on
// that same port, and an Origin that is empty or plain http on a loopback name with that port.
TEST(RequestGuard, AdmitsOnlyTheTokenFromThisHostAndOrigin) {
  struct Case {
    const char* target;
    const char* host;
    const char* origin;
    // upgrade marks a websocket handshake. The cases hold it to a stricter rule: it is refused
    // without an Origin header even when the token is right.
    bool upgrade;
    bool allowed;
  } cases[] = {
      {"/?token=00112233445566778899aabbccddeeff", "127.0.0.1:8080", "", false, true},
      {"/app.js?token=00112233445566778899aabbccddeeff", "localhost:8080", "", false, true},
      {"/?token=00112233445566778899aabbccddeeff", "127.0.0.1:8080", "http://127.0.0.1:8080", false, true},
      {"/events?x=1&token=00112233445566778899aabbccddeeff", "127.0.0.1:8080", "http://localhost:8080", true, true},
      {"/", "127.0.0.1:8080", "", false, false},                                              // no token
      {"/?token=", "127.0.0.1:8080", "", false, false},                                       // empty token
      {"/?token=00112233445566778899aabbccddeefe", "127.0.0.1:8080", "", false, false},       // wrong token
      {"/?token=00112233445566778899aabbccddeeff0", "127.0.0.1:8080", "", false, false},      // longer
      {"/?tokens=00112233445566778899aabbccddeeff", "127.0.0.1:8080", "", false, false},      // other name
      {"/?token=00112233445566778899aabbccddeeff", "evil.example:8080", "", false, false},    // rebinding
      {"/?token=00112233445566778899aabbccddeeff", "127.0.0.1:8081", "", false, false},       // other port
      {"/?token=00112233445566778899aabbccddeeff", "", "", false, false},                     // no Host
      {"/?token=00112233445566778899aabbccddeeff", "127.0.0.1:8080", "http://evil.example", false, false},
      {"/?token=00112233445566778899aabbccddeeff", "127.0.0.1:8080", "https://127.0.0.1:8080", false, false},
      {"/?token=00112233445566778899aabbccddeeff", "127.0.0.1:8080", "null", false, false},
      {"/events?token=00112233445566778899aabbccddeeff", "127.0.0.1:8080", "", true, false},  // upgrade, no Origin
      {"/events", "127.0.0.1:8080", "http://127.0.0.1:8080", true, false},                    // upgrade, no token
  };
  // Every refusal must carry status 403, so a caller can answer with the verdict's status and need
  // not pick one itself.
  for (const Case& c : cases) {
    pagehost::GuardVerdict verdict = pagehost::CheckRequest({c.target, c.host, c.origin, c.upgrade}, kToken, 8080);
    EXPECT_EQ(verdict.allowed, c.allowed) << c.target << " host " << c.host << " origin " << c.origin;
    if (!verdict.allowed) {
      EXPECT_EQ(verdict.status, 403u);
    }
  }
  // An empty expected token admits nothing, not even a request whose token parameter is also
  // empty. Without this rule, an unset token would match "/?token=".
  EXPECT_FALSE(pagehost::CheckRequest({"/?token=", "127.0.0.1:8080", "", false}, "", 8080).allowed);
  // Two calls give two different tokens, and each is 32 characters long, the same length as
  // kToken.
  EXPECT_NE(pagehost::NewToken(), pagehost::NewToken());
  EXPECT_EQ(pagehost::NewToken().size(), 32u);
}

// ParseCommand reads a verb, a single space and a decimal window number, then the verb's
// arguments. A text command keeps the rest of the line whole, so "a b  c" keeps its double space.
TEST(Commands, ParseOnlyWellFormedMessages) {
  std::optional<Command> text = pagehost::ParseCommand("text 42 a b  c");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->kind, CommandKind::kText);
  EXPECT_EQ(text->target, 42u);
  EXPECT_EQ(text->text, u"a b  c");
  // scroll takes two signed integers after the target, here 4 and -12, and stores them in first
  // and second.
  std::optional<Command> scroll = pagehost::ParseCommand("scroll 7 4 -12");
  ASSERT_TRUE(scroll);
  EXPECT_EQ(scroll->first, 4);
  EXPECT_EQ(scroll->second, -12);
  // The answer text arrives as UTF-8 and comes out as UTF-16: the three bytes after the target
  // become one UTF-16 character.
  std::optional<Command> answer = pagehost::ParseCommand("answer 3 \xe8\xae\xbe.ini");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, u"\u8bbe.ini");
  // The parser rejects an empty line, a missing, non-numeric, negative or oversized target, a
  // doubled space before the target, too many or too few arguments for a verb, and an unknown
  // verb.
  for (const char* bad : {"", "click", "click x", "click -1", "click 5 6", "select 5", "scroll 1 2", "wheel 1 2 3",
                          "hotkey 2", "explode 1", "click 99999999999999999999999", "click  5", "cancel 1 2"})
    EXPECT_FALSE(pagehost::ParseCommand(bad)) << bad;
}

TEST(DialogJson, EscapesEveryTextForJsonAndHtml) {
  EXPECT_EQ(pagehost::JsonString(u"plain 1"), "\"plain 1\"");
  EXPECT_EQ(pagehost::JsonString(u"<b>&\"'\\"), "\"\\u003cb\\u003e\\u0026\\u0022\\u0027\\u005c\"");
  EXPECT_EQ(pagehost::JsonString(u"\n\u2028\u8bbe"), "\"\\u000a\\u2028\\u8bbe\"");
  // A character outside the basic plane is written as its two UTF-16 surrogates, each escaped on
  // its own.
  EXPECT_EQ(pagehost::JsonString(u"\U0001F600"), "\"\\ud83d\\ude00\"");  // a pair stays a pair
}

// Win32Test provides data_, the folder under which these tests create their files.
class DataFolderTest : public testing_support::Win32Test {};

// Choose maps a name typed into a file dialog to a drive-D: path for a file inside the data
// folder, or to nothing. With must_exist set, the file must already be a regular file there.
TEST_F(DataFolderTest, FileNamesStayInsideTheFolder) {
  std::filesystem::path inside = data_ / "files";
  std::filesystem::path outside = data_ / "outside";
  std::filesystem::create_directories(outside);
  { std::ofstream(outside / "secret.txt") << "x"; }
  pagehost::DataFolder folder(inside);
  std::filesystem::create_directories(inside / "sub");
  { std::ofstream(inside / "settings.ini") << "[a]\n"; }
  { std::ofstream(inside / "sub" / "b.ini") << "[b]\n"; }
  // Three links are made: one to a file outside the folder, one to the outside folder, and one to
  // a file inside. Only the last may be chosen, because Choose judges where a link leads and not
  // its name.
  std::filesystem::create_symlink(outside / "secret.txt", inside / "leak.txt");
  std::filesystem::create_symlink(outside, inside / "leakdir");
  std::filesystem::create_symlink(inside / "settings.ini", inside / "alias.ini");

  struct Case {
    std::u16string name;
    bool must_exist;
    std::optional<std::u16string> path;
  } cases[] = {
      {u"settings.ini", true, u"D:\\settings.ini"},
      {u"new.ini", false, u"D:\\new.ini"},
      {u"new.ini", true, std::nullopt},  // an open dialog names existing files only
      {u"sub\\b.ini", true, u"D:\\sub\\b.ini"},
      {u"alias.ini", true, u"D:\\alias.ini"},  // a link that stays inside
      {u"", false, std::nullopt},
      {u"..", false, std::nullopt},
      {u"..\\outside\\secret.txt", true, std::nullopt},
      {u"sub/../../outside/secret.txt", true, std::nullopt},
      {u"sub\\..\\settings.ini", true, std::nullopt},  // no climbing at all
      {u"/etc/passwd", true, std::nullopt},
      {u"\\settings.ini", true, std::nullopt},
      {u"C:\\settings.ini", true, std::nullopt},
      {u"D:settings.ini", true, std::nullopt},
      {u"settings.ini:stream", false, std::nullopt},
      {u"leak.txt", true, std::nullopt},
      {u"leakdir\\secret.txt", true, std::nullopt},
      {u"leakdir\\fresh.txt", false, std::nullopt},
      {u"sub", false, std::nullopt},  // a folder is not a file
      {u"bad\nname", false, std::nullopt},
  };
  // Each case expects either the drive-D: path the dialog would return or nullopt. The table
  // refuses any '..' component, rooted and drive-qualified names, names with a colon or a control
  // character, links that lead out, and folders.
  for (const Case& c : cases) {
    EXPECT_EQ(folder.Choose(c.name, c.must_exist), c.path) << std::string(c.name.begin(), c.name.end());
  }
  // FileNames lists only regular files directly in the folder, in this order. The sub folder, its
  // b.ini and both links that lead outside are left out, but the link to settings.ini is listed.
  EXPECT_EQ(folder.FileNames(), (std::vector<std::u16string>{u"alias.ini", u"settings.ini"}));
  // The page's default paths land in the folder.
  EXPECT_EQ(win32host::MapWindowsPath(u"C:\\HDMI_EDID_R.BIN"), folder.path() / "HDMI_EDID_R.BIN");
  EXPECT_EQ(win32host::MapWindowsPath(u"D:\\"), folder.path());
  // WindowsFileName keeps only the last component of a Windows path, which is the name a dialog
  // shows.
  EXPECT_EQ(pagehost::WindowsFileName(u"C:\\HDMI_EDID_R.BIN"), u"HDMI_EDID_R.BIN");
}

// The test page opened by a session on a filter object without a filter.
class PageSessionTest : public testing_support::Win32Test {
 protected:
  // Loads and registers the test component, starts COM, and opens the test page on a filter object
  // made with no filter. The page window is taken to be the first child of the session's frame
  // window.
  void SetUp() override {
    Win32Test::SetUp();
    module_ = LoadLibraryW(ComponentPath().c_str());
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllRegisterServer"))(), S_OK);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    folder_.emplace(data_ / "files");
    // The publish callback stores every message the session sends, so a test can search the
    // published JSON afterwards.
    session_.emplace(*folder_, [this](std::string message) { published_.push_back(std::move(message)); });
    ASSERT_EQ(pagehost::FilterObject::Create(nullptr, {}, &object_), S_OK);
    // Open receives the page's class and the filter object as the IKsObject interface.
    ASSERT_EQ(session_->Open(CLSID_TestPage, static_cast<IKsObject*>(object_)), S_OK);
    page_ = win32host::Snapshot(session_->frame().frame_window())->children.front().handle;
  }
  // Tears down in the reverse order of SetUp. The session goes before the object it was opened on,
  // and the folder only after the session built from it. The library is unregistered and freed
  // only after COM has uninitialised.
  void TearDown() override {
    session_.reset();
    if (object_ != nullptr) object_->Release();
    folder_.reset();
    CoFreeUnusedLibraries();
    CoUninitialize();
    reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllUnregisterServer"))();
    FreeLibrary(module_);
    Win32Test::TearDown();
  }
  // A message that does not parse never reaches the session; the helper returns "malformed" for
  // it.
  std::string Apply(const std::string& message) {
    std::optional<Command> command = pagehost::ParseCommand(message);
    return command ? session_->Apply(*command) : "malformed";
  }
  // Gives a control's handle as the decimal number that commands use to name a window.
  std::string Handle(int id) { return std::to_string(win32host::HandleValue(GetDlgItem(page_, id))); }
  // Reads at most 63 characters of a control's text plus the terminator, which is enough for every
  // control checked here.
  std::u16string Text(int id) {
    WCHAR text[64];
    GetDlgItemTextW(page_, id, text, 64);
    return text;
  }

  HMODULE module_ = nullptr;
  std::optional<pagehost::DataFolder> folder_;
  std::optional<pagehost::PageSession> session_;
  pagehost::FilterObject* object_ = nullptr;
  HWND page_ = nullptr;
  std::vector<std::string> published_;
};

TEST_F(PageSessionTest, EventsReachOnlyVisibleEnabledControlsOfThePage) {
  // Hidden and disabled controls refuse clicks and text alike, with the same reply.
  EXPECT_EQ(Apply("click " + Handle(IDC_TEST_HIDDEN)), "the control is hidden or disabled");
  EXPECT_EQ(Apply("click " + Handle(IDC_TEST_DISABLED)), "the control is hidden or disabled");
  EXPECT_EQ(Apply("text " + Handle(IDC_TEST_HIDDEN) + " x"), "the control is hidden or disabled");
  // A control inside a hidden parent is not reachable either.
  ShowWindow(page_, SW_HIDE);
  EXPECT_EQ(Apply("click " + Handle(IDC_TEST_CHECK)), "the control is hidden or disabled");
  ShowWindow(page_, SW_SHOW);
  // A window that is not part of the page, and one that does not exist.
  HWND stranger = CreateWindowExW(0, u"Button", u"X", WS_POPUP | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
  // A button outside the page gets "no such window" and stays unchecked, and a number that names
  // no window gets the same reply.
  EXPECT_EQ(Apply("click " + std::to_string(win32host::HandleValue(stranger))), "no such window");
  EXPECT_EQ(IsDlgButtonChecked(stranger, 0), 0u);
  DestroyWindow(stranger);
  EXPECT_EQ(Apply("click 123456789"), "no such window");

  // An empty reply means the command went through. The click toggles the check box as a real click
  // would, and the page logs it.
  EXPECT_EQ(Apply("click " + Handle(IDC_TEST_CHECK)), "");
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_TEST_CHECK), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(win32host::DebugOutput().back(), u"[QV] CLICK 1001 CHECKED 1\n");
}

TEST_F(PageSessionTest, TextIsAppliedAsAPersonCouldTypeIt) {
  // Text goes through the control's own rules. The read-only edit keeps FIXED, the number edit
  // refuses a letter, and the limited edit cuts 0123456789 to its first eight digits.
  EXPECT_EQ(Apply("text " + Handle(IDC_TEST_READONLY) + " changed"), "the control refused the input");
  EXPECT_EQ(Text(IDC_TEST_READONLY), u"FIXED");
  EXPECT_EQ(Apply("text " + Handle(IDC_TEST_NUMBER) + " 12a"), "the control refused the input");
  EXPECT_EQ(Apply("text " + Handle(IDC_TEST_NUMBER) + " 123"), "");
  EXPECT_EQ(Text(IDC_TEST_NUMBER), u"123");
  EXPECT_EQ(Apply("text " + Handle(IDC_TEST_EDIT) + " 0123456789"), "");
  EXPECT_EQ(Text(IDC_TEST_EDIT), u"01234567");  // EM_LIMITTEXT 8
  // The combo box refuses index 3 and accepts index 2. The reply tells the page only that the
  // control refused, not why.
  EXPECT_EQ(Apply("select " + Handle(IDC_TEST_COMBO) + " 3"), "the control refused the input");
  EXPECT_EQ(Apply("select " + Handle(IDC_TEST_COMBO) + " 2"), "");
  // scroll's first argument is the trackbar action code. The page's label then shows the slider
  // position after the step.
  EXPECT_EQ(Apply("scroll " + Handle(IDC_TEST_SLIDER) + " 3 0"), "");  // TB_PAGEDOWN
  EXPECT_EQ(Text(IDC_TEST_SLIDER_LABEL), u"132");
  EXPECT_EQ(Apply("click " + Handle(IDC_TEST_BUTTON)), "");
}

TEST_F(PageSessionTest, TheTreeIsPublishedWhenItChanges) {
  // PumpUntil(0) handles only what is already pending. The first published tree carries the page
  // title and the page's markup text escaped, never as a raw tag.
  session_->PumpUntil(0);
  ASSERT_FALSE(published_.empty());
  std::string first = published_.back();
  EXPECT_NE(first.find("\"title\":\"Test Properties\""), std::string::npos);
  EXPECT_NE(first.find("\\u003cb\\u003enot bold"), std::string::npos);
  EXPECT_EQ(first.find("<b>"), std::string::npos);
  std::size_t before = published_.size();
  // Pumping one simulated second fires the page timer once. Its new text causes a fresh tree to be
  // published, yet StateMessages still holds a single message.
  session_->PumpUntil(machine().clock().Now() + 1000 * sim::kTicksPerMillisecond);  // one timer tick
  ASSERT_GT(published_.size(), before);
  EXPECT_NE(published_.back().find("TICKS 1"), std::string::npos);
  EXPECT_EQ(session_->StateMessages().size(), 1u);
}

TEST_F(PageSessionTest, MessageBoxesAreAnsweredByTheBrowserWithOfferedButtonsOnly) {
  std::vector<std::string> replies;
  // The posted tasks run in order while MessageBoxW waits. A click is refused while the box is
  // open, an answer with a button the box did not offer or a prompt number that does not exist is
  // refused, and the last answer closes the box with that result.
  win32host::PostTask([&] { replies.push_back(Apply("click " + Handle(IDC_TEST_CHECK))); });
  win32host::PostTask([&] { replies.push_back(Apply("answer 1 1")); });  // IDOK is not offered
  win32host::PostTask([&] { replies.push_back(Apply("answer 2 7")); });  // no such prompt
  win32host::PostTask([&] { replies.push_back(Apply("answer 1 7")); });  // IDNO
  EXPECT_EQ(MessageBoxW(page_, u"Overwrite <file>?", u"Save", MB_YESNO), IDNO);
  EXPECT_EQ(replies, (std::vector<std::string>{"a dialog box is open", "no such button", "no such dialog box", ""}));
  // The refused click left the check box unchanged.
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_TEST_CHECK), 0u);
  // The published prompt carries the box's text escaped, and a prompt-closed message is the last
  // one published.
  auto prompt = std::find_if(published_.begin(), published_.end(),
                             [](const std::string& m) { return m.find("\"type\":\"prompt\"") != std::string::npos; });
  ASSERT_NE(prompt, published_.end());
  EXPECT_NE(prompt->find("Overwrite \\u003cfile\\u003e?"), std::string::npos);
  EXPECT_NE(published_.back().find("prompt-closed"), std::string::npos);
}

TEST_F(PageSessionTest, FileDialogsNameOnlyFilesInTheDataFolder) {
  std::vector<std::string> replies;
  // Answers that climb out of the folder or give an absolute path are refused and the dialog stays
  // open. The third answer names a file inside the folder and ends the dialog.
  win32host::PostTask([&] { replies.push_back(Apply("answer 1 ..\\escape.ini")); });
  win32host::PostTask([&] { replies.push_back(Apply("answer 1 /tmp/escape.ini")); });
  win32host::PostTask([&] { replies.push_back(Apply("answer 1 saved.ini")); });
  // The default name uses drive C:. The prompt published for the dialog shows only its file name.
  WCHAR file[260] = u"C:\\HDMI_EDID_R.BIN";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = page_;
  dialog.lpstrFile = file;
  dialog.nMaxFile = 260;
  dialog.lpstrInitialDir = u"D:\\";
  dialog.Flags = OFN_OVERWRITEPROMPT;
  ASSERT_TRUE(GetSaveFileNameW(&dialog));
  // The chosen file comes back in the dialog's own buffer as a D: path.
  EXPECT_EQ(std::u16string(file), u"D:\\saved.ini");
  EXPECT_EQ(replies[0], "choose a file inside the data folder");
  EXPECT_EQ(replies[1], "choose a file inside the data folder");
  EXPECT_EQ(replies[2], "");
  auto prompt = std::find_if(published_.begin(), published_.end(),
                             [](const std::string& m) { return m.find("\"kind\":\"file\"") != std::string::npos; });
  ASSERT_NE(prompt, published_.end());
  EXPECT_NE(prompt->find("\"name\":\"HDMI_EDID_R.BIN\""), std::string::npos);

  // Cancelled, an open dialog returns FALSE.
  win32host::PostTask([&] { replies.push_back(Apply("answer 2 missing.ini")); });
  win32host::PostTask([&] { replies.push_back(Apply("cancel 2")); });
  // Clearing the buffer gives the open dialog no default name.
  file[0] = 0;
  EXPECT_FALSE(GetOpenFileNameW(&dialog));
  EXPECT_EQ(replies[3], "choose a file inside the data folder");
}

// The server itself applies the guard, and its channel carries messages both ways.
TEST(WebServer, RefusesForeignRequestsAndServesTheTokenHolder) {
  namespace beast = boost::beast;
  namespace http = beast::http;
  namespace websocket = beast::websocket;
  using tcp = boost::asio::ip::tcp;
  // The handlers fulfil these promises so the test thread can wait, with a time limit, for the
  // first connection and the first message. Each promise is set only once here.
  std::promise<std::uint64_t> opened;
  std::promise<std::string> received;
  pagehost::WebHandlers handlers;
  handlers.opened = [&](std::uint64_t client) { opened.set_value(client); };
  handlers.received = [&](std::uint64_t, std::string message) { received.set_value(std::move(message)); };
  // The server serves the page assets and admits only requests that carry kToken.
  pagehost::WebServer server(pagehost::PageAssets(), handlers, std::string(kToken));
  std::string error;
  // Port 0 lets the system pick a free port. port() reports the chosen one, and the Host header
  // must name it.
  ASSERT_TRUE(server.Start(0, &error)) << error;
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  std::string token = "?token=" + std::string(kToken);
  boost::asio::io_context io;

  // Sends one plain GET on a fresh connection, with the given Host header and the Origin header
  // when it is non-empty, and returns the response.
  auto get = [&](const std::string& target, const std::string& host_header, const std::string& origin) {
    tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, host_header);
    if (!origin.empty()) request.set(http::field::origin, origin);
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return response;
  };
  // A missing token, a foreign Host or a foreign Origin gets 403. An admitted request for an
  // unknown path gets 404, so the guard runs before the path lookup.
  EXPECT_EQ(get("/", host, "").result_int(), 403u);
  EXPECT_EQ(get("/" + token, "evil.example:80", "").result_int(), 403u);
  EXPECT_EQ(get("/" + token, host, "http://evil.example").result_int(), 403u);
  EXPECT_EQ(get("/nothing" + token, host, "").result_int(), 404u);
  auto page = get("/" + token, host, "");
  EXPECT_EQ(page.result_int(), 200u);
  // The served page links app.js with the same token query, so the page's next request passes the
  // guard too.
  EXPECT_NE(page.body().find("app.js" + token), std::string::npos);
  EXPECT_NE(page[http::field::content_type].find("text/html"), std::string::npos);

  // Performs a websocket handshake with the given Origin and returns true when the server accepted
  // the upgrade.
  auto handshake = [&](const std::string& target, const std::string& origin, websocket::stream<tcp::socket>& ws) {
    ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
    ws.set_option(websocket::stream_base::decorator(
        [origin](websocket::request_type& request) { request.set(http::field::origin, origin); }));
    beast::error_code code;
    ws.handshake(host, target, code);
    return !code;
  };
  {
    // A handshake with a foreign Origin and one without the token are both refused.
    websocket::stream<tcp::socket> foreign(io);
    EXPECT_FALSE(handshake("/events" + token, "http://evil.example", foreign));
    websocket::stream<tcp::socket> tokenless(io);
    EXPECT_FALSE(handshake("/events", "http://" + host, tokenless));
  }
  websocket::stream<tcp::socket> ws(io);
  ASSERT_TRUE(handshake("/events" + token, "http://" + host, ws));
  // opened reports the client id once a handshake is accepted, and that id is what Send needs to
  // reach this client.
  auto opened_client = opened.get_future();
  ASSERT_EQ(opened_client.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Text from the browser reaches the received handler exactly as sent; the server does not parse
  // it.
  ws.write(boost::asio::buffer(std::string("click 5")));
  auto message = received.get_future();
  ASSERT_EQ(message.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(message.get(), "click 5");
  // Send pushes a message to the single client named by its id.
  server.Send(opened_client.get(), "{\"type\":\"refused\"}");
  beast::flat_buffer buffer;
  ws.read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), "{\"type\":\"refused\"}");
}

}  // namespace
