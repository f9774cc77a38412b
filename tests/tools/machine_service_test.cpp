// The machine service with real client processes: two applications stream from one card at once,
// a killed application leaves the others streaming and nothing outstanding, a handle is good only
// in the process that opened it, malformed messages get an error reply and leave the service
// serving, and a second service on the same socket refuses to start. The capture and control
// tools work through it as they do on a machine of their own.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/ks/door/socket_messages.h"
#include "platform/ks/ks_ioctl.h"
#include "tests/integration/external_tools.h"
#include "tests/tools/child_process.h"

namespace {

namespace door = ksim::ks::door;
namespace wire = ksim::ks::door::wire;
using test_support::ChildProcess;

// The service encodes for real while its paced clock runs: a sanitizer build needs a slower clock
// for the pictures to complete at the card's pace.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr const char* kServiceRate = "0.1";
#else
constexpr const char* kServiceRate = "0.5";
#endif

class MachineServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/capdrv-machine-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    socket_ = (dir_ / "run" / "machine.sock").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A service at half real time: the clients get slack on a busy machine, and no picture is missed
  // for want of a buffer.
  std::unique_ptr<ChildProcess> StartService(const std::string& rate = kServiceRate) {
    auto service = std::make_unique<ChildProcess>(std::vector<std::string>{
        MACHINE_BINARY, "--socket", socket_, "--state", (dir_ / "state").string(), "--rate", rate});
    EXPECT_TRUE(service->WaitForLine("serving on")) << service->Output();
    return service;
  }
  std::unique_ptr<ChildProcess> Client(std::vector<std::string> args) {
    args.insert(args.begin(), CLIENT_BINARY);
    args.insert(args.begin() + 2, {"--machine", socket_});
    return std::make_unique<ChildProcess>(args);
  }
  // SIGTERM, then the clean stop: every handle closed and nothing left in the pool.
  static void StopAndCheckLedger(ChildProcess& service) {
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(), 0) << service.Output();
    EXPECT_TRUE(service.WaitForLine("handles still open: 0")) << service.Output();
    EXPECT_TRUE(service.WaitForLine("pool ledger: empty")) << service.Output();
  }

  std::filesystem::path dir_;
  std::string socket_;
};

