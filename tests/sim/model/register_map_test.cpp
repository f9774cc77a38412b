// The register map as a table: reset values, access rules, read-back of unmodelled registers,
// identity, the access record and its decoded view.

#include <gtest/gtest.h>

#include "sim/tw5864/model/register_map.h"
#include "tests/sim/model/card_fixture.h"
#include "tests/sim/model/driver_steps.h"

namespace sim::tw5864::testing {
namespace {

// Builds a DriverSteps over this fixture's own Read and Write, so the driver helper sequences
// (indirect, serial, microcontroller, poll) reach the plugged card by the same path as the test's
// direct accesses, and they show up in the card's access record and decoded steps.
class RegisterMapTest : public CardTest {
 protected:
  DriverSteps Driver() {
    return DriverSteps({[this](std::uint32_t o) { return Read(o); },
                        [this](std::uint32_t o, std::uint32_t v) { Write(o, v); }});
  }
};

// Walks every table entry one word at a time and expects its reset value; entries that carry a
// read hook are skipped. The three registers checked after the loop must read zero straight after
// plugging, with nothing pending.
TEST_F(RegisterMapTest, EveryRegisterOfTheTableComesOutOfResetWithItsValue) {
  Plug();
  for (const RegisterInfo& info : RegisterMap()) {
    if (info.read_hook != Hook::kNone) continue;  // live values, tested with their behaviour
    // The bound is inclusive and the step is one 32-bit register, so an entry with first equal to
    // last is still read exactly once.
    for (std::uint32_t offset = info.first; offset <= info.last; offset += 4) {
      ASSERT_EQ(Read(offset), info.reset) << RegisterName(offset);
    }
  }
  EXPECT_EQ(Read(reg::kInterruptStatus), 0u);
  EXPECT_EQ(Read(reg::kPreviewStatus), 0u);
  EXPECT_EQ(Read(reg::kIndirectControl), 0u) << "the port is idle";
}

// Each value is 0xA5A5 in the high half ORed with the offset, so a value read back from the wrong
// register shows up. For example, 0x0200 is written as 0xA5A50200, then OR 0x5 gives 0xA5A50205.
// None of these plain registers may count as misprogramming.
TEST_F(RegisterMapTest, RegistersWithoutBehaviourReadBackTheLastWrite) {
  Plug();
  for (std::uint32_t offset : {0x0004u, 0x0200u, 0x0604u, 0x2FFCu, 0x8018u, 0xA008u, 0xC00Cu, 0x1800Cu,
                               0x20000u, 0x7FFFCu, 0x9104u, 0x180FCu}) {
    Write(offset, 0xA5A50000u | offset);
    Write(offset, Read(offset) | 0x5);  // the driver's read-modify-write
    EXPECT_EQ(Read(offset), 0xA5A50005u | offset) << RegisterName(offset);
  }
  EXPECT_EQ(card_->misprogramming_count(), 0u);
}

// The count reaches 2 because each of the two read-only writes counts once. The second half
// injects status bits 0x0C once. The mask 0x4C also covers bit 6, which the test expects to be set
// once a tick has passed.
TEST_F(RegisterMapTest, AccessRulesOfTheTable) {
  Plug();
  // Read-only: the write is dropped and counted.
  Write(reg::kEncoderLength, 1234);
  EXPECT_EQ(Read(reg::kEncoderLength), 0u);
  Write(reg::kBufferBits, 0xFFFF);
  EXPECT_EQ(Read(reg::kBufferBits), 0u);
  EXPECT_EQ(card_->misprogramming_count(), 2u);
  // Write 1 to clear.
  card_->SetSpuriousStatus(0x0C, FaultMode::kOnce);
  // Waits until the card has counted at least one tick, so the injected status bits have been
  // raised before the register is read.
  RunUntil([&] { return card_->counters().ticks.load() > 0; });
  EXPECT_EQ(Read(reg::kInterruptStatus) & 0x4C, 0x4Cu);
  // Only the written bit clears: 0x4C with bit 3 cleared is 0x44. Bit 2 was injected as well, and
  // it stays set because it was not written.
  Write(reg::kInterruptStatus, 0x08);
  EXPECT_EQ(Read(reg::kInterruptStatus) & 0x4C, 0x44u);
}

// Three separate faults, each counted once: a read through BAR 1 that returns all ones, a write at
// 0x2002, and a write at reg::kBarSize. The messages keep that order, so index 1 belongs to the
// 0x2002 write and must name the address.
TEST_F(RegisterMapTest, MisprogrammingIsLoggedAndCountedNotFatal) {
  Plug();
  EXPECT_EQ(card_->MmioRead32(1, 0), 0xFFFFFFFFu);
  card_->MmioWrite32(0, 0x2002, 5);
  card_->MmioWrite32(0, reg::kBarSize, 5);
  EXPECT_EQ(card_->misprogramming_count(), 3u);
  ASSERT_EQ(card_->MisprogrammingMessages().size(), 3u);
  EXPECT_NE(card_->MisprogrammingMessages()[1].find("0x2002"), std::string::npos);
}

// One board variant for the identity test: the board configuration to plug, and the subsystem
// dword that configuration offset 0x2C must return.
struct IdentityCase {
  const char* name;
  BoardConfig config;
  std::uint32_t subsystem;  // configuration space 0x2C
};

class IdentityTest : public RegisterMapTest, public ::testing::WithParamInterface<IdentityCase> {};

// The same identity is read by three paths: configuration space (dword 0, the revision byte at
// 0x08, the subsystem at 0x2C), the chip-revision register, which keeps its value when 0 is
// written to it, and serial device 0xA1.
TEST_P(IdentityTest, PciIdentityEepromAndChipRevision) {
  const IdentityCase& c = GetParam();
  Plug(c.config);
  EXPECT_EQ(card_->ConfigRead32(0x00), 0x58641797u);
  EXPECT_EQ(card_->ConfigRead32(0x08) & 0xFF, c.config.pci_revision);
  EXPECT_EQ(card_->ConfigRead32(0x2C), c.subsystem);
  EXPECT_EQ(Read(reg::kChipRevision), c.config.chip_revision);
  Write(reg::kChipRevision, 0);
  EXPECT_EQ(Read(reg::kChipRevision), c.config.chip_revision) << "read-only";
  DriverSteps driver = Driver();
  // Bytes 0 to 3 of device 0xA1 are the subsystem dword, least significant byte first. For
  // example, 0x586402B8 reads back as 0xB8, 0x02, 0x64, 0x58.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(driver.SerialRead(0xA1, static_cast<std::uint8_t>(i)), static_cast<std::uint8_t>(c.subsystem >> (8 * i)));
  }
}

// Copies a configuration and overrides only its chip and PCI revisions, so the variant differs
// from the stock board in nothing else.
BoardConfig WithRevisions(BoardConfig config, std::uint32_t chip, std::uint8_t pci) {
  config.chip_revision = chip;
  config.pci_revision = pci;
  return config;
}

// Both four-input cases expect the same subsystem value and differ only in their revisions. For
// the eight-input boards, the argument to EightInput shows up as the second byte of the expected
// subsystem (2 gives 0x02, 0x52 gives 0x52). Each instance is named after its name field.
INSTANTIATE_TEST_SUITE_P(
    Boards, IdentityTest,
    ::testing::Values(IdentityCase{"FourInput", BoardConfig::FourInput(), 0x58641797u},
                      IdentityCase{"FourInputOldChip", WithRevisions(BoardConfig::FourInput(), 0xC011, 0x02),
                                   0x58641797u},
                      IdentityCase{"EightInput", BoardConfig::EightInput(2), 0x586402B8u},
                      IdentityCase{"EightInputOther", BoardConfig::EightInput(0x52), 0x586452B8u}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs a short driver sequence and compares the decoded steps, with reads left out. Each helper
// call must appear as one step of its own kind, not as its raw accesses. Each serial transfer is
// preceded by the same two direct writes of 1. The serial read records 0x97, which is also byte 0
// in the FourInput identity case.
TEST_F(RegisterMapTest, AccessRecordAndDecodedViewFollowTheDriversSteps) {
  Plug();
  DriverSteps driver = Driver();
  Write(0x801C, 0x0D);
  ASSERT_TRUE(driver.WriteIndirect(0x0188, 0x03));
  ASSERT_TRUE(driver.WriteIndirect(0x0190, 0x31));
  Write(0x9800, 0x0F0F);  // GPIO set-up: shown as a direct write
  driver.MicrocontrollerWrite(0x11, 180);
  // SerialRead returns the byte read, so this assertion holds because that byte is nonzero (0x97
  // in the expected steps).
  ASSERT_TRUE(driver.SerialRead(0xA1, 0));
  ASSERT_TRUE(driver.SerialWrite(0xA0, 0x80, 0x42));
  Write(reg::kPreviewEnable, 0xF);
  // Reads kPreviewStatus until the masked value equals 0xF; the collapsed poll step checked below
  // shows how many reads that took.
  ASSERT_TRUE(driver.Poll(reg::kPreviewStatus, 0xFFFFFFFF, 0xF));

  // Reads are dropped so that the comparison covers only writes and helper-level steps; the poll
  // is a read step, so it is checked on its own afterwards.
  std::vector<DecodedStep> steps;
  for (const DecodedStep& step : card_->Steps()) {
    if (step.kind != StepKind::kRead) steps.push_back(step);
  }
  // The serial helper's read-modify-writes of the controller enables show as direct writes.
  const std::vector<DecodedStep> expected{
      DirectWrite(0x801C, 0x0D),
      IndirectWrite(0x0188, 0x03),
      IndirectWrite(0x0190, 0x31),
      DirectWrite(0x9800, 0x0F0F),
      MicrocontrollerWrite(0xA2, 0x11, 180),
      DirectWrite(0x18048, 1),
      DirectWrite(0x800C, 1),
      {StepKind::kSerialRead, 0xA1, 0, 0x97, 1},
      DirectWrite(0x18048, 1),
      DirectWrite(0x800C, 1),
      SerialWrite(0xA0, 0x80, 0x42),
      DirectWrite(reg::kPreviewEnable, 0xF),
  };
  // On a length mismatch the lambda prints every kept step, one per line, so the failure shows the
  // whole sequence and not just two counts.
  ASSERT_EQ(steps.size(), expected.size()) << [&] {
    std::string text;
    for (const DecodedStep& step : steps) text += Describe(step) + "\n";
    return text;
  }();
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(steps[i], expected[i]) << i << ": " << Describe(steps[i]);

  // Polls collapse: the preview status poll is one step with its read count.
  const std::vector<DecodedStep> all = card_->Steps();
  // The poll is the last action the test performs, so the last step of the full list, reads
  // included, is the collapsed poll.
  const DecodedStep& poll = all.back();
  EXPECT_EQ(poll.kind, StepKind::kRead);
  EXPECT_EQ(poll.address, reg::kPreviewStatus);
  EXPECT_EQ(poll.value, 0xFu);
  EXPECT_EQ(poll.count, 3u) << "settles on the third read";

  // The raw record keeps every access in order.
  const std::vector<RegisterAccess> accesses = card_->Accesses();
  // The raw record keeps plain offsets and directions: the first entry is the 0x801C write made
  // before any helper, and the last is the final poll read, which returned 0xF.
  ASSERT_FALSE(accesses.empty());
  EXPECT_EQ(accesses.front().offset, 0x801Cu);
  EXPECT_EQ(accesses.front().direction, Direction::kWrite);
  EXPECT_EQ(accesses.back().offset, reg::kPreviewStatus);
  EXPECT_EQ(accesses.back().value, 0xFu);
}

}  // namespace
}  // namespace sim::tw5864::testing
