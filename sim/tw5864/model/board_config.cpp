/*
 * Named constructors for the two board variants. Each sets the line standard on the board and on
 * every input source so that they agree, and otherwise keeps BoardConfig's defaults.
 */
#include "sim/tw5864/model/board_config.h"

namespace sim::tw5864 {

namespace {

void SetStandard(BoardConfig& config, LineStandard standard) {
  config.standard = standard;
  for (InputSource& source : config.sources) source.standard = standard;
}

}  // namespace

BoardConfig BoardConfig::FourInput(LineStandard standard) {
  BoardConfig config;
  SetStandard(config, standard);
  return config;
}

BoardConfig BoardConfig::EightInput(std::uint8_t sub_vendor_high, LineStandard standard) {
  BoardConfig config;
  config.variant = BoardVariant::kEightInput;
  config.sub_vendor_low = 0xB8;
  config.sub_vendor_high = sub_vendor_high;
  SetStandard(config, standard);
  return config;
}

}  // namespace sim::tw5864
