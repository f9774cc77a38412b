// The capture tool end to end: its Matroska files play at the card's rate with audio in step,
// its Y4M holds the source pictures, its contact sheet shows one tile per input, and bad
// options stop it with one line before it writes anything. FFmpeg's programs judge the files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/tw5864/sources/burned_code.h"
#include "sim/tw5864/sources/pattern.h"
#include "tests/integration/external_tools.h"
#include "tools/capture/contact_sheet.h"

namespace {

namespace fs = std::filesystem;
using integration::ReadFile;
using integration::RunCommand;

// Result of one run of the tool; an exit_code of -1 means the process did not exit normally, for
// example because a signal killed it.
struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the tool with `args`, collecting its standard output and error in files beside `dir`.
ToolRun RunTool(const std::string& args, const fs::path& scratch) {
  // Output is redirected to files rather than pipes; each run overwrites the stdout.txt and
  // stderr.txt left by the previous one.
  fs::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
  std::string command = std::string(CAPTURE_TOOL_PATH) + " " + args + " >" + out.string() + " 2>" + err.string();
  int status = std::system(command.c_str());
  ToolRun run;
  // std::system returns a wait status, so the exit code is taken from it only when the child
  // exited normally.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto text = [](const fs::path& path) {
    std::vector<std::uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
  };
  run.out = text(out);
  run.err = text(err);
  return run;
}

// Runs both programs on every call, with no caching, and succeeds only when both can be started.
bool FfmpegPresent() { return std::system("ffprobe -version >/dev/null 2>&1 && ffmpeg -version >/dev/null 2>&1") == 0; }

// Skips the test when the programs are missing, but fails it when CI is exactly "true", so CI
// never passes silently without the checks.
#define REQUIRE_FFMPEG()                                                            \
  do {                                                                              \
    if (!FfmpegPresent()) {                                                         \
      const char* ci = std::getenv("CI");                                           \
      if (ci != nullptr && std::string(ci) == "true") FAIL() << "ffprobe/ffmpeg missing"; \
      GTEST_SKIP() << "ffprobe/ffmpeg not installed";                               \
    }                                                                               \
  } while (0)

// "key=value|key=value" lines of ffprobe's compact output, one map per section.
std::vector<std::map<std::string, std::string>> Probe(const std::string& entries, const fs::path& file) {
  // Uses the compact writer with keys shown, so each line is a section name followed by key=value
  // fields, all separated by '|'.
  std::string output = RunCommand("ffprobe -v error -show_entries " + entries + " -of compact=nokey=0 '" +
                                  file.string() + "'");
  std::vector<std::map<std::string, std::string>> sections;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    std::string part;
    // The first field is the section name, for example "stream" or "format", and has no '='.
    std::getline(parts, part, '|');  // the section name
    fields["section"] = part;
    while (std::getline(parts, part, '|')) {
      std::size_t equals = part.find('=');
      // Fields without '=' are dropped; a repeated key keeps its last value.
      if (equals != std::string::npos) fields[part.substr(0, equals)] = part.substr(equals + 1);
    }
    sections.push_back(std::move(fields));
  }
  return sections;
}

std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code error;
  // Errors are reported through the error code rather than thrown, so a missing directory gives an
  // empty list; only file names are kept.
  for (const auto& entry : fs::directory_iterator(dir, error)) files.push_back(entry.path().filename());
  // Sorting makes the comparison with the expected lists independent of the order in which the
  // directory is read.
  std::sort(files.begin(), files.end());
  return files;
}

class CaptureToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name includes the process id and the test name, so concurrent runs and separate tests
    // never share a folder; anything left from an earlier run is removed first.
    scratch_ = fs::temp_directory_path() / ("capdrv-tool-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }
  void TearDown() override { fs::remove_all(scratch_); }
  fs::path scratch_;
};

