// Holding a recorded register conversation against an expected one, and saying where they part
// in a way a person can read.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "sim/tw5864/model/access_log.h"
#include "tests/driver/hw/step_script.h"

namespace hw_testing {

// What a step list describes of a recording: writes and port transactions. Direct reads go (how
// often a driver reads the revision or polls a bit is its own business), and so do writes that
// only set the serial controller's enable bits again once they are set.
std::vector<sim::tw5864::DecodedStep> Conversation(std::span<const sim::tw5864::DecodedStep> recorded);

// "" when `actual` is `expected`; otherwise the first differing step, the section of the step
// list it is in, and a few steps of context from both sides.
std::string FirstDifference(const ExpectedSteps& expected, std::span<const sim::tw5864::DecodedStep> actual);

}  // namespace hw_testing
