// A four-input and an eight-input card in one machine: each card's filters deliver that card's own
// inputs (the burned-in input number says so), and the analog audio input of each card's audio
// filters carries that card's own medium Id, also once a card was pulled and plugged again.
// (Power and Plug and Play legs with both cards streaming: power_pnp_legs_test.)
#include <cstring>
#include <optional>

#include "sim/tw5864/sources/burned_code.h"
#include "tests/integration/capture_fixture.h"
#include "tests/integration/card_filters.h"

namespace integration {
namespace {

using sim::tw5864::BoardConfig;

// The analog audio input's medium set (crossbar audio output) of this driver's GUID family.
const GUID kAnalogAudioMediumSet = {0x6F814BE9, 0x9AF6, 0x43CF, {0x92, 0x49, 0xC0, 0x34, 0x5A, 0x02, 0x01, 0x1D}};
constexpr ULONG kAnalogAudioPinId = 1;

class TwoCardsTest : public CaptureTest {
 protected:
  host::MachineHostOptions Options() override {
    host::MachineHostOptions options;
    options.cards = {BoardConfig::FourInput(), BoardConfig::EightInput(0x00)};
    return options;
  }

  const ksim::DeviceNode& node(std::size_t card) { return *host_->cards().node(card); }

  // The medium identifier a card's mediums must carry: the low 32 bits of its functional device
  // object's address (the device object attached above the physical one).
  ULONG MediumIdOf(std::size_t card) {
    return static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(node(card).pdo->AttachedDevice));
  }

  // The mediums a filter's pin reports.
  static std::vector<KSPIN_MEDIUM> PinMediums(const std::u16string& path, ULONG pin_id) {
    HANDLE filter = nullptr;
    EXPECT_EQ(ksuser::OpenDevice(path, &filter), static_cast<DWORD>(ERROR_SUCCESS));
    if (filter == nullptr) return {};
    KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_MEDIUMS, KSPROPERTY_TYPE_GET}, pin_id, {0}};
    std::vector<std::uint8_t> answer(1024);
    ULONG returned = 0;
    const HRESULT result = KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request,
                                                      answer.data(), static_cast<ULONG>(answer.size()), &returned);
    ksuser::CloseHandle(filter);
    EXPECT_EQ(result, S_OK);
    if (result != S_OK || returned < sizeof(KSMULTIPLE_ITEM)) return {};
    KSMULTIPLE_ITEM header;
    std::memcpy(&header, answer.data(), sizeof header);
    std::vector<KSPIN_MEDIUM> mediums(header.Count);
    if (sizeof header + header.Count * sizeof(KSPIN_MEDIUM) > returned) return {};
    std::memcpy(mediums.data(), answer.data() + sizeof header, header.Count * sizeof(KSPIN_MEDIUM));
    return mediums;
  }

  void ExpectAudioMediumsOf(std::size_t card, std::size_t filters) {
    SCOPED_TRACE("card " + std::to_string(card));
    const auto audio = CardFilters(KSCATEGORY_AUDIO, node(card));
    ASSERT_EQ(audio.size(), filters);
    for (const ksuser::DeviceInterface& filter : audio) {
      const std::vector<KSPIN_MEDIUM> mediums = PinMediums(filter.path, kAnalogAudioPinId);
      ASSERT_EQ(mediums.size(), 1u);
      EXPECT_TRUE(mediums[0].Set == kAnalogAudioMediumSet);
      EXPECT_EQ(mediums[0].Id, MediumIdOf(card));
      EXPECT_EQ(mediums[0].Flags, 0u);
    }
  }
};

TEST_F(TwoCardsTest, EachFilterDeliversItsOwnCardsInputs) {
  struct Preview {
    std::size_t card;
    int input;
    std::unique_ptr<capture::PinStream> pin = std::make_unique<capture::PinStream>();
    std::unique_ptr<Recorder> recorder;
  };
  std::vector<Preview> previews;
  for (std::size_t card = 0; card < 2; ++card) {
    const auto filters = CardFilters(KSCATEGORY_VIDEO, node(card));
    ASSERT_EQ(filters.size(), card == 0 ? 4u : 8u);
    ASSERT_EQ(CardFilters(KSCATEGORY_AUDIO, node(card)).size(), filters.size());
    for (std::size_t input = 0; input < filters.size(); ++input) {
      Preview preview{card, static_cast<int>(input)};
      preview.recorder = std::make_unique<Recorder>(machine().clock());
      ASSERT_EQ(preview.pin->Open({filters[input].path, 0, IsYv12, true, 4, nullptr}), "");
      Recorder* recorder = preview.recorder.get();
      preview.pin->Start([recorder](const capture::Delivery& d) { (*recorder)(d); });
      previews.push_back(std::move(preview));
    }
  }
  RunFor(kSecond / 2);
  for (Preview& preview : previews) preview.pin->Stop();
  for (Preview& preview : previews) {
    SCOPED_TRACE("card " + std::to_string(preview.card) + " input " + std::to_string(preview.input));
    const auto* format = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(preview.pin->format().data());
    const int width = format->VideoInfoHeader.bmiHeader.biWidth;
    const int height = format->VideoInfoHeader.bmiHeader.biHeight;
    int pictures = 0;
    for (const Received& received : preview.recorder->Take()) {
      if (received.header.DataUsed == 0) continue;
      std::optional<sim::tw5864::BurnedCode> code =
          sim::tw5864::ReadBurnedCode(received.data.data(), width, width, height);
      ASSERT_TRUE(code.has_value()) << "picture " << pictures;
      EXPECT_EQ(code->input, preview.input) << "picture " << pictures;
      ++pictures;
    }
    EXPECT_GE(pictures, 10);
  }
}

TEST_F(TwoCardsTest, EachCardsAudioInputCarriesItsOwnMediumIdAlsoAfterARePlug) {
  ASSERT_NE(MediumIdOf(0), MediumIdOf(1));
  ExpectAudioMediumsOf(0, 4);
  ExpectAudioMediumsOf(1, 8);

  // The first card pulled and plugged again: a new device object, so a new medium Id, in slots
  // that the descriptor tables give it afresh; the other card's filters keep theirs.
  const ULONG second = MediumIdOf(1);
  auto& cards = host_->cards();
  ASSERT_EQ(cards.pnp().SurpriseRemove(cards.node(0)), STATUS_SUCCESS);
  ASSERT_EQ(cards.pnp().Remove(cards.node(0)), STATUS_SUCCESS);
  NTSTATUS added = STATUS_UNSUCCESSFUL;
  ASSERT_NE(cards.ReplugCard(0, &added), nullptr);
  ASSERT_EQ(added, STATUS_SUCCESS);
  ASSERT_EQ(cards.Start(cards.node(0)), STATUS_SUCCESS);
  ExpectAudioMediumsOf(0, 4);
  ExpectAudioMediumsOf(1, 8);
  EXPECT_EQ(MediumIdOf(1), second);
}

}  // namespace
}  // namespace integration
