// The OSD overlay: line descriptors and bitmap blocks in DDR drawn onto the pictures the H.264
// engine encodes (format: docs/osd_bitmap_format.md).

#include "sim/tw5864/model/osd_overlay.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/sim/model/capturing_slice_encoder.h"
#include "tests/sim/model/card_fixture.h"

namespace sim::tw5864::testing {
namespace {

// DDR base of the OSD area; the card test programs kOsdArea with 0x47F, which is this value
// shifted right by 12.
constexpr std::uint64_t kArea = 0x47F000;
// Background values. A lit pixel changes to kOsdLitLuma and kOsdLitChroma, so any drawn pixel
// shows as a difference.
constexpr std::uint8_t kLuma = 100;
constexpr std::uint8_t kChroma = 60;

// A flat I420 picture and the one it should become.
struct Canvas {
  // The whole I420 frame is first filled with kChroma, then its first w * h bytes, the luma plane,
  // are overwritten with kLuma.
  Canvas(int w, int h) : width(w), height(h), pixels(I420FrameSize(w, h), kChroma) {
    std::fill(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(w) * h, kLuma);
  }
  OsdPicture Picture() { return {PackedI420Planes(pixels.data(), width, height), width, height}; }
  // Lights one luma sample and the Cb and Cr samples covering its 2 x 2 block. In a 64-wide
  // picture, (5, 3) sets chroma index 1 * 32 + 2 = 34.
  void Light(int x, int y) {
    I420Planes planes = PackedI420Planes(pixels.data(), width, height);
    planes.y.data[y * width + x] = kOsdLitLuma;
    planes.cb.data[(y / 2) * (width / 2) + x / 2] = kOsdLitChroma;
    planes.cr.data[(y / 2) * (width / 2) + x / 2] = kOsdLitChroma;
  }
  int width;
  int height;
  std::vector<std::uint8_t> pixels;
};

// Holds the fields WriteDescriptor packs into a line descriptor, which WriteStripByte also uses to
// find the line's bitmap blocks.
struct LineSetup {
  int input;
  OsdPass pass;
  int line;
  int top;          // row units
  int blocks;       // K
  int strip_pairs;  // R
  int band;         // H
};

// Word 0 sets bits 31 and 0, and packs 2 * (strip_pairs - 1) at bit 20, blocks - 1 at bit 14 and
// top at bit 7; for top 3, two blocks and two pairs it is 0x80204181. Word 1 holds the band in its
// top byte. Word 2 sets 0x10000000 only for the secondary pass.
void WriteDescriptor(Ddr& ddr, const LineSetup& setup) {
  const std::uint64_t at = OsdDescriptorAddress(kArea, setup.input, setup.pass, setup.line);
  const auto field = [](int value, int shift) { return static_cast<std::uint32_t>(value) << shift; };
  const std::uint32_t word0 =
      0x80000001u | field(2 * (setup.strip_pairs - 1), 20) | field(setup.blocks - 1, 14) | field(setup.top, 7);
  ddr.Write32(at, word0, false);
  ddr.Write32(at + 4, static_cast<std::uint32_t>(setup.band) << 24, false);
  ddr.Write32(at + 8, setup.pass == OsdPass::kSecondary ? 0x10000000u : 0u, false);
}

// Byte `position` of strip `strip` of a line: block (strip / 2, position / 16), first or second half.
void WriteStripByte(Ddr& ddr, const LineSetup& setup, int strip, int position, std::uint8_t bits) {
  // Two strips share a block: the even strip takes its first 16 bytes and the odd strip the next
  // 16. A block covers 16 positions, so strip 3, position 21 is block (1, 1), byte 16 + 5 = 21.
  const std::uint64_t block = OsdBlockAddress(setup.band, static_cast<int>(setup.pass), strip / 2, position / 16);
  ddr.Write8(block + 16 * (strip % 2) + position % 16, bits, false);
}

// Bit b of a strip byte is row 8 * strip + b below the line top. In these tests the column is the
// position with bit 1 flipped: positions 0, 21 and 30 light columns 2, 23 and 28.
TEST(OsdOverlayTest, StripBytesLightTheirColumnsAndRowsBelowTheLineTop) {
  Ddr ddr(512);
  const LineSetup line{2, OsdPass::kMain, 1, 3, 2, 2, 39};
  WriteDescriptor(ddr, line);
  WriteStripByte(ddr, line, 0, 0, 0x01);   // column 2, row 0
  WriteStripByte(ddr, line, 3, 21, 0x81);  // column 23, rows 7 and 0 of strip 3
  WriteStripByte(ddr, line, 1, 30, 0x10);  // column 28, row 4 of strip 1

  Canvas canvas(64, 96);
  Canvas expected(64, 96);
  const int x0 = kOsdLeftMargin;
  // A top of 3 puts row 0 three row units down, and x starts at the left margin.
  const int y0 = kOsdRowUnit * 3;
  expected.Light(x0 + 2, y0);
  expected.Light(x0 + 23, y0 + 24);
  expected.Light(x0 + 23, y0 + 31);
  expected.Light(x0 + 28, y0 + 12);
  // Only input 2's main pass is drawn, the input and pass the descriptor was written for.
  DrawOsdLines(ddr, false, kArea, 2, OsdPass::kMain, canvas.Picture());
  EXPECT_EQ(canvas.pixels, expected.pixels);
}

// Four descriptors each light one byte. Only the shown one for input 1 and the secondary pass may
// appear.
TEST(OsdOverlayTest, OnlyTheShownLinesOfThePicturesInputAndStreamAreDrawn) {
  Ddr ddr(512);
  const LineSetup mine{1, OsdPass::kSecondary, 0, 1, 1, 1, 19};
  const LineSetup cleared{1, OsdPass::kSecondary, 2, 3, 1, 1, 27};
  const LineSetup other_stream{1, OsdPass::kMain, 0, 1, 1, 2, 19};
  const LineSetup other_input{2, OsdPass::kSecondary, 0, 1, 1, 1, 35};
  for (const LineSetup& setup : {mine, cleared, other_stream, other_input}) {
    WriteDescriptor(ddr, setup);
    WriteStripByte(ddr, setup, 0, 4, 0x01);
  }
  const std::uint64_t cleared_at = OsdDescriptorAddress(kArea, 1, OsdPass::kSecondary, 2);
  // Zeroing all three words clears bits 31 and 0 of word 0, so the descriptor no longer counts as
  // shown.
  for (int w = 0; w < 3; ++w) ddr.Write32(cleared_at + 4 * w, 0, false);

  Canvas canvas(64, 64);
  Canvas expected(64, 64);
  // A top of 1 and position 4 give row kOsdRowUnit and column 6.
  expected.Light(kOsdLeftMargin + 6, kOsdRowUnit);
  DrawOsdLines(ddr, false, kArea, 1, OsdPass::kSecondary, canvas.Picture());
  EXPECT_EQ(canvas.pixels, expected.pixels);
}

// 128 blocks give 2048 positions and two strip pairs give 32 rows, all lit. The 40 x 40 picture is
// lit from the margin and the first row unit out to its edges, and nothing else changes.
TEST(OsdOverlayTest, LinesReachingPastThePictureAreCutOffAtItsEdges) {
  Ddr ddr(512);
  const LineSetup wide{0, OsdPass::kMain, 0, 1, 128, 2, 3};
  WriteDescriptor(ddr, wide);
  for (int strip = 0; strip < 4; ++strip) {
    for (int p = 0; p < 16 * 128; ++p) WriteStripByte(ddr, wide, strip, p, 0xFF);
  }
  Canvas canvas(40, 40);
  Canvas expected(40, 40);
  for (int y = kOsdRowUnit; y < 40; ++y) {
    for (int x = kOsdLeftMargin; x < 40; ++x) expected.Light(x, y);
  }
  DrawOsdLines(ddr, false, kArea, 0, OsdPass::kMain, canvas.Picture());
  EXPECT_EQ(canvas.pixels, expected.pixels);
}

// Through the card: the memory-write engine puts the line into DDR, the H.264 engine's picture
// shows it for the stream the descriptor set belongs to.
class OsdEncodeTest : public CardTest {
 protected:
  // The 1 MiB host buffer backs all 32 registers from 0x18080 to 0x180FC. The capturing encoder
  // keeps each encoded picture so its pixels can be read.
  void SetUp() override {
    CardTest::SetUp();
    Plug();
    common_ = &Allocate(0x100000);
    for (std::uint32_t o = 0x18080; o <= 0x180FC; o += 4) Write(o, common_->physical());
    captured_ = std::make_shared<CapturedPicture>();
    card_->SetSliceEncoder(std::make_unique<CapturingSliceEncoder>(captured_));
  }

