// Hostile and hardware-facing requests of the custom property set: table and region numbers out
// of range, lengths larger than the record, the board-memory unlock, the chip asleep, the group
// propagation across boards, and the effects on the card model (gain, GPIO, EEPROM).
#include "driver/hw/register_access.h"
#include "tests/driver/ks/custom_property_fixture.h"

namespace ks_dispatch_test {
namespace {

using custom_property::Kt771Command;
using custom_property::TimingEntry;

// Copies the raw bytes of a TimingEntry into a buffer exactly the size of the struct, so the set
// carries the record layout field for field. Any padding bytes travel as they are.
Bytes TimingBytes(const TimingEntry& e) {
  Bytes b(sizeof e);
  std::memcpy(b.data(), &e, sizeof e);
  return b;
}

// Builds a zero-initialised command record, sets its header and fills every data byte with fill,
// so a reply shows which bytes came from the command. Length is set apart from the size of Data,
// which lets a test claim more data than the record holds.
Bytes Kt771Bytes(UCHAR command, UCHAR flags, USHORT length, UCHAR fill) {
  Kt771Command c{};
  c.Command = command;
  c.Flags = flags;
  c.Length = length;
  std::memset(c.Data, fill, sizeof c.Data);
  Bytes b(sizeof c);
  std::memcpy(b.data(), &c, sizeof c);
  return b;
}

// Starts one four-input card and opens one video filter on it. The per-channel arrays that these
// tests index with [1] therefore belong to filter_.
class CustomFaultTest : public CustomPropertyTest {
 protected:
  void SetUp() override {
    CustomPropertyTest::SetUp();
    device_ = StartCard(BoardConfig::FourInput());
    ASSERT_NE(device_, nullptr);
    filter_ = OpenVideoFilter(2);  // channel 1
  }
  void TearDown() override {
    Close({filter_});
    CustomPropertyTest::TearDown();
  }
  // Reaches the simulated card model behind the host. The default index 0 is the card started in
  // SetUp.
  sim::tw5864::Card& Card(std::size_t i = 0) { return host_->card(i); }
  CDevice* device_ = nullptr;
  HANDLE filter_ = nullptr;
};

TEST_F(CustomFaultTest, TimingTableNumbersAreReducedOnEveryPath) {
  // I = 5 and J = -1 would index past both tables: table 1, entry 0x7FFF mod 10 = 7.
  TimingEntry e{5, -1, 1920, 1080, 88, 4, 44, 5, 2200, 1125, 1, 1, 60};
  // Id 372 stores the fields from AX onward at m_nCustomTiming[entry][table]. Index 0 therefore
  // holds AX 1920 and index 10 holds the last field, 60.
  ASSERT_EQ(Set(filter_, 372, TimingBytes(e)), S_OK);
  EXPECT_EQ(device_->m_nCustomTiming[7][1][0], 1920);
  EXPECT_EQ(device_->m_nCustomTiming[7][1][10], 60);
  // The offsets are derived from the entry: XO 192 = 2200 total - 1920 active - 88 front porch,
  // and YO 41 = 1125 - 1080 - 4.
  EXPECT_TRUE(Printed(">>>>>>>>>>>>>> TX:2200 TY:1125 | XO:192 YO:41 | AX:1920 AY:1080 | FPS:60 P:3 | SX:44 SY:5"));
  // Select (1, 7) with both sign bits; nothing stored; the next get returns it with I 1, J 7.
  TimingEntry select{static_cast<std::int16_t>(0x8001), static_cast<std::int16_t>(0xFFFF), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(Set(filter_, 372, TimingBytes(select)), S_OK);
  // Prefilled with 0xCD so any byte the get leaves alone would show. 26 is the number of bytes the
  // get reports for one entry.
  Bytes got(26, 0xCD);
  ULONG returned = 0;
  ASSERT_EQ(Get(filter_, 372, &got, &returned), S_OK);
  EXPECT_EQ(returned, 26u);
  TimingEntry back;
  std::memcpy(&back, got.data(), sizeof back);
  // The sign bits are stripped on the select path too: 0x8001 gives table 1, and 0xFFFF gives
  // 0x7FFF, which reduces to entry 7.
  EXPECT_EQ(back.Table, 1);
  EXPECT_EQ(back.Entry, 7);
  EXPECT_EQ(back.TotalX, 2200);
  EXPECT_TRUE(Printed("| GET | I:1 J:7 | AP:1920.1080 | FP:88.4 | SW:44.5 | TP:2200.1125 | P:1.1 | FPS:60 |"));
}

TEST_F(CustomFaultTest, SelectorsAreMasked) {
  // Parameter pairs: any word 0 selects by bit 0 only.
  ASSERT_EQ(Set(filter_, 890, WordBytes({0xFFFFFFFF, 2, 3, 4})), S_OK);
  Bytes pair = WordBytes({0xFFFFFFFF, 0, 0, 0});
  ASSERT_EQ(Get(filter_, 890, &pair), S_OK);
  // The get rewrites word 0 with its top bit cleared. The value words come from the pair selected
  // by bit 0 at the set.
  EXPECT_EQ(pair, WordBytes({0x7FFFFFFF, 2, 3, 4}));
  // Picture regions: bits 0-1 of word 0.
  ASSERT_EQ(Set(filter_, 970, WordBytes({0xFFFFFFFF, 5, 6, 7})), S_OK);
  Bytes region = WordBytes({0xFF, 0, 0, 0});
  ASSERT_EQ(Get(filter_, 970, &region), S_OK);
  // Region 3 (0xFF AND 3) was the one set, so its stored word 0 comes back whole with the three
  // value words.
  EXPECT_EQ(region, WordBytes({0xFFFFFFFF, 5, 6, 7}));
  // 0xFFFFFFFF AND 3 gives 3, stored for channel 1, the channel of filter_.
  EXPECT_EQ(device_->m_Custom.OsdCurrentPicture[1], 3u);
  // OSD text regions: value AND 0xF.
  ASSERT_EQ(SetWord(filter_, 920, 0x13), S_OK);
  // 0x13 AND 0xF gives region 3.
  EXPECT_EQ(device_->m_Custom.OsdCurrentRegion[1], 3u);
}

TEST_F(CustomFaultTest, OsdTextPiecesFillExactlyTheirBytesAndKeepTheEndNul) {
  // 0xFF AND 0xF selects region 15, the last one.
  ASSERT_EQ(SetWord(filter_, 920, 0xFF), S_OK);  // region 15
  // Ids 921 to 924 each carry a 16-byte piece, filled with 'A' to 'D' in order.
  for (ULONG k = 0; k < 4; ++k) ASSERT_EQ(Set(filter_, 921 + k, Bytes(16, static_cast<std::uint8_t>('A' + k))), S_OK);
  const CHAR* text = device_->m_szOsdText[1][15];
  // The pieces land at byte offsets 0, 16, 32 and 48 of the region's text.
  EXPECT_EQ(std::string(text, 64), std::string(16, 'A') + std::string(16, 'B') + std::string(16, 'C') + std::string(16, 'D'));
  // Byte 64 follows the four full pieces, so the text stays terminated even with all 64 bytes
  // written.
  EXPECT_EQ(text[64], 0);
  EXPECT_EQ(device_->m_nOsdUpdate[1][15], 1u) << "the fourth piece marks the region";
}

TEST_F(CustomFaultTest, Kt771CommandsAndRepliesStayInsideTheirBuffers) {
  // A data length past the record is refused and prepares nothing.
  EXPECT_EQ(Set(filter_, 995, Kt771Bytes(0, 0x80, 65, 0x11)), HResultOf(ERROR_INVALID_PARAMETER));
  Bytes reply(12, 0xCD);
  ULONG returned = 0;
  ASSERT_EQ(Get(filter_, 996, &reply, &returned), S_OK);
  // The get still succeeds after the refused set and overwrites the whole 12-byte buffer with
  // zeros, replacing the 0xCD fill.
  EXPECT_EQ(reply, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << "no reply: the data bytes are zeroed";
  // A 64-byte reply into an 8-byte buffer: four bytes copied.
  ASSERT_EQ(Set(filter_, 995, Kt771Bytes(1, 0x80, 64, 0x22)), S_OK);
  Bytes small(8, 0xCD);
  ASSERT_EQ(Get(filter_, 996, &small, &returned), S_OK);
  EXPECT_EQ(returned, 8u);
  // The reply starts with a word holding the data length (64) followed by the data. An 8-byte
  // buffer takes that word and four 0x22 bytes, and returned reports 8.
  EXPECT_EQ(small, (Bytes{64, 0, 0, 0, 0x22, 0x22, 0x22, 0x22}));
  // The power reference query.
  device_->m_Custom.StreamPowerReference = 0x10;
  ASSERT_EQ(Set(filter_, 995, Kt771Bytes(4, 0, 0, 0)), S_OK);
  Bytes query(16, 0xCD);
  ASSERT_EQ(Get(filter_, 996, &query, &returned), S_OK);
  // The query reply is 8 bytes long even though the buffer holds 16.
  EXPECT_EQ(returned, 8u);
  EXPECT_EQ(WordAt(query), 4u);
  // The stored reference 0x10 appears as the third of the four bytes after the command word. The
  // other three bytes are fixed.
  EXPECT_EQ(Bytes(query.begin() + 4, query.begin() + 8), (Bytes{0xAA, 0x55, 0x10, 0xEF}));
  // The log prints the same reference in decimal, 16.
  EXPECT_TRUE(Logged("OnSetCustomKT771Interface() Get  m_nDigitalCaptureStreamPowerReference = 16 "));
}

TEST_F(CustomFaultTest, VariableSizeCommandsLogLengthsOnly) {
  Bytes none;
  // A zero-length get of id 802 reaches the driver with no buffer and still succeeds.
  EXPECT_EQ(Get(filter_, 802, &none), S_OK);
  EXPECT_EQ(Set(filter_, 802, Bytes{}), S_OK);
  // INBUF is the size of the KSPROPERTY header (16-byte GUID plus two ULONGs). OUTBUF 0 is the
  // empty value.
  EXPECT_TRUE(Printed("CDevice::OnGetCustomCommandProperty: INBUF=24, OUTBUF=0"));
  EXPECT_TRUE(Printed("CDevice::OnSetCustomCommandProperty: INBUF=24, OUTBUF=0"));
  // A 1024-byte value for id 723 is accepted without a length refusal.
  EXPECT_EQ(Set(filter_, 723, Bytes(1024, 0x7F)), S_OK);
}

TEST_F(CustomFaultTest, BoardMemoryNeedsTheCodeOncePerWrite) {
  const Bytes memory(16, 0x5C);
  // Id 959 takes the write code and id 958 the 16 board-memory bytes, which map to EEPROM offsets
  // 128 to 143.
  ASSERT_EQ(SetWord(filter_, 959, 0x12345678), S_OK);  // wrong code
  ASSERT_EQ(Set(filter_, 958, memory), S_OK);
  // The set still returns S_OK with the wrong code. Only the EEPROM shows that nothing was
  // written.
  EXPECT_EQ(Card().EepromByte(128), 0x00) << "nothing written";
  EXPECT_TRUE(Logged("CDevice::OnSetCustomDebugBoardMemroyProperty()"));

  ASSERT_EQ(SetWord(filter_, 959, custom_property::kDefaultBoardMemoryWriteCode), S_OK);
  ASSERT_EQ(Set(filter_, 958, memory), S_OK);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Card().EepromByte(static_cast<std::uint8_t>(128 + i)), 0x5C) << i;
  // A lost write would mean a byte was sent while the EEPROM was still busy with the previous one.
  EXPECT_EQ(Card().EepromLostWrites(), 0) << "the driver waits out each write cycle";
  Bytes read(16, 0xCD);
  ASSERT_EQ(Get(filter_, 958, &read), S_OK);
  EXPECT_EQ(read, memory);

  // One-shot: the next write needs the code again; the identity bytes need it too.
  ASSERT_EQ(Set(filter_, 958, Bytes(16, 0x01)), S_OK);
  // The code was used up by the previous write, so 0x01 never lands and byte 128 keeps 0x5C.
  EXPECT_EQ(Card().EepromByte(128), 0x5C);
  ASSERT_EQ(SetWord(filter_, 957, 0x586417B8), S_OK);
  // The identity write through id 957 also needs the code, so EEPROM byte 0 keeps its value.
  EXPECT_EQ(Card().EepromByte(0), 0x97) << "no four-input board turns into an eight-input one unasked";
  // Every logged line is scanned for both texts, so neither may appear anywhere in the debug
  // output.
  for (const std::string& line : ksim::DebugLog::Lines()) {
    EXPECT_EQ(line.find("5864C0DE"), std::string::npos) << line;
    EXPECT_EQ(line.find("1482997982"), std::string::npos) << line;
  }
}

TEST_F(CustomFaultTest, EepromGetsNeverReturnStaleBytes) {
  // With the EEPROM device at 0xA0 silent for every transfer, the get must still overwrite each of
  // the 16 bytes rather than leave the caller's 0xCD.
  Card().SetSerialDeviceSilent(0xA0, sim::tw5864::FaultMode::kPersistent);
  Bytes read(16, 0xCD);
  ASSERT_EQ(Get(filter_, 958, &read), S_OK);
  for (std::uint8_t b : read) EXPECT_NE(b, 0xCD);
  Card().SetSerialDeviceSilent(0xA0, sim::tw5864::FaultMode::kOff);
  // Once the fault is off, the identity word comes back whatever preset the buffer held.
  EXPECT_EQ(GetWord(filter_, 957, 0xCDCDCDCD), 0x58641797u);
}

TEST_F(CustomFaultTest, VolumeReachesTheGainRegisters) {
  ASSERT_EQ(SetWord(filter_, 251, 0x70), S_OK);
  // 0x70 reaches the gain register as 7 in its low four bits, that is 0x70 >> 4.
  EXPECT_EQ(Card().IndirectRegister(0x180) & 0xF, 0x7);
  EXPECT_TRUE(Logged("CDevice::OnSetCustomAnalogAudioVolumeProperty( 112 )"));
  // The get returns the stored 0x70, not the register's four bits.
  EXPECT_EQ(GetWord(filter_, 251), 0x70u);
}

TEST_F(CustomFaultTest, GpioPinsOfTheModel) {
  // Pins 0 and 1 outputs, 2 and 3 inputs; the register's data bits read 0b1010.
  ASSERT_EQ(SetWord(filter_, 940, 0x3), S_OK);
  EXPECT_EQ(GetWord(filter_, 940), 0x3u);
  ASSERT_EQ(SetWord(filter_, 941, 0x2), S_OK);
  Card().SetGpioInput(2, false);
  Card().SetGpioInput(3, true);
  EXPECT_EQ(Card().GpioOutputs() & 0x3, 0x2);
  // Output bit 1 reads 1. Input pin 2 is low and reads 1, input pin 3 is high and reads 0.
  // Together that gives 0b0110 = 0x6.
  EXPECT_EQ(GetWord(filter_, 941), 0x6u) << "input pins read inverted";
}

TEST_F(CustomFaultTest, ChipTouchingRequestsWhileAsleepStoreAndReturn) {
  // Node 0 is put into D3, so the following requests find the chip asleep.
  ASSERT_EQ(host_->pnp().SetPower(host_->node(0), PowerDeviceD3), STATUS_SUCCESS);
  ASSERT_EQ(SetWord(filter_, 940, 0x5), S_OK);
  ASSERT_EQ(SetWord(filter_, 941, 0x1), S_OK);
  ASSERT_EQ(SetWord(filter_, 251, 0x30), S_OK);
  ASSERT_EQ(SetWord(filter_, 959, custom_property::kDefaultBoardMemoryWriteCode), S_OK);
  ASSERT_EQ(Set(filter_, 958, Bytes(16, 0x42)), S_OK);
  EXPECT_EQ(device_->m_nCustomGpioDirectionProperty, 0x5u);
  EXPECT_EQ(device_->m_nCustomAnalogAudioVolumeProperty, 0x30u);
  // Even with the right code sent, nothing reaches the EEPROM while the card is in D3.
  EXPECT_EQ(Card().EepromByte(128), 0x00);
  ASSERT_EQ(host_->pnp().SetPower(host_->node(0), PowerDeviceD0), STATUS_SUCCESS);
  // Back in D0, the direction word 0x5 is read back after the card came back up.
  EXPECT_EQ(GetWord(filter_, 940), 0x5u) << "initialisation took the stored direction";
}

TEST_F(CustomFaultTest, RegisterAccessByWidthStaysInsideTheWindow) {
  const ULONG window = device_->m_Windows[0].Length;
  // An offset equal to the window length is one past the end, so the read returns 0.
  EXPECT_EQ(TW5864_ReadRegisterWidth(device_, window, 4), 0u);
  // 0xFFFFFFFC plus four bytes wraps past zero, and this read also returns 0.
  EXPECT_EQ(TW5864_ReadRegisterWidth(device_, 0xFFFFFFFC, 4), 0u);
  // A write 0x1000 past the window must leave the chip untouched. The read inside the window that
  // follows still returns the chip's own value.
  TW5864_WriteRegisterWidth(device_, window + 0x1000, 1, 1);
  EXPECT_EQ(TW5864_ReadRegisterWidth(device_, 0xB004, 4), 0xC012u) << "inside, it reads the chip";
}

TEST_F(CustomFaultTest, GroupPositionReachesOnlyStartedBoardsOfTheGroup) {
  CDevice* second = StartCard(BoardConfig::FourInput());
  ASSERT_NE(second, nullptr);
  // Id 610 sets the group size. A count of 1000 reaches every started board, here both cards.
  ASSERT_EQ(SetWord(filter_, 610, 1000), S_OK);  // far more boards than exist
  ASSERT_EQ(SetWord(filter_, 621, 77), S_OK);
  EXPECT_EQ(device_->m_nCustomAnalogVideoMultiSyncPositionX2, 77u);
  EXPECT_EQ(second->m_nCustomAnalogVideoMultiSyncPositionX2, 77u);
  // A group of 0 still writes the asking board, but no other board.
  ASSERT_EQ(SetWord(filter_, 610, 0), S_OK);
  ASSERT_EQ(SetWord(filter_, 622, 9), S_OK);
  EXPECT_EQ(device_->m_nCustomAnalogVideoMultiSyncPositionY2, 9u) << "the asking board always takes it";
  EXPECT_NE(second->m_nCustomAnalogVideoMultiSyncPositionY2, 9u);
  // After node 1 is removed, the walk over the group must skip it. The set succeeds and only the
  // first board is checked.
  ASSERT_EQ(host_->pnp().Remove(host_->node(1)), STATUS_SUCCESS);
  ASSERT_EQ(SetWord(filter_, 610, 2), S_OK);
  EXPECT_EQ(SetWord(filter_, 621, 5), S_OK) << "a removed board is not walked";
  EXPECT_EQ(device_->m_nCustomAnalogVideoMultiSyncPositionX2, 5u);
}

}  // namespace
}  // namespace ks_dispatch_test