// One capture of the default machine, shared by the checks of its files.
class CaptureToolFilesTest : public CaptureToolTest {
 protected:
  static constexpr double kSeconds = 3.0;
  static constexpr int kPreviewFrames = 20;
  // The three-second capture runs once for the whole suite, and every test in the suite inspects
  // its files; the static pointers are created here and deleted in TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("capdrv-tool-files-" + std::to_string(getpid())));
    fs::remove_all(*dir_);
    fs::create_directories(*dir_);
    // The tool's stdout and stderr files land in *dir_, beside the out folder, so they do not
    // disturb the file list checked in out.
    run_ = new ToolRun(RunTool("--seconds 3 --preview-frames 20 --out " + (*dir_ / "out").string(), *dir_));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete run_;
  }
  static fs::path Out(const std::string& name) { return *dir_ / "out" / name; }
  static fs::path* dir_;
  static ToolRun* run_;
};
fs::path* CaptureToolFilesTest::dir_ = nullptr;
ToolRun* CaptureToolFilesTest::run_ = nullptr;

TEST_F(CaptureToolFilesTest, TheRunSucceedsAndLeavesOnlyFinishedFiles) {
  // Every test asserts success first, so a failed run prints the tool's output instead of a
  // cascade of missing-file errors.
  ASSERT_EQ(run_->exit_code, 0) << run_->out << run_->err;
  // A default run gives each of the four inputs a Matroska and a Y4M file, plus one sheet and one
  // summary; no raw files are expected without --raw.
  std::vector<fs::path> expected = {"ch0.mkv", "ch0.y4m", "ch1.mkv", "ch1.y4m", "ch2.mkv", "ch2.y4m",
                                    "ch3.mkv", "ch3.y4m", "contact-sheet.png", "summary.json"};
  EXPECT_EQ(FilesIn(*dir_ / "out"), expected);
  EXPECT_NE(run_->out.find("outstanding: nothing"), std::string::npos);
}

TEST_F(CaptureToolFilesTest, EachMatroskaFilePlaysAtTheCardsRateWithItsSoundInStep) {
  REQUIRE_FFMPEG();
  ASSERT_EQ(run_->exit_code, 0) << run_->out << run_->err;
  for (int input = 0; input < 4; ++input) {
    SCOPED_TRACE("input " + std::to_string(input));
    fs::path file = Out("ch" + std::to_string(input) + ".mkv");
    auto sections = Probe("stream=codec_type,codec_name,width,height,r_frame_rate,avg_frame_rate,start_time,"
                          "sample_rate:format=start_time,duration",
                          file);
    std::vector<std::map<std::string, std::string>> streams;
    std::map<std::string, std::string> format;
    // A stream section is appended and then assigned its own value; any other section becomes the
    // format map, so the last non-stream section wins.
    for (auto& s : sections) (s["section"] == "stream" ? streams.emplace_back(s) : format) = s;
    // Relies on ffprobe listing the streams in file order: main picture, secondary picture, audio.
    ASSERT_EQ(streams.size(), 3u) << "main, secondary and audio track";
    EXPECT_EQ(streams[0]["codec_name"], "h264");
    EXPECT_EQ(streams[0]["width"] + "x" + streams[0]["height"], "704x480");
    EXPECT_EQ(streams[1]["codec_name"], "h264");
    EXPECT_EQ(streams[1]["width"] + "x" + streams[1]["height"], "352x240");
    EXPECT_EQ(streams[2]["codec_name"], "pcm_s16le");
    EXPECT_EQ(streams[2]["sample_rate"], "16000");
    for (int video : {0, 1}) {
      EXPECT_EQ(streams[video]["r_frame_rate"], "30000/1001");
      EXPECT_EQ(streams[video]["avg_frame_rate"], "30000/1001");
    }
    // Matroska's duration runs from time zero; the card's clock had run a little before the capture.
    double span = std::stod(format["duration"]) - std::stod(format["start_time"]);
    EXPECT_NEAR(span, kSeconds, 0.1);
    // Audio and the main picture must start within 40 ms of each other.
    double av_offset = std::stod(streams[2]["start_time"]) - std::stod(streams[0]["start_time"]);
    EXPECT_LE(std::abs(av_offset), 0.040) << "audio starts " << av_offset << " s after the main picture";

    // Every packet decodes, and the video plays as many pictures as the time span holds.
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + file.string() + "' -map 0 -f null - 2>&1"), "");
    std::string packets = RunCommand("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                     "stream=nb_read_packets -of csv=p=0 '" + file.string() + "'");
    ASSERT_FALSE(packets.empty());
    // For example, a 3.0 s span holds about 89.9 pictures at 30000/1001, and the count must land
    // within 2 of that.
    EXPECT_NEAR(std::stod(packets), span * 30000 / 1001, 2);
  }
}