  // The page register takes address >> 19 with 0x8000, the words are staged from 0x84000 on, and
  // 0x80004 takes the address. 0x80000 starts the write with 0x30000 plus the byte count; a
  // three-word descriptor gives 0x3000C, as in the settle test. Bit 24 is awaited, then written
  // back.
  void MemoryWrite(std::uint64_t address, const std::vector<std::uint32_t>& words) {
    Write(reg::kDdrPage, static_cast<std::uint32_t>(address >> 19) | 0x8000);
    for (std::size_t w = 0; w < words.size(); ++w) Write(0x84000 + 4 * static_cast<std::uint32_t>(w), words[w]);
    Write(0x80004, static_cast<std::uint32_t>(address));
    Write(0x80000, 0x30000 | static_cast<std::uint32_t>(4 * words.size()));
    while ((Read(0x80000) & 0x01000000) == 0) {
    }
    Write(0x80000, 0x01000000);
  }

  // One lit pixel at column 16 + 4, row 16 of line 0 of input 3, for one stream.
  void PutLine(OsdPass pass) {
    const std::uint32_t secondary = pass == OsdPass::kSecondary ? 1 : 0;
    // The secondary descriptor has one strip pair and the main one two, since word 0 packs 2 *
    // (pairs - 1) at bit 20.
    const std::uint32_t pairs = secondary ? 1 : 2;
    const int band = 3 + 48;
    // 1 << 7 puts the top at one row unit, and word 2 sets 1 << 28 for the secondary pass only,
    // matching WriteDescriptor.
    MemoryWrite(OsdDescriptorAddress(kArea, 3, pass, 0),
                {0x80000001u | ((2 * (pairs - 1)) << 20) | (1u << 7), static_cast<std::uint32_t>(band) << 24,
                 secondary << 28});
    // Strip 0, byte 6: column 4.
    MemoryWrite(OsdBlockAddress(band, static_cast<int>(secondary), 0, 0), {0, 0x00010000u, 0, 0, 0, 0, 0, 0});
  }

