#include "tools/capture/input_filters.h"

#include <algorithm>

#include "tools/capture/pin_stream.h"

namespace capture {

namespace {

// Byte 6 of the driver's reference GUIDs names the filter's kind, bytes 3 and 4 its instance; a
// virtual filter carries the instance of its input twin.
constexpr UCHAR kKindVideoCapture = 0x02;
constexpr UCHAR kKindAudioCapture = 0x03;
constexpr UCHAR kKindVirtualVideoCapture = 0x0A;
constexpr UCHAR kKindVirtualAudioCapture = 0x0B;

bool IsVideo(const GUID& category) { return category == KSCATEGORY_VIDEO; }

UCHAR KindOf(const ksuser::DeviceInterface& filter) { return filter.reference_guid.Data4[6]; }

bool SameInstance(const ksuser::DeviceInterface& a, const ksuser::DeviceInterface& b) {
  return a.reference_guid.Data4[3] == b.reference_guid.Data4[3] && a.reference_guid.Data4[4] == b.reference_guid.Data4[4];
}

// A device interface's path is the card's instance path, '#', the category and the reference.
std::u16string CardOf(const ksuser::DeviceInterface& filter) {
  const std::size_t end = filter.path.rfind(u'#');
  return end == std::u16string::npos ? filter.path : filter.path.substr(0, end);
}

}  // namespace

std::vector<ksuser::DeviceInterface> InputFilters(const GUID& category) {
  const UCHAR kind = IsVideo(category) ? kKindVideoCapture : kKindAudioCapture;
  std::vector<ksuser::DeviceInterface> inputs = CaptureFilters(category);
  std::erase_if(inputs, [kind](const ksuser::DeviceInterface& filter) { return KindOf(filter) != kind; });
  return inputs;
}

std::optional<ksuser::DeviceInterface> VirtualTwin(const GUID& category, const ksuser::DeviceInterface& input) {
  const UCHAR kind = IsVideo(category) ? kKindVirtualVideoCapture : kKindVirtualAudioCapture;
  for (ksuser::DeviceInterface& filter : CaptureFilters(category)) {
    if (KindOf(filter) == kind && SameInstance(filter, input) && CardOf(filter) == CardOf(input)) return filter;
  }
  return std::nullopt;
}

unsigned ChannelOnCard(const std::vector<ksuser::DeviceInterface>& inputs, const ksuser::DeviceInterface& input) {
  const std::u16string card = CardOf(input);
  unsigned channel = 0;
  for (const ksuser::DeviceInterface& filter : inputs) {
    if (filter.path == input.path) break;
    if (CardOf(filter) == card) ++channel;
  }
  return channel;
}

}  // namespace capture
