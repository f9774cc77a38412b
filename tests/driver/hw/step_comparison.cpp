/*
 * Reduces a recorded register log to the steps an expected list describes, and reports where the
 * two first part. Conversation drops every direct read, and any write to a serial enable register
 * that repeats the value it last held there. FirstDifference then compares an ExpectedSteps list
 * with such a conversation step by step. It builds a two-column text table around the first
 * mismatch and names the section the mismatch falls in.
 */
#include "tests/driver/hw/step_comparison.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace hw_testing {

namespace {

using sim::tw5864::DecodedStep;
using sim::tw5864::StepKind;

// Rows shown around the mismatch: four before it and six after it.
constexpr std::size_t kContextBefore = 4;
constexpr std::size_t kContextAfter = 6;
constexpr int kColumn = 44;

std::string Column(std::span<const DecodedStep> steps, std::size_t index) {
  return index < steps.size() ? sim::tw5864::Describe(steps[index]) : std::string("(end)");
}

}  // namespace

std::vector<DecodedStep> Conversation(std::span<const DecodedStep> recorded) {
  std::vector<DecodedStep> conversation;
  std::map<std::uint32_t, std::uint32_t> enables;
  for (const DecodedStep& step : recorded) {
    if (step.kind == StepKind::kRead) continue;
    if (step.kind == StepKind::kWrite && (step.address == kSerialEnableA || step.address == kSerialEnableB)) {
      // The first write to each enable register is always kept. A later write is dropped only when
      // it repeats the value last seen there, so the values 1, 1, 0, 1 keep 1, 0, 1.
      auto [it, first] = enables.try_emplace(step.address, step.value);
      if (!first && it->second == step.value) continue;
      it->second = step.value;
    }
    conversation.push_back(step);
  }
  return conversation;
}

std::string FirstDifference(const ExpectedSteps& expected, std::span<const DecodedStep> actual) {
  const std::span<const DecodedStep> wanted = expected.steps;
  const auto [first_wanted, first_actual] = std::mismatch(wanted.begin(), wanted.end(), actual.begin(), actual.end());
  const auto at = static_cast<std::size_t>(first_wanted - wanted.begin());
  // When one list is a prefix of the other, the mismatch sits at the shorter list's end, and that
  // end is reported.
  if (first_wanted == wanted.end() && first_actual == actual.end()) return "";

  char line[256];
  std::snprintf(line, sizeof line, "first difference at step %zu of %zu expected (%zu recorded), in \"%s\":\n", at,
                wanted.size(), actual.size(), expected.SectionOf(at).c_str());
  std::string report = line;
  std::snprintf(line, sizeof line, "  %6s  %-*s %s\n", "", kColumn, "expected", "recorded");
  report += line;
  // A mismatch at step 10 prints rows 6 to 16, and near the start the window stops at 0. Rows past
  // the ends of both lists are not printed. A side that ended earlier shows "(end)".
  const std::size_t from = at > kContextBefore ? at - kContextBefore : 0;
  const std::size_t to = at + kContextAfter;
  for (std::size_t i = from; i <= to && (i < wanted.size() || i < actual.size()); ++i) {
    std::snprintf(line, sizeof line, "%s %6zu  %-*s %s\n", i == at ? ">" : " ", i, kColumn, Column(wanted, i).c_str(),
                  Column(actual, i).c_str());
    report += line;
  }
  return report;
}

}  // namespace hw_testing