  // Luma of the pixel the line lights, in a fresh picture of input 3.
  std::uint8_t EncodeAndLook(bool secondary) {
    RunFor(5 * kTicksPerMillisecond);  // the engine is idle again
    // Input 3 is encoded at 352 x 240 for the secondary stream and at 704 x 480 for the main one.
    StartIdrEncode([this](std::uint32_t o, std::uint32_t v) { Write(o, v); }, 3, secondary ? 352 : 704,
                   secondary ? 240 : 480, secondary);
    // This is the pixel PutLine lights: top at one row unit, column 4.
    return captured_->Luma(kOsdLeftMargin + 4, kOsdRowUnit);
  }

  HostBuffer* common_ = nullptr;
  std::shared_ptr<CapturedPicture> captured_;
};

// Four encodes in turn: secondary before and after the area is set, then main without and with its
// line. Each leaves one captured picture.
TEST_F(OsdEncodeTest, EachStreamShowsItsOwnDescriptorSetOnceTheAreaIsProgrammed) {
  PutLine(OsdPass::kSecondary);
  EXPECT_NE(EncodeAndLook(true), kOsdLitLuma) << "0x0220 not programmed: no overlay";
  // 0x47F is kArea >> 12, so the descriptors written at kArea start to be drawn.
  Write(reg::kOsdArea, 0x47F);
  EXPECT_EQ(EncodeAndLook(true), kOsdLitLuma);
  EXPECT_NE(EncodeAndLook(false), kOsdLitLuma) << "the main stream has no line yet";
  PutLine(OsdPass::kMain);
  EXPECT_EQ(EncodeAndLook(false), kOsdLitLuma);
  EXPECT_EQ(captured_->count, 4);
}

}  // namespace
}  // namespace sim::tw5864::testing
