// The two readings of the decoder standard setting, and the board check.
#include "driver/hw/board.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(BoardTest, DecoderAndEncoderReadTheStandardSettingEachTheirWay) {
  struct Case {
    ULONG setting;
    LineStandard decoder;
    bool encoder625;
  };
  // Expected results: the decoders take 525 lines whenever a 525-line bit is set, even together
  // with a 625-line one (0x11). The encoder reports 625 for any 625-line bit. A setting of 0 gives
  // kNone and false.
  const Case cases[] = {
      {0x1, LineStandard::k525, false},       {0x800, LineStandard::k525, false},
      {0x10, LineStandard::k625, true},       {0x100000, LineStandard::k625, true},
      {0x11, LineStandard::k525, true},  // both kinds: the decoders take 525, the encoder 625
      {0, LineStandard::kNone, false},        {0x8000000 | 0x10, LineStandard::k625, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "setting 0x" << std::hex << c.setting);
    EXPECT_EQ(TW5864_DecoderLineStandard(c.setting), c.decoder);
    EXPECT_EQ(TW5864_EncoderRuns625Lines(c.setting), c.encoder625);
  }
}

// An identity whose sub-vendor byte differs from kEightInputBoard is a four-input board. The same
// device flips to eight inputs once that byte changes, with no other field set.
TEST(BoardTest, OnlyAKnownIdentityWithTheEightInputSubVendorIsTheEightInputBoard) {
  auto device = std::make_unique<CDevice>();
  EXPECT_FALSE(TW5864_IsEightInputBoard(device.get())) << "identity not read yet";
  PciIdentity identity{};
  device->m_pPciIdentity = &identity;
  identity.SubVendorLow = 0x11;
  EXPECT_FALSE(TW5864_IsEightInputBoard(device.get()));
  EXPECT_EQ(TW5864_BoardInputs(device.get()), 4u);
  identity.SubVendorLow = kEightInputBoard;
  EXPECT_TRUE(TW5864_IsEightInputBoard(device.get()));
  EXPECT_EQ(TW5864_BoardInputs(device.get()), 8u);
}

}  // namespace
