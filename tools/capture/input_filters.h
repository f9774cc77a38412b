// The capture filters as a capture application numbers them: the cards' own inputs across the
// machine, and beside an input the virtual camera of the same channel where its card publishes one.
#pragma once

#include <optional>
#include <vector>

#include "platform/ks/user/ks_user.h"

namespace capture {

// The video or audio capture filters of the cards' inputs, in input order (virtual filters left out).
std::vector<ksuser::DeviceInterface> InputFilters(const GUID& category);

// The virtual video (category video) or virtual audio (category audio) capture filter of the same
// card and channel as `input`, one of InputFilters(category); none when the card publishes none there.
std::optional<ksuser::DeviceInterface> VirtualTwin(const GUID& category, const ksuser::DeviceInterface& input);

// The channel of `input` on its own card: its place among the filters of `inputs` that belong to
// the same card.
unsigned ChannelOnCard(const std::vector<ksuser::DeviceInterface>& inputs, const ksuser::DeviceInterface& input);

}  // namespace capture