TEST_F(MachineServiceTest, TwoClientsStreamFromOneCardAndBothGetEveryPicture) {
  auto service = StartService();
  auto previews = Client({"stream", "--kind", "preview", "--input", "0", "--pictures", "45"});
  auto h264 = Client({"stream", "--kind", "h264", "--input", "0", "--pictures", "45"});
  EXPECT_EQ(previews->Wait(), 0) << previews->Output();
  EXPECT_EQ(h264->Wait(), 0) << h264->Output();
  EXPECT_TRUE(previews->WaitForLine("gaps 0 empty 0"));
  EXPECT_TRUE(h264->WaitForLine("gaps 0 empty 0"));
  struct stat folder{}, socket_file{};
  ASSERT_EQ(stat((dir_ / "run").c_str(), &folder), 0);
  ASSERT_EQ(stat(socket_.c_str(), &socket_file), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(socket_file.st_mode & 0777, 0600u);
  StopAndCheckLedger(*service);
}

TEST_F(MachineServiceTest, KilledClientIsClosedLikeADeadProcessAndOthersStreamOn) {
  auto service = StartService();
  auto doomed = Client({"stream", "--kind", "preview", "--input", "1", "--forever"});
  auto survivor = Client({"stream", "--kind", "h264", "--input", "1", "--pictures", "60"});
  ASSERT_TRUE(doomed->WaitForLine("streaming")) << doomed->Output();
  ASSERT_TRUE(survivor->WaitForLine("streaming")) << survivor->Output();
  doomed->Signal(SIGKILL);
  EXPECT_EQ(doomed->Wait(), 128 + SIGKILL);
  EXPECT_TRUE(service->WaitForLine("process " + std::to_string(doomed->pid()) + " left")) << service->Output();
  EXPECT_EQ(survivor->Wait(), 0) << survivor->Output();
  // The dead process's preview pin was closed: another process can take it again.
  auto successor = Client({"stream", "--kind", "preview", "--input", "1", "--pictures", "5"});
  EXPECT_EQ(successor->Wait(), 0) << successor->Output();
  StopAndCheckLedger(*service);
}

TEST_F(MachineServiceTest, AHandleIsGoodOnlyInTheProcessThatOpenedIt) {
  auto service = StartService();
  auto owner = Client({"open"});
  std::string line;
  ASSERT_TRUE(owner->WaitForLine("handle ", &line)) << owner->Output();
  std::string handle = line.substr(line.find(' ') + 1);
  auto thief = Client({"forge", "--handle", handle});
  EXPECT_EQ(thief->Wait(), 0) << thief->Output();
  owner->CloseStdin();  // the owner closes its handle, which the thief could not
  EXPECT_EQ(owner->Wait(), 0) << owner->Output();
  StopAndCheckLedger(*service);
}

// A raw connection that speaks the message format by hand.
class RawConnection {
 public:
  explicit RawConnection(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    wire::Message hello;
    connected_ = connected_ && wire::ReadMessage(fd_, &hello) == wire::ReadStatus::kMessage;
  }
  ~RawConnection() { close(fd_); }
  bool connected() const { return connected_; }
  bool Send(std::uint32_t kind, std::uint64_t tag, const door::Bytes& body, std::uint32_t length, int fd = -1) {
    door::Bytes message(sizeof(wire::MessageHeader) + body.size());
    wire::MessageHeader header{length, kind, tag};
    std::memcpy(message.data(), &header, sizeof header);
    if (!body.empty()) std::memcpy(message.data() + sizeof header, body.data(), body.size());
    if (fd < 0) return send(fd_, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
    return wire::WriteMessage(fd_, static_cast<wire::MessageKind>(kind), tag, body, fd);
  }
  bool SendBytes(const door::Bytes& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // The status of the reply to `tag`, or 1 when none came.
  NTSTATUS ReplyStatus(std::uint64_t tag) {
    wire::Message message;
    if (wire::ReadMessage(fd_, &message) != wire::ReadStatus::kMessage || message.header.tag != tag) return 1;
    door::Reply reply;
    std::vector<std::uint32_t> used;
    return wire::DecodeReply(message.body, &reply, &used) ? reply.status : 1;
  }
  bool HungUp() {
    wire::Message message;
    return wire::ReadMessage(fd_, &message) == wire::ReadStatus::kClosed;
  }
  bool Next(wire::Message* message) { return wire::ReadMessage(fd_, message) == wire::ReadStatus::kMessage; }
  // Sends a message without waiting for room: false when the socket is full (nothing sent then).
  bool SendNow(std::uint32_t kind, std::uint64_t tag, const door::Bytes& body) {
    door::Bytes message = wire::FrameMessage(static_cast<wire::MessageKind>(kind), tag, body);
    return send(fd_, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(message.size());
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

door::Bytes RequestBody(door::Operation operation, ULONG io_control = 0,
                        std::vector<wire::BufferRef> buffers = {}) {
  door::Request request;
  request.operation = operation;
  request.io_control = io_control;
  request.handle = 0x104;
  if (io_control == IOCTL_KS_READ_STREAM) request.output.resize(sizeof(KSSTREAM_HEADER));
  return wire::EncodeRequest(request, buffers);
}

TEST_F(MachineServiceTest, MalformedMessagesGetAnErrorReplyAndTheServiceServesOn) {
  auto service = StartService();
  door::Bytes unknown_operation = RequestBody(door::Operation::kOpen);
  unknown_operation[0] = 0xE7;
  door::Bytes truncated = RequestBody(door::Operation::kOpen);
  truncated.resize(truncated.size() - 3);
  door::Bytes unmapped_buffer =
      RequestBody(door::Operation::kDeviceControl, IOCTL_KS_READ_STREAM, {wire::BufferRef{77, 4096}});
  int unsealed = memfd_create("unsealed", MFD_CLOEXEC);
  ASSERT_EQ(ftruncate(unsealed, 4096), 0);
  struct Case {
    const char* what;
    std::uint32_t kind;
    door::Bytes body;
    int fd;
    NTSTATUS expected;
  };
  const Case cases[] = {
      {"truncated body", 2, truncated, -1, STATUS_INVALID_PARAMETER},
      {"three bytes", 2, {1, 2, 3}, -1, STATUS_INVALID_PARAMETER},
      {"unknown operation", 2, unknown_operation, -1, STATUS_INVALID_PARAMETER},
      {"unknown message kind", 77, RequestBody(door::Operation::kOpen), -1, STATUS_INVALID_PARAMETER},
      {"wait sent to the service", 2, RequestBody(door::Operation::kWait), -1, STATUS_INVALID_DEVICE_REQUEST},
      {"forged handle", 2, RequestBody(door::Operation::kClose), -1, STATUS_INVALID_HANDLE},
      {"read into an unmapped buffer", 2, unmapped_buffer, -1, STATUS_INVALID_PARAMETER},
      {"buffer that can shrink", 5, wire::EncodeRegion({1, 4096}), unsealed, STATUS_INVALID_PARAMETER},
      {"buffer mapping without memory", 5, wire::EncodeRegion({1, 4096}), -1, STATUS_INVALID_PARAMETER},
  };
  RawConnection raw(socket_);
  ASSERT_TRUE(raw.connected());
  std::uint64_t tag = 100;
  for (const Case& c : cases) {
    ++tag;
    ASSERT_TRUE(raw.Send(c.kind, tag, c.body, static_cast<std::uint32_t>(c.body.size()), c.fd)) << c.what;
    EXPECT_EQ(raw.ReplyStatus(tag), c.expected) << c.what;
  }
  close(unsealed);
  // An oversized length: an error reply, then the connection ends (the stream can not be trusted).
  RawConnection oversized(socket_);
  ASSERT_TRUE(oversized.Send(2, 7, {}, wire::kMaxBody + 1));
  EXPECT_EQ(oversized.ReplyStatus(7), STATUS_INVALID_BUFFER_SIZE);
  EXPECT_TRUE(oversized.HungUp());
  {
    RawConnection half_header(socket_);  // hangs up inside a message
    ASSERT_TRUE(half_header.SendBytes({2, 0, 0, 0, 2, 0}));
  }
  auto lister = Client({"list"});
  EXPECT_EQ(lister->Wait(), 0) << lister->Output();
  StopAndCheckLedger(*service);
}

// A process that leaves its answers unread until the service's socket is full still gets every
// answer whole and once, and the service serves on: what could not be written at once waits behind
// what was written in part. The answers of the service's reader (malformed requests, stream
// requests) keep the order of the requests; property requests are answered by workers meanwhile.
// A stream request sent to be answered by its completion alone gets its refusal that way.
TEST_F(MachineServiceTest, AnswersLeftUnreadUntilTheSocketIsFullArriveWholeAndOnce) {
  auto service = StartService();
  RawConnection raw(socket_);
  ASSERT_TRUE(raw.connected());
  constexpr std::uint64_t kRequests = 3000;
  struct Kind {
    wire::MessageKind sent;
    door::Bytes body;
    wire::MessageKind answer;
    NTSTATUS status;
  };
  const Kind kinds[] = {
      {wire::MessageKind::kStreamRequest, RequestBody(door::Operation::kDeviceControl, IOCTL_KS_READ_STREAM),
       wire::MessageKind::kCompletion, STATUS_INVALID_HANDLE},
      {wire::MessageKind::kRequest, {1, 2, 3}, wire::MessageKind::kReply, STATUS_INVALID_PARAMETER},
      {wire::MessageKind::kStreamRequest, RequestBody(door::Operation::kDeviceControl, IOCTL_KS_PROPERTY),
       wire::MessageKind::kCompletion, STATUS_INVALID_PARAMETER},
      {wire::MessageKind::kRequest, RequestBody(door::Operation::kDeviceControl, IOCTL_KS_PROPERTY),
       wire::MessageKind::kReply, STATUS_INVALID_HANDLE},  // carried by a worker
  };
  auto kind_of = [&](std::uint64_t tag) -> const Kind& { return kinds[tag % std::size(kinds)]; };
  auto by_reader = [&](std::uint64_t tag) { return tag % std::size(kinds) != 3; };

  // The sender writes without reading until the socket to the service is full: the service took
  // no more, as it does while its answers wait for room. Then it goes on waiting for room itself.
  std::mutex mutex;
  std::condition_variable changed;
  bool stalled = false;
  std::thread sender([&] {
    for (std::uint64_t tag = 1; tag <= kRequests; ++tag) {
      const Kind& kind = kind_of(tag);
      const auto sent = static_cast<std::uint32_t>(kind.sent);
      if (!stalled && raw.SendNow(sent, tag, kind.body)) continue;
      {
        std::lock_guard<std::mutex> lock(mutex);
        stalled = true;
        changed.notify_all();
      }
      if (!raw.Send(sent, tag, kind.body, static_cast<std::uint32_t>(kind.body.size()))) break;
    }
    std::lock_guard<std::mutex> lock(mutex);
    stalled = true;
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return stalled; }));
  }
  std::set<std::uint64_t> answered;
  std::uint64_t last_by_reader = 0;
  for (std::uint64_t count = 0; count < kRequests; ++count) {
    wire::Message message;
    ASSERT_TRUE(raw.Next(&message)) << "after " << count << " answers";
    const std::uint64_t tag = message.header.tag;
    ASSERT_TRUE(tag >= 1 && tag <= kRequests && answered.insert(tag).second) << "tag " << tag << " after " << count;
    if (by_reader(tag)) {
      EXPECT_GT(tag, last_by_reader);
      last_by_reader = tag;
    }
    door::Reply reply;
    std::vector<std::uint32_t> used;
    ASSERT_TRUE(wire::DecodeReply(message.body, &reply, &used)) << tag;
    EXPECT_EQ(message.header.kind, static_cast<std::uint32_t>(kind_of(tag).answer)) << tag;
    EXPECT_EQ(reply.status, kind_of(tag).status) << tag;
  }
  sender.join();
  auto lister = Client({"list"});
  EXPECT_EQ(lister->Wait(), 0) << lister->Output();
  StopAndCheckLedger(*service);
}

TEST_F(MachineServiceTest, ASecondServiceOnTheSameSocketRefusesToStart) {
  auto first = StartService();
  ChildProcess second({MACHINE_BINARY, "--socket", socket_, "--state", (dir_ / "state2").string()});
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_TRUE(second.WaitForLine("another machine service already serves")) << second.Output();
  auto lister = Client({"list"});
  EXPECT_EQ(lister->Wait(), 0) << lister->Output();
  // A service that died without cleaning up leaves its socket behind; the next one replaces it.
  first->Signal(SIGKILL);
  first->Wait();
  ASSERT_TRUE(std::filesystem::exists(socket_));
  auto next = StartService();
  auto again = Client({"list"});
  EXPECT_EQ(again->Wait(), 0) << again->Output();
  StopAndCheckLedger(*next);
}

TEST_F(MachineServiceTest, RefusesARuntimeFolderOthersCanOpen) {
  std::filesystem::create_directories(dir_ / "open");
  chmod((dir_ / "open").c_str(), 0755);
  ChildProcess service({MACHINE_BINARY, "--socket", (dir_ / "open" / "machine.sock").string()});
  EXPECT_EQ(service.Wait(), 1);
  EXPECT_TRUE(service.WaitForLine("can be opened by other users")) << service.Output();
}

// ffprobe's fields of each stream of a file, in order.
std::vector<std::map<std::string, std::string>> ProbeStreams(const std::filesystem::path& file) {
  std::string output = integration::RunCommand(
      "ffprobe -v error -show_entries stream=codec_name,r_frame_rate,avg_frame_rate,start_time:format=start_time,"
      "duration -of compact=nokey=0 '" + file.string() + "'");
  std::vector<std::map<std::string, std::string>> sections;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, '|')) {
      std::size_t equals = part.find('=');
      fields[equals == std::string::npos ? "section" : part.substr(0, equals)] =
          equals == std::string::npos ? part : part.substr(equals + 1);
    }
    sections.push_back(std::move(fields));
  }
  return sections;
}


TEST_F(MachineServiceTest, CaptureThroughTheServiceWritesFilesThatPlayAtTheCardsRate) {
  if (std::system("ffprobe -version >/dev/null 2>&1") != 0) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "ffprobe missing";
    GTEST_SKIP() << "ffprobe not installed";
  }
  auto service = StartService(kServiceRate);
  const std::filesystem::path out = dir_ / "out";
  // The service's inputs are known once it is reached: a missing one stops the tool before it starts.
  ChildProcess missing({CAPTURE_BINARY, "--machine", socket_, "--inputs", "7", "--out", out.string()});
  EXPECT_EQ(missing.Wait(), 2) << missing.Output();
  EXPECT_TRUE(missing.WaitForLine("--inputs: the machine has no input 7 (its inputs are 0-3)")) << missing.Output();
  EXPECT_FALSE(std::filesystem::exists(out));
  ChildProcess capture(
      {CAPTURE_BINARY, "--machine", socket_, "--seconds", "2", "--inputs", "1", "--out", out.string()});
  ASSERT_EQ(capture.Wait(), 0) << capture.Output();
  for (const char* name : {"ch1.mkv", "ch1.y4m", "contact-sheet.png", "summary.json"}) {
    EXPECT_TRUE(std::filesystem::exists(out / name)) << name << "\n" << capture.Output();
  }
  auto sections = ProbeStreams(out / "ch1.mkv");
  ASSERT_EQ(sections.size(), 4u) << "main, secondary and audio track, then the format";
  EXPECT_EQ(sections[0]["codec_name"], "h264");
  EXPECT_EQ(sections[1]["codec_name"], "h264");
  EXPECT_EQ(sections[2]["codec_name"], "pcm_s16le");
  for (int video : {0, 1}) {
    EXPECT_EQ(sections[video]["r_frame_rate"], "30000/1001") << "track " << video;
    EXPECT_EQ(sections[video]["avg_frame_rate"], "30000/1001") << "track " << video;
  }
  // The card's times: two seconds of the service's machine, sound and pictures on one time line.
  // (The 40 ms lip-sync bound is judged on the virtual clock; here real encoding time passes as
  // machine time, and a sanitizer build on a busy machine stretches the first picture's.)
  double span = std::stod(sections[3]["duration"]) - std::stod(sections[3]["start_time"]);
  EXPECT_NEAR(span, 2.0, 0.2);
  double av_offset = std::stod(sections[2]["start_time"]) - std::stod(sections[0]["start_time"]);
  EXPECT_LE(std::abs(av_offset), 0.25);
  StopAndCheckLedger(*service);
}