TEST_F(CaptureToolFilesTest, TheY4mHoldsTheLastSourcePicturesInOrder) {
  REQUIRE_FFMPEG();
  ASSERT_EQ(run_->exit_code, 0) << run_->out << run_->err;
  constexpr int kWidth = 704, kHeight = 480;
  const std::size_t picture_size = sim::tw5864::I420FrameSize(kWidth, kHeight);
  for (int input : {0, 3}) {
    SCOPED_TRACE("input " + std::to_string(input));
    fs::path y4m = Out("ch" + std::to_string(input) + ".y4m");
    auto streams = Probe("stream=width,height,pix_fmt,r_frame_rate", y4m);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["pix_fmt"], "yuv420p");
    EXPECT_EQ(streams[0]["r_frame_rate"], "30000/1001");
    fs::path decoded = *dir_ / ("decoded" + std::to_string(input) + ".yuv");
    RunCommand("ffmpeg -v error -y -i '" + y4m.string() + "' -f rawvideo -pix_fmt yuv420p '" + decoded.string() + "'");
    std::vector<std::uint8_t> pictures = ReadFile(decoded);
    // The file holds exactly 20 pictures, the count given to --preview-frames.
    ASSERT_EQ(pictures.size(), kPreviewFrames * picture_size) << "--preview-frames keeps the last 20 pictures";
    std::optional<std::uint32_t> previous;
    for (int i = 0; i < kPreviewFrames; ++i) {
      const std::uint8_t* picture = pictures.data() + i * picture_size;
      auto code = sim::tw5864::ReadBurnedCode(picture, kWidth, kWidth, kHeight);
      ASSERT_TRUE(code.has_value()) << "picture " << i;
      EXPECT_EQ(code->input, input);
      if (previous) {
        // Consecutive pictures carry consecutive frame numbers, so nothing was dropped or
        // reordered.
        EXPECT_EQ(code->frame, *previous + 1) << "picture " << i;
      }
      previous = code->frame;
      // Each picture is compared byte for byte with the pattern redrawn for the same input and
      // frame, which checks that the Y4M keeps the source without loss.
      std::vector<std::uint8_t> expected = sim::tw5864::RenderTestPattern({input, kWidth, kHeight}, code->frame);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), picture)) << "picture " << i;
    }
    // The ring kept the last pictures: the preview delivered about 90 over three seconds.
    EXPECT_GE(*previous, 80u);
  }
}

// Grey level of the contact sheet at a point, from FFmpeg's decoding of the PNG.
struct Rgb {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  bool Background(int x, int y) const {
    // The decoded PNG is rgb24, three bytes per pixel, row after row of width pixels.
    const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
    // A pixel counts as background only when all three channels equal the sheet's background
    // level.
    return p[0] == capture::SheetLayout::kBackground && p[1] == p[0] && p[2] == p[0];
  }
};

Rgb DecodePng(const fs::path& png, const fs::path& scratch) {
  auto streams = Probe("stream=width,height", png);
  Rgb rgb;
  // When ffprobe finds no stream, width stays 0 and pixels stay empty, so the callers' size
  // assertions fail instead of indexing into nothing.
  if (streams.empty()) return rgb;
  rgb.width = std::stoi(streams[0]["width"]);
  fs::path raw = scratch / "sheet.rgb";
  RunCommand("ffmpeg -v error -y -i '" + png.string() + "' -f rawvideo -pix_fmt rgb24 '" + raw.string() + "'");
  rgb.pixels = ReadFile(raw);
  return rgb;
}

// True when the tile's two pictures are drawn (no sheet background inside them).
bool TileDrawn(const Rgb& rgb, int tile) {
  using L = capture::SheetLayout;
  int left = L::PictureX(tile), top = L::PictureY(tile);
  // Sampling every 7th pixel in both directions is enough to catch an undrawn area without
  // visiting every pixel.
  for (int y = top; y < top + L::kCellHeight; y += 7) {
    for (int x = left; x < left + L::kTileWidth; x += 7) {
      // The inner gap between a tile's two pictures is background by design, so it is skipped.
      bool in_gap = x >= left + L::kCellWidth && x < left + L::kCellWidth + L::kInnerGap;
      if (!in_gap && rgb.Background(x, y)) return false;
    }
  }
  return true;
}

