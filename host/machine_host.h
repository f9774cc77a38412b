// One call that gives tests and tools a running system: the machine (virtual or paced clock),
// its kernel, the capture driver loaded through Plug and Play, and N card models plugged and
// started. CardHost does the driver and card half on a machine someone else booted.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp.h"
#include "sim/machine.h"
#include "sim/tw5864/model/card.h"

namespace host {

// The driver loaded on a booted machine, with its cards.
class CardHost {
 public:
  CardHost();
  ~CardHost();  // removes every device, then unplugs the cards
  CardHost(const CardHost&) = delete;
  CardHost& operator=(const CardHost&) = delete;

  // STATUS_SUCCESS once the driver's entry ran.
  NTSTATUS load_status() const { return load_status_; }

  // Plugs a card model and enumerates it (the driver's Add runs); null when Add failed.
  ksim::DeviceNode* PlugCard(const sim::tw5864::BoardConfig& config, NTSTATUS* add_status = nullptr);
  NTSTATUS Start(ksim::DeviceNode* node, const ksim::ResourceSelection& selection = {});
  // Plug and start in one step.
  NTSTATUS PlugAndStart(const sim::tw5864::BoardConfig& config, const ksim::ResourceSelection& selection = {});
  // After card i was surprise-removed and its device removed: a fresh card of the same board in
  // the same slot, enumerated (the driver's Add runs); node(i) becomes its node.
  ksim::DeviceNode* ReplugCard(std::size_t i, NTSTATUS* add_status = nullptr);

  ksim::PnpManager& pnp() { return *pnp_; }
  std::size_t card_count() const { return cards_.size(); }
  sim::tw5864::Card& card(std::size_t i) { return *cards_[i]; }
  ksim::DeviceNode* node(std::size_t i) { return nodes_[i]; }

 private:
  std::unique_ptr<ksim::PnpManager> pnp_;
  NTSTATUS load_status_ = STATUS_UNSUCCESSFUL;
  std::vector<std::shared_ptr<sim::tw5864::Card>> cards_;
  std::vector<ksim::DeviceNode*> nodes_;
};

struct MachineHostOptions {
  sim::ClockMode clock_mode = sim::ClockMode::kVirtual;
  double rate = 1.0;  // paced clock: simulated seconds per real second
  std::filesystem::path state_dir;  // empty: a private temporary folder
  std::vector<sim::tw5864::BoardConfig> cards = {sim::tw5864::BoardConfig::FourInput()};
  // Registry values written into every card's driver key before it starts (e.g.
  // CustomVirtualCaptureDeviceProperty = 1 for the virtual camera).
  std::vector<std::pair<std::string, ULONG>> settings;
  // Virtual clock: every thread of the machine on one processor (see sim::Clock).
  bool one_processor = false;
};

// Options for a machine with the cards of a tool's card list (`--cards 4,8`: the inputs of each
// card, 4 or 8, in plug order); the clock and the state folder keep their defaults. An eight-input
// card is the eight-input product with its external decoders set up (identification bytes 0xB8,
// 0x00), the board the integration tests prove; any other count is the four-input board. The cards
// keep no record of register accesses, and on the virtual clock the machine runs on one processor.
MachineHostOptions MachineHostOptionsForCards(const std::vector<int>& inputs_per_card);

// A booted machine with the driver and its cards started. The constructing thread joins the
// machine's clock and leaves it at destruction.
class MachineHost {
 public:
  explicit MachineHost(const MachineHostOptions& options = {});
  ~MachineHost();
  MachineHost(const MachineHost&) = delete;
  MachineHost& operator=(const MachineHost&) = delete;

  // The first failure of loading or starting, or STATUS_SUCCESS.
  NTSTATUS status() const { return status_; }
  sim::Machine& machine() { return *machine_; }
  CardHost& cards() { return *cards_; }

 private:
  std::unique_ptr<sim::Machine> machine_;
  std::unique_ptr<ksim::Kernel> kernel_;
  std::unique_ptr<CardHost> cards_;
  NTSTATUS status_ = STATUS_SUCCESS;
};

}  // namespace host
