/*
 * Builds the running system behind MachineHost: a machine, its kernel, and a CardHost that loads
 * the driver through the Plug and Play manager and then plugs card models into simulated PCI
 * slots. MachineHost's constructor joins the clock before creating CardHost, then plugs,
 * configures and starts each card in order, stopping at the first failure, which it keeps in
 * status_. Teardown runs in reverse: devices are removed and cards unplugged while the thread is
 * still on the clock, then the clock is left and the kernel and machine destroyed.
 */
#include "host/machine_host.h"

#include "driver/core/driver_entry.h"
#include "driver/core/registry_access.h"
#include "sim/tw5864/h264/real_slice_encoder.h"

namespace host {

namespace {
// Every card model is plugged on this one bus.
constexpr std::uint32_t kCardBus = 5;
}

MachineHostOptions MachineHostOptionsForCards(const std::vector<int>& inputs_per_card) {
  MachineHostOptions options;
  options.cards.clear();
  for (int inputs : inputs_per_card) {
    // Only a count of exactly 8 selects the eight-input board; any other value becomes the
    // four-input board.
    options.cards.push_back(inputs == 8 ? sim::tw5864::BoardConfig::EightInput(0x00)
                                        : sim::tw5864::BoardConfig::FourInput());
    options.cards.back().record_limit = 0;  // only tests read the record; a tool's would only grow
  }
  options.one_processor = true;
  return options;
}

CardHost::CardHost() : pnp_(std::make_unique<ksim::PnpManager>()) {
  load_status_ = pnp_->LoadDriver(DriverEntry, u"capdrv");
}

// The manager is reset before the cards are unplugged, so the driver's devices go away while their
// card models are still in their slots.
CardHost::~CardHost() {
  pnp_.reset();
  for (auto& card : cards_) sim::Machine::Current().pci().Unplug(*card);
}

ksim::DeviceNode* CardHost::PlugCard(const sim::tw5864::BoardConfig& config, NTSTATUS* add_status) {
  auto card = std::make_shared<sim::tw5864::Card>(sim::Machine::Current(), config);
  card->SetSliceEncoder(sim::tw5864::MakeRealSliceEncoder());
  sim::PciSlot& slot = sim::Machine::Current().pci().Plug(card, kCardBus);
  cards_.push_back(card);
  NTSTATUS status = STATUS_SUCCESS;
  ksim::DeviceNode* node = pnp_->Enumerate(slot, &status);
  if (add_status != nullptr) *add_status = status;
  nodes_.push_back(node);
  return node;
}

// The new card copies the old card's board configuration, and the slot comes back by value from
// Replug.
ksim::DeviceNode* CardHost::ReplugCard(std::size_t i, NTSTATUS* add_status) {
  auto card = std::make_shared<sim::tw5864::Card>(sim::Machine::Current(), cards_[i]->config());
  card->SetSliceEncoder(sim::tw5864::MakeRealSliceEncoder());
  sim::PciSlot slot = sim::Machine::Current().pci().Replug(*cards_[i], card);
  cards_[i] = card;
  NTSTATUS status = STATUS_SUCCESS;
  nodes_[i] = pnp_->Enumerate(slot, &status);
  if (add_status != nullptr) *add_status = status;
  return nodes_[i];
}

NTSTATUS CardHost::Start(ksim::DeviceNode* node, const ksim::ResourceSelection& selection) {
  return pnp_->Start(node, selection);
}

NTSTATUS CardHost::PlugAndStart(const sim::tw5864::BoardConfig& config, const ksim::ResourceSelection& selection) {
  NTSTATUS status = STATUS_SUCCESS;
  ksim::DeviceNode* node = PlugCard(config, &status);
  // A null node with a success status is reported as STATUS_UNSUCCESSFUL, so the caller never gets
  // success without a node.
  if (node == nullptr || !NT_SUCCESS(status)) return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
  return Start(node, selection);
}

MachineHost::MachineHost(const MachineHostOptions& options) {
  sim::MachineConfig config;
  config.clock_mode = options.clock_mode;
  config.rate = options.rate;
  config.state_dir = options.state_dir;
  config.one_processor = options.one_processor;
  machine_ = std::make_unique<sim::Machine>(config);
  kernel_ = std::make_unique<ksim::Kernel>(*machine_);
  // The thread joins the clock before CardHost loads the driver, so the driver entry and each card
  // start run on a joined thread.
  machine_->clock().Join("host");
  cards_ = std::make_unique<CardHost>();
  status_ = cards_->load_status();
  for (const sim::tw5864::BoardConfig& card : options.cards) {
    if (!NT_SUCCESS(status_)) break;
    ksim::DeviceNode* node = cards_->PlugCard(card, &status_);
    if (node == nullptr || !NT_SUCCESS(status_)) {
      if (NT_SUCCESS(status_)) status_ = STATUS_UNSUCCESSFUL;
      break;
    }
    // Settings go into the device's registry key before Start, so the driver sees them as it
    // starts.
    for (const auto& [name, value] : options.settings) RegistryWriteDwordA(node->pdo, name.c_str(), value);
    // A failed start leaves its status here and the next pass breaks out before plugging another
    // card.
    status_ = cards_->Start(node);
  }
}

MachineHost::~MachineHost() {
  cards_.reset();
  machine_->clock().Leave();
  kernel_.reset();
  machine_.reset();
}

}  // namespace host
