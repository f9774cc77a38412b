// The encoder's share of video start on both boards and both line standards: stream defaults and
// the encoder input engine, then one picture through the engine.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/driver/pipeline/encoder/encoder_card_fixture.h"

namespace encoder_testing {
namespace {

struct BoardCase {
  const char* name;
  sim::tw5864::BoardConfig config;
  ULONG standard;  // the decoder standard setting
  ULONG main_height, gop;
  std::vector<std::pair<ULONG, ULONG>> registers;
  ULONG macroblocks;
};

class EncoderStartTest : public EncoderCardTest, public ::testing::WithParamInterface<int> {};

const BoardCase& Case(int index) {
  static const BoardCase cases[] = {
      {"four inputs, 525 lines",
       sim::tw5864::BoardConfig::FourInput(),
       0x1,
       480,
       30,
       {{0x9014, 0x3BD}, {0x9018, 0x3BD}, {0x9000, 0xF}, {0x9004, 0xF}, {0x9200, 0x6540}, {0x920C, 0xFED3},
        {0x9100, 0xFFFF}, {0x9104, 0x3FFF}, {0x9108, 0}, {0x0D00, 0x3C3C}, {0x0D04, 0x3C3C}, {0x0D10, 719},
        {0x0D1C, 479}, {0x0D54, 0xFFFF}, {0x0028, 0xFFFF}},
       0x2C1E},
      {"eight inputs, 625 lines",
       sim::tw5864::BoardConfig::EightInput(0x17, sim::tw5864::LineStandard::k625),
       0x10,
       576,
       25,
       {{0x9014, 0x318}, {0x9018, 0x318}, {0x9000, 0xFF}, {0x9004, 0xFF}, {0x9200, 0x9834}, {0x9100, 0xAAAA},
        {0x9104, 0x2AAA}, {0x9108, 0x5555}, {0x910C, 0x1555}, {0x9110, 0}, {0x0D3C, 575}, {0x0028, 0xFFFF}},
       0x2C24},
  };
  return cases[index];
}

TEST_P(EncoderStartTest, SetsUpTheStreamsAndTheInputEngineAndEncodes) {
  const BoardCase& c = Case(GetParam());
  Boot(c.config);
  device_->m_nAnalogVideoDecoderStandardProperty = c.standard;
  StartEncoder();
  EXPECT_EQ(stream(0).Width, 704u);
  EXPECT_EQ(stream(0).Height, c.main_height);
  EXPECT_EQ(stream(15).Height, c.main_height / 2);
  EXPECT_EQ(stream(0).GopLength, c.gop);
  EXPECT_EQ(stream(0).PendingInputFrame, -1);
  for (const auto& [offset, value] : c.registers) {
    EXPECT_EQ(card_->PeekRegister(offset), value) << std::hex << "register 0x" << offset;
  }

  FakeEncoderPin pin(device_, 8, 704, static_cast<LONG>(c.main_height));
  FakeBuffer buffer(static_cast<std::size_t>(pin.context.FrameSize));
  events_.Attach(8, pin);
  events_.Queue(8, &buffer);
  RunUntilEncodeStarts();
  EXPECT_EQ(card_->PeekRegister(0x0218), c.macroblocks);
  for (int i = 0; i < 100 && events_.done[8] == 0; ++i) DeliverNextEvent();
  EXPECT_EQ(events_.done[8], 1);
  EXPECT_GT(events_.lengths[8], 0u);
  ExpectCardProgrammedWell();
}

// A stored setting someone chose (here as the registry save leaves it: without its pending mark)
// is in force at every start, not only the first; what nobody chose keeps the standard's default,
// and under rate control a stored quality leaves the QP to the rate control.
TEST_F(EncoderCardTest, ChosenStoredSettingsAreInForceAtEveryStart) {
  Boot();
  device_->m_nAnalogVideoCompressionKeyframeRateProperty[0] = 7;
  device_->m_nAnalogVideoCompressionQualityProperty[0] = 4 * 454;  // QP 34
  device_->m_nAnalogVideoCompressionQualityProperty[1] = 4 * 454;
  device_->m_nCustomEncoderVideoBitRateModeProperty[1] = 1;
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    StartEncoder();
    EXPECT_EQ(stream(0).GopLength, 7u);
    EXPECT_EQ(stream(0).CurrentQp, 34u);
    EXPECT_EQ(stream(1).RateControlMode, 1u);
    EXPECT_EQ(stream(1).CurrentQp, 26u) << "the rate control's centre";
    EXPECT_EQ(stream(2).GopLength, 30u);
    EXPECT_EQ(stream(2).CurrentQp, 26u) << "the stored default quality leaves the default QP";
    EXPECT_EQ(device_->m_nAnalogVideoCompressionKeyframeRateProperty[0], 7u) << "applied: the mark is cleared";
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, EncoderStartTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("FourInput525") : std::string("EightInput625");
                         });

}  // namespace
}  // namespace encoder_testing
