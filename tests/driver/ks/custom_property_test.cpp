// The custom property set through the door: every id of the contract on every filter kind, the
// scope of each stored word, the transforms, refusals that leave the caller's buffer alone, and
// the edge cases of the set.
#include <map>

#include "driver/ks/custom/custom_property_items.h"
#include "tests/driver/ks/custom_property_fixture.h"

namespace ks_dispatch_test {
namespace {

using custom_property::kProperties;
using custom_property::Layout;
using custom_property::PropertyInfo;
using custom_property::Scope;

// Written to every stored word. Its bits 1 and 8 let masks show up, as in TransformedProbe.
constexpr ULONG kProbe = 0x00000102;
// Prefilled into value buffers, so untouched bytes stay recognisable.
constexpr std::uint8_t kFill = 0xCD;

TEST(CustomPropertyContract, EveryIdOfTheContractHasAHandler) { EXPECT_TRUE(CustomPropertyTableComplete()); }

// Opens the filters of channel 2 (its pin streams 'X264', settings index 10) and channel 1.
class CustomScopeTest : public CustomPropertyTest {
 protected:
  // Turns on the virtual capture devices, which EveryIdAnswersOnEveryFilterKind needs for its
  // virtual filters.
  void SetUp() override {
    CustomPropertyTest::SetUp();
    device_ = StartCard(BoardConfig::FourInput(), {{"CustomVirtualCaptureDeviceProperty", 1}});
    ASSERT_NE(device_, nullptr);
    secondary_ = OpenVideoFilter(3);
    // Creating this pin is what places channel 2's stream settings at index 10 (2 + 8).
    secondaryPin_ = CreateVideoPin(secondary_, kX264_352x240);
    other_ = OpenVideoFilter(2);
  }
  void TearDown() override {
    Close({secondaryPin_, secondary_, other_});
    CustomPropertyTest::TearDown();
  }
  CDevice* device_ = nullptr;
  HANDLE secondary_ = nullptr;
  HANDLE secondaryPin_ = nullptr;
  HANDLE other_ = nullptr;
};

TEST_F(CustomScopeTest, EveryIdAnswersOnEveryFilterKind) {
  HANDLE audio = OpenAudioFilter(1);
  HANDLE virtualVideo = OpenFilter(KSCATEGORY_VIDEO, FamilyInstanceGuid(1, GuidClass::kFilter, kKindVirtualVideoCapture));
  HANDLE virtualAudio = OpenFilter(KSCATEGORY_AUDIO, FamilyInstanceGuid(1, GuidClass::kFilter, kKindVirtualAudioCapture));
  // Five filter kinds, each sent every id of the contract with MinData bytes. Every get and every
  // set of zeros must return S_OK.
  for (HANDLE filter : {secondary_, other_, audio, virtualVideo, virtualAudio}) {
    for (const PropertyInfo& info : kProperties) {
      SCOPED_TRACE(info.Name);
      if (info.CanGet()) {
        Bytes value(info.MinData, kFill);
        EXPECT_EQ(Get(filter, info.Id, &value), S_OK);
      }
      if (info.CanSet()) {
        EXPECT_EQ(Set(filter, info.Id, Bytes(info.MinData, 0)), S_OK);
      }
    }
  }
  Close({audio, virtualVideo, virtualAudio});
}

// What a get returns after a set of kProbe, where that is not kProbe itself.
std::optional<ULONG> TransformedProbe(ULONG id, ULONG before) {
  switch (id) {
    // Id 1 keeps the upper half it had before and takes the probe in the lower half.
    case 1: return (before & 0xFFFF0000) | kProbe;
    case 233: case 242: case 255: return before;  // too small a size; a set transfers nothing
    // Id 256 turns 0x102 (258) into 0x110 (272), as 100 becomes 112 in SizesAndAudioTransforms.
    case 256: return 0x110;
    case 270: return 1;
    case 940: return kProbe & 0xF;
    // 0x102 AND 0xFFF00CFF is 0x002, because bit 8 lies outside the mask.
    case 990: return kProbe & 0xFFF00CFF;
    default: return kProbe;
  }
}

// Hardware-backed or record-like words with their own tests.
bool HasOwnTest(ULONG id) { return id == 941 || id == 957 || id == 203 || id == 620 || id == 621 || id == 622; }

TEST_F(CustomScopeTest, StoredWordsKeepTheirScopeAndTransform) {
  for (const PropertyInfo& info : kProperties) {
    // Only plain words that can be both read and written and have a device or channel scope are
    // probed. Tuner words and those with their own tests are skipped.
    if (!info.CanGet() || !info.CanSet() || info.Shape != Layout::kWord || info.Where == Scope::kNone ||
        info.Where == Scope::kTuner || HasOwnTest(info.Id)) {
      continue;
    }
    SCOPED_TRACE(info.Name);
    const ULONG before = GetWord(secondary_, info.Id, 0xEEEEEEEE);
    const ULONG otherBefore = GetWord(other_, info.Id, 0xEEEEEEEE);
    ASSERT_EQ(SetWord(secondary_, info.Id, kProbe), S_OK);
    const std::optional<ULONG> expected = TransformedProbe(info.Id, before);
    // TransformedProbe returns a value on every path, so the optional always holds one here.
    EXPECT_EQ(GetWord(secondary_, info.Id, 0xEEEEEEEE), *expected);
    const ULONG seenElsewhere = GetWord(other_, info.Id, 0xEEEEEEEE);
    // A device-scoped word set on channel 2's filter must read the same on channel 1's. A
    // channel-scoped word must keep channel 1's earlier value.
    if (info.Where == Scope::kDevice) {
      EXPECT_EQ(seenElsewhere, *expected) << "one value per board";
    } else {
      EXPECT_EQ(seenElsewhere, otherBefore) << "another channel keeps its own";
    }
  }
}

TEST_F(CustomScopeTest, StreamSettingsOfAnX264FilterLiveAtChannelPlusEight) {
  ASSERT_EQ(SetWord(secondary_, 403, 512000), S_OK);
  EXPECT_EQ(device_->m_nCustomEncoderVideoBitRateProperty[10], 512000u | 0x08000000u);
  EXPECT_EQ(GetWord(secondary_, 403), 512000u);
  // Motion sensitivity is per channel: no + 8.
  ASSERT_EQ(SetWord(secondary_, 910, 7), S_OK);
  EXPECT_EQ(device_->m_nCustomMotionTemporalSensitivityProperty[2], 7u | 0x08000000u);
  // Quality and GOP also reach the compression settings the encoder reads.
  ASSERT_EQ(SetWord(secondary_, 404, 9000), S_OK);
  ASSERT_EQ(SetWord(secondary_, 405, 12), S_OK);
  EXPECT_EQ(device_->m_nAnalogVideoCompressionQualityProperty[10], 9000u | 0x08000000u);
  EXPECT_EQ(device_->m_nAnalogVideoCompressionKeyframeRateProperty[10], 12u | 0x08000000u);
  ASSERT_EQ(SetWord(secondary_, 406, 1), S_OK);
  // The keyframe override is stored without the changed flag.
  EXPECT_EQ(device_->m_nAnalogVideoCompressionOverrideKeyframeProperty[10], 1u) << "unflagged";
}

TEST_F(CustomScopeTest, RefusedRequestsLeaveTheBufferAsSent) {
  struct Refusal {
    const char* what;
    ULONG id;
    ULONG flags;
    std::size_t length;
    HRESULT status;
  };
  const Refusal refusals[] = {
      {"id below the gap", 3, KSPROPERTY_TYPE_GET, 4, HResultOf(ERROR_NOT_FOUND)},
      {"id in the gap", 150, KSPROPERTY_TYPE_GET, 4, HResultOf(ERROR_NOT_FOUND)},
      {"id past the table", 997, KSPROPERTY_TYPE_SET, 4, HResultOf(ERROR_NOT_FOUND)},
      {"set of a get-only id", 0, KSPROPERTY_TYPE_SET, 4, HResultOf(ERROR_INVALID_FUNCTION)},
      {"get of a set-only id", 406, KSPROPERTY_TYPE_GET, 4, HResultOf(ERROR_INVALID_FUNCTION)},
      {"short timing entry", 372, KSPROPERTY_TYPE_SET, 25, HResultOf(ERROR_INSUFFICIENT_BUFFER)},
      {"short KT771 command", 995, KSPROPERTY_TYPE_SET, 73, HResultOf(ERROR_INSUFFICIENT_BUFFER)},
      {"short crop", 423, KSPROPERTY_TYPE_GET, 12, HResultOf(ERROR_INSUFFICIENT_BUFFER)},
  };
  // Each refusal goes through Request directly, so a set can carry a prefilled buffer that must
  // come back byte for byte.
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    Bytes value(r.length, kFill);
    EXPECT_EQ(Request(secondary_, r.id, r.flags, &value), r.status);
    EXPECT_EQ(value, Bytes(r.length, kFill));
  }
}

TEST_F(CustomScopeTest, ConstantsAndBuffersReturnedUnchanged) {
  EXPECT_EQ(GetWord(other_, 20), 0x1100BA00u);
  EXPECT_EQ(GetWord(other_, 21), 0x07E30717u);
  EXPECT_EQ(GetWord(other_, 14), 0x17975864u);
  EXPECT_EQ(GetWord(other_, 4), 255u);
  // These ids write nothing on a get, so the preset 0x5A5A5A5A comes back.
  for (ULONG id : {15u, 16u, 241u, 300u, 301u}) {
    EXPECT_EQ(GetWord(other_, id, 0x5A5A5A5A), 0x5A5A5A5Au) << id;
  }
  Bytes key(16, kFill);
  EXPECT_EQ(Get(other_, 310, &key), S_OK);
  // A tuner-scoped value on a video filter leaves all 16 bytes as sent.
  EXPECT_EQ(key, Bytes(16, kFill)) << "tuner values answer tuner filters only";
  EXPECT_TRUE(Logged("CDevice::OnGetCustomHardwareVersionProperty()"));
  // The product code and the product table.
  EXPECT_EQ(GetWord(other_, 0), 0x58641797u);
  EXPECT_NE(GetWord(other_, 8), 0u);
}

TEST_F(CustomScopeTest, InputSelectionChoosesTheAudioInput) {
  ASSERT_EQ(SetWord(other_, 232, 1), S_OK);
  // Selecting input 2 while the automatic scan is on switches the scan off and sets the audio
  // input word to 4.
  ASSERT_EQ(SetWord(other_, 201, 2), S_OK);
  EXPECT_EQ(GetWord(other_, 255), 4u);
  EXPECT_EQ(GetWord(other_, 232), 0u) << "automatic scan off";
  ASSERT_EQ(SetWord(other_, 201, 3), S_OK);
  // Input 3 reads back as 0 but moves the audio input to 3.
  EXPECT_EQ(GetWord(other_, 201), 0u);
  EXPECT_EQ(GetWord(other_, 255), 3u);
  ASSERT_EQ(SetWord(other_, 201, 5), S_OK);
  // Input 5 changes nothing in the audio input word.
  EXPECT_EQ(GetWord(other_, 255), 3u) << "other inputs keep the audio input";
}

TEST_F(CustomScopeTest, ChannelSwitchingTables) {
  // With 3 channels, every word of the table cycles the bytes 0, 1 and 2. The lock mask covers
  // those three channels, which gives 7.
  ASSERT_EQ(SetWord(other_, 203, 3), S_OK);
  Bytes table(12, 0);
  ASSERT_EQ(Get(other_, 206, &table), S_OK);
  EXPECT_EQ(table, WordBytes({0x00020100, 0x01000201, 0x02010002}));
  EXPECT_EQ(device_->m_nCustomAnalogVideoSwitchLockMaskProperty, 7u);
  // The signal status stays the service thread's.
  device_->m_nSignalPresentMask = 0xE;
  // A set of the table changes neither the lock mask nor the signal mask.
  ASSERT_EQ(Set(other_, 206, WordBytes({0x00010100, 0x02020202, 0})), S_OK);
  EXPECT_EQ(device_->m_nCustomAnalogVideoSwitchLockMaskProperty, 7u);
  EXPECT_EQ(device_->m_nSignalPresentMask, 0xEu);
  ASSERT_EQ(SetWord(other_, 203, 9), S_OK);
  ASSERT_EQ(Get(other_, 206, &table), S_OK);
  // With 9, every word holds 0, 1, 2 and 3, one per byte.
  EXPECT_EQ(table, WordBytes({0x03020100, 0x03020100, 0x03020100}));
}

TEST_F(CustomScopeTest, SizesAndAudioTransforms) {
  const ULONG before = GetWord(other_, 233);
  // Width in the high half, height in the low half, as the page packs them.
  ASSERT_EQ(SetWord(other_, 233, (6u << 16) | 480u), S_OK);
  ASSERT_EQ(SetWord(other_, 233, (720u << 16) | 1u), S_OK);
  EXPECT_EQ(GetWord(other_, 233), before) << "a width below 8 or a height below 2 is ignored";
  ASSERT_EQ(SetWord(other_, 233, (721u << 16) | 483u), S_OK);
  // 721 x 483 comes back as 720 x 482.
  EXPECT_EQ(GetWord(other_, 233), (720u << 16) | 482u);
  ASSERT_EQ(SetWord(other_, 256, 100), S_OK);
  EXPECT_EQ(GetWord(other_, 256), 112u);
  EXPECT_TRUE(Logged("CDevice::OnSetCustomAnalogAudioFrameOutputSizeProperty( 112 )"));
  // Any nonzero value, here 7, reads back as 1.
  ASSERT_EQ(SetWord(other_, 270, 7), S_OK);
  EXPECT_EQ(GetWord(other_, 270), 1u);
}

TEST_F(CustomScopeTest, StatusWordsAndSignalOfTheFilterChannel) {
  device_->m_nSignalPresentMask = 0x4;
  // Mask 0x4 is bit 2, channel 2: the filter of channel 2 reads 1 and the filter of channel 1
  // reads 0.
  EXPECT_EQ(GetWord(secondary_, 230), 1u);
  EXPECT_EQ(GetWord(other_, 230), 0u);
  ASSERT_EQ(SetWord(other_, 500, 1), S_OK);
  EXPECT_EQ(GetWord(other_, 230), 0x4u) << "clone filters see the whole mask";
  device_->m_nAnalogCopyProtMacrovisionProperty = 0;
  device_->m_nAnalogCopyProtCgmsaProperty = 1;
  // Macrovision 0 and CGMS-A 1 give 3. With Macrovision 2, the next get gives 2.
  EXPECT_EQ(GetWord(other_, 202), 3u);
  device_->m_nAnalogCopyProtMacrovisionProperty = 2;
  EXPECT_EQ(GetWord(other_, 202), 2u);
}

// A set of the compressed stream format runs the decoder standard query: the video range of the
// stored standard goes first in the list every video filter offers.
TEST_F(CustomScopeTest, EncoderFormatSetOrdersTheVideoRangesByTheDecoderStandard) {
  // Reads biHeight of the first video range the filter offers.
  auto FirstRangeHeight = [](HANDLE filter) { return FirstVideoRange(filter).VideoInfoHeader.bmiHeader.biHeight; };
  ASSERT_EQ(FirstRangeHeight(other_), 480);
  WriteULongRelease(&device_->m_nAnalogVideoDecoderStandardProperty, 0x10);  // PAL B, stored without a query
  // The standard stored without a query leaves the list's order alone until id 400 is set.
  EXPECT_EQ(FirstRangeHeight(other_), 480);
  ASSERT_EQ(SetWord(other_, 400, 2), S_OK);
  EXPECT_EQ(FirstRangeHeight(other_), 576);
  EXPECT_EQ(FirstRangeHeight(secondary_), 576) << "the list is shared by the video filters";
  EXPECT_EQ(GetWord(other_, 400), 2u);
  EXPECT_EQ(device_->m_nCustomEncoderVideoFormatProperty[1], 2u | custom_property::kChangedFlag);
  WriteULongRelease(&device_->m_nAnalogVideoDecoderStandardProperty, 0x1);  // NTSC M
  // With the standard back at NTSC M, the next set puts the 480-line range first again.
  ASSERT_EQ(SetWord(other_, 400, 3), S_OK);
  EXPECT_EQ(FirstRangeHeight(other_), 480);
}

}  // namespace
}  // namespace ks_dispatch_test