TEST_F(MachineServiceTest, CtlSetsAValueThroughTheServiceAndReadsItBack) {
  auto service = StartService();
  auto ctl = [this](std::vector<std::string> args, std::string* output) {
    args.insert(args.begin(), {CTL_BINARY, "--machine", socket_});
    ChildProcess run(args);
    int code = run.Wait();
    *output = run.Output();
    return code;
  };
  std::string output;
  ASSERT_EQ(ctl({"--input", "2", "--set", "brightness=201"}, &output), 0) << output;
  // Another process reads what the first one left in the service's device.
  ASSERT_EQ(ctl({"--input", "2", "--get", "brightness"}, &output), 0) << output;
  EXPECT_NE(output.find("BRIGHTNESS = 201"), std::string::npos) << output;
  ASSERT_EQ(ctl({"--input", "0", "--get", "brightness"}, &output), 0) << output;
  EXPECT_EQ(output.find("BRIGHTNESS = 201"), std::string::npos) << "input 0 keeps its own value: " << output;
  // The service keeps its own registry; a value out of range is refused through it too.
  EXPECT_EQ(ctl({"--state", (dir_ / "x").string(), "--get", "brightness"}, &output), 2) << output;
  EXPECT_EQ(ctl({"--input", "2", "--set", "brightness=256"}, &output), 2) << output;
  EXPECT_NE(output.find("out of range"), std::string::npos) << output;
  // The custom set by its contract names, through the service as well.
  ASSERT_EQ(ctl({"--input", "2", "--set", "gop=10"}, &output), 0) << output;
  ASSERT_EQ(ctl({"--input", "2", "--get", "CustomEncoderVideoGopProperty"}, &output), 0) << output;
  EXPECT_NE(output.find("gop = 10"), std::string::npos) << output;
  EXPECT_EQ(ctl({"--input", "2", "--set", "gop=ten"}, &output), 2) << output;
  StopAndCheckLedger(*service);
}

TEST_F(MachineServiceTest, ClientWithoutAServiceGetsAClearError) {
  auto client = Client({"list"});
  EXPECT_EQ(client->Wait(), 3);
  EXPECT_TRUE(client->WaitForLine("cannot reach the machine")) << client->Output();
}

}  // namespace