TEST_F(CaptureToolFilesTest, TheContactSheetShowsEveryInput) {
  REQUIRE_FFMPEG();
  ASSERT_EQ(run_->exit_code, 0) << run_->out << run_->err;
  using L = capture::SheetLayout;
  Rgb rgb = DecodePng(Out("contact-sheet.png"), *dir_);
  ASSERT_EQ(rgb.width, L::Width(4));
  // Checks that the sheet is exactly the size laid out for four tiles before any tile is indexed.
  ASSERT_EQ(rgb.pixels.size(), static_cast<std::size_t>(L::Width(4)) * L::Height(4) * 3);
  for (int tile = 0; tile < 4; ++tile) EXPECT_TRUE(TileDrawn(rgb, tile)) << "tile " << tile;
}

TEST_F(CaptureToolFilesTest, TheSummaryGivesOffsetsLatencyAndBitRatePerSecond) {
  ASSERT_EQ(run_->exit_code, 0) << run_->out << run_->err;
  std::vector<std::uint8_t> bytes = ReadFile(Out("summary.json"));
  std::string json(bytes.begin(), bytes.end());
  // Each key is followed by a number; std::stod reads it from just after the key, and it must be
  // within 40 ms.
  for (const char* key : {"\"av_offset_start_ms\": ", "\"av_offset_end_ms\": "}) {
    std::size_t at = 0;
    int found = 0;
    while ((at = json.find(key, at)) != std::string::npos) {
      at += std::string(key).size();
      EXPECT_LE(std::abs(std::stod(json.substr(at))), 40.0) << key;
      ++found;
    }
    // Four occurrences, one per input of the default machine.
    EXPECT_EQ(found, 4) << key << " once per input";
  }
  EXPECT_NE(json.find("\"latency_ms\": {\"p50\": "), std::string::npos);
  std::size_t rates = json.find("\"bit_rate_per_second\": [");
  ASSERT_NE(rates, std::string::npos);
  // Takes the text from the key up to the first ']'; at least two commas mean at least three
  // figures, one for each second.
  std::string seconds = json.substr(rates, json.find(']', rates) - rates);
  EXPECT_GE(std::count(seconds.begin(), seconds.end(), ','), 2) << "three seconds, three figures: " << seconds;
}

TEST_F(CaptureToolTest, ChosenInputsGetTilesAndRawFilesOnRequest) {
  REQUIRE_FFMPEG();
  fs::path out = scratch_ / "out";
  // Files are named by input number, not by position in the list, so choosing 0, 2 and 3 gives
  // ch0, ch2 and ch3.
  ToolRun run = RunTool("--seconds 1 --inputs 0,2,3 --no-audio --raw --out " + out.string(), scratch_);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  std::vector<fs::path> expected = {"ch0-main.h264", "ch0-sub.h264", "ch0.mkv", "ch0.y4m",
                                    "ch2-main.h264", "ch2-sub.h264", "ch2.mkv", "ch2.y4m",
                                    "ch3-main.h264", "ch3-sub.h264", "ch3.mkv", "ch3.y4m",
                                    "contact-sheet.png", "summary.json"};
  EXPECT_EQ(FilesIn(out), expected);
  // With --no-audio the Matroska file holds only the two picture tracks.
  EXPECT_EQ(Probe("stream=codec_type", out / "ch2.mkv").size(), 2u) << "no audio track";
  auto raw = Probe("stream=codec_name,width", out / "ch2-sub.h264");
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0]["width"], "352");

  using L = capture::SheetLayout;
  Rgb rgb = DecodePng(out / "contact-sheet.png", scratch_);
  ASSERT_EQ(rgb.pixels.size(), static_cast<std::size_t>(L::Width(3)) * L::Height(3) * 3);
  for (int tile = 0; tile < 3; ++tile) EXPECT_TRUE(TileDrawn(rgb, tile)) << "tile " << tile;
  // The sheet is laid out for three tiles, so the place where a fourth tile would sit is
  // background.
  EXPECT_TRUE(rgb.Background(L::PictureX(3) + 50, L::PictureY(3) + 50)) << "no fourth tile";
}

TEST_F(CaptureToolTest, BadOptionsStopBeforeAnythingStartsAndWriteNothing) {
  fs::path file = scratch_ / "a-file";
  // A plain file makes --out fail both when it points at the file and when it points at a path
  // inside it.
  std::ofstream(file) << "x";
  struct Case {
    std::string args;
    std::string message;
  };
  const std::string out = " --out " + (scratch_ / "out").string();
  // Every case must fail on its options alone: /nowhere.sock does not exist, so these checks come
  // before any connection is made.
  const std::vector<Case> cases = {
      {"--frobnicate" + out, "unknown option '--frobnicate'"},
      {"--seconds -2" + out, "--seconds: '-2' is not a duration"},
      {"--seconds 1e7" + out, "--seconds: '1e7' is not a duration"},
      {"--seconds ten" + out, "--seconds: 'ten' is not a duration"},
      {"--seconds nan" + out, "--seconds: 'nan' is not a duration"},
      {out + " --seconds", "--seconds needs a value"},
      {"--inputs 4" + out, "--inputs: the machine has no input 4 (its inputs are 0-3)"},
      {"--cards 4,8 --inputs 1,12" + out, "--inputs: the machine has no input 12 (its inputs are 0-11)"},
      {"--inputs 1,x" + out, "--inputs: '1,x' is not a list of input numbers"},
      {"--cards 6" + out, "--cards: '6' is not a list of up to four cards"},
      {"--audio-rate 44100" + out, "--audio-rate: '44100' is not 16000 or 8000"},
      {"--preview-frames 0" + out, "--preview-frames: '0' is not a count"},
      {"--rate -1" + out, "--rate: '-1' is not 'max' or a rate"},
      {"--no-preview --no-h264 --no-audio" + out, "nothing to capture"},
      {"--out " + file.string(), file.string() + " is not a folder"},
      {"--out " + (file / "inside").string(), "cannot create " + (file / "inside").string()},
      {"--machine /nowhere.sock --cards 4,8" + out, "--cards and --rate describe a machine of the tool's own"},
      {"--machine /nowhere.sock --rate 2" + out, "--cards and --rate describe a machine of the tool's own"},
      {"--machine /nowhere.sock --inputs 1,1" + out, "--inputs: input 1 is named twice"},
      {"--virtual" + out, "--virtual captures what a feeder pushes into a machine service: it needs --machine"},
      {"--machine /nowhere.sock --virtual --virtual-size 640x480" + out,
       "--virtual-size: '640x480' is not 704x480, 704x576, 352x240 or 352x288"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun run = RunTool(c.args, scratch_);
    // Each rejection exits with 2, prints nothing on stdout, writes one stderr line prefixed
    // "capture: ", and leaves no out folder.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "") << "nothing was started";
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("capture: " + c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(scratch_ / "out"));
  }
  // After all cases, the scratch folder holds only the prepared file and the two output files that
  // RunTool overwrites on each run.
  EXPECT_EQ(FilesIn(scratch_), (std::vector<fs::path>{"a-file", "stderr.txt", "stdout.txt"}));
}

TEST_F(CaptureToolTest, ListShowsTheFiltersOfEveryCardAndCapturesNothing) {
  ToolRun run = RunTool("--list --cards 4,8 --out " + (scratch_ / "out").string(), scratch_);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  std::size_t video_filters = 0;
  for (std::size_t at = 0; (at = run.out.find("video capture filter", at)) != std::string::npos; ++at) ++video_filters;
  // Cards of 4 and 8 inputs give 12 inputs, and the listing shows one video capture filter for
  // each.
  EXPECT_EQ(video_filters, 12u);
  EXPECT_NE(run.out.find("YV12 704x480"), std::string::npos);
  // --list only lists: the text never mentions capturing and no out folder is created.
  EXPECT_EQ(run.out.find("capturing"), std::string::npos);
  EXPECT_FALSE(fs::exists(scratch_ / "out"));
}

}  // namespace
