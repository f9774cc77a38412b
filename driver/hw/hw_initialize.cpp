/*
 * Brings the TW5864 from reset to running and back down. TW5864_HwInitialize checks the PCI
 * identity, pulses the clock reset and sizes the DDR. It then runs the helpers below in a fixed
 * order: clocks, quantisation tables, encoder block, DMA and audio bases, indirect registers,
 * encoder tables, OSD descriptors, preview, GPIO, the microcontroller's watchdog, and last the
 * board-specific decoder or motion set-up before the service thread starts. The GpioShadow written
 * here is reused by the bit-banged bus and the decoder reset. TW5864_HwUninitialize stops the
 * service thread before any register is written and then zeroes a fixed list of registers.
 */
#include "driver/hw/hw_initialize.h"

#include "driver/hw/board.h"
#include "driver/hw/encoder_tables.h"
#include "driver/hw/gpio_bus.h"
#include "driver/hw/register_access.h"
#include "driver/hw/register_bits.h"
#include "driver/hw/tw5864_registers.h"
#include "platform/kernel/wdm.h"

namespace {

using namespace tw5864;
using namespace tw5864_bits;

// Sleeps rather than spins. A negative interval is relative time in 100 ns units, so 20 ms becomes
// -200000, and the caller must be at an IRQL that allows waiting.
void DelayMilliseconds(LONG milliseconds) {
  LARGE_INTEGER interval;
  interval.QuadPart = -10000LL * milliseconds;
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// One address-value pair for the 8-bit indirect port. The lists below are replayed in array order,
// which decides the final value where an address appears twice.
struct IndirectWrite {
  USHORT Address;
  UCHAR Value;
};

void WriteIndirectList(CDevice* d, const IndirectWrite* list, ULONG count) {
  for (ULONG i = 0; i < count; ++i) TW5864_WriteIndirect(d, list[i].Address, list[i].Value);
}

// Writes the same value to count addresses spaced step apart: (0x0910, 5, 4) reaches 0x0910,
// 0x0914, 0x0918, 0x091C and 0x0920.
void WriteIndirectRange(CDevice* d, ULONG first, ULONG count, ULONG step, UCHAR value) {
  for (ULONG i = 0; i < count; ++i) TW5864_WriteIndirect(d, first + i * step, value);
}

// Revisions at or above kFirstNewRevision take the alternative clock, DMA and indirect-level
// values.
bool IsNewRevision(ULONG revision) { return revision >= kFirstNewRevision; }

// Probes whether DDR byte 0x400 aliases byte 0: a 256 MB part wraps there.
ULONG ProbeDdrMegabytes(CDevice* d) {
  // The three registers the probe changes are saved first and put back at the end.
  // kInterruptRoutingA is not saved and is left at 0.
  ULONG saved_control = Read(d, kEncoderControl);
  ULONG saved_routing = Read(d, kInterruptRoutingB);
  ULONG saved_aux = Read(d, kEncoderAux);
  // These three addresses get level 1 here; SetUpIndirectRegisters later rewrites them with 1 or 2
  // according to the revision.
  TW5864_WriteIndirect(d, 0x3B98, 1);
  TW5864_WriteIndirect(d, 0x3B9C, 1);
  TW5864_WriteIndirect(d, 0x3BA0, 1);
  Write(d, kInterruptRoutingB, 0);
  Write(d, kEncoderAux, 0);
  Write(d, kEncoderControl, 1);
  Write(d, kInterruptRoutingA, 0);
  Write(d, kDdrSettingA, 5);
  // Page 0 is selected so both pattern writes fall in the same page, and only the read of offset 0
  // is compared.
  Write(d, kDdrPage, 0);
  Write(d, kDdrWindow, 0x53B927A6);
  Write(d, kDdrWindow + 0x400, 0xC6A37E4B);
  DelayMilliseconds(20);
  // If the second pattern reads back at offset 0, the write to 0x400 landed on byte 0 and the part
  // counts as 256 MB. Any other value, including the first pattern, gives 512.
  ULONG megabytes = Read(d, kDdrWindow) == 0xC6A37E4B ? 256 : 512;
  Write(d, kEncoderControl, saved_control);
  Write(d, kInterruptRoutingA, 0);
  Write(d, kInterruptRoutingB, saved_routing);
  Write(d, kEncoderAux, saved_aux);
  return megabytes;
}

void SetUpClocks(CDevice* d, ULONG revision) {
  // The first clock value differs by revision. The clock reset is then raised with 0x0D and held
  // 20 ms before the revision-specific interrupt and DMA set-up.
  Write(d, kClockSetUp8018, IsNewRevision(revision) ? 0xD15D : 0xD171);
  Write(d, kClockSetUp8020, 0x284);
  Write(d, kClockSetUp8024, 0x20);
  Write(d, kClockReset, 0x0D);
  DelayMilliseconds(20);
  if (IsNewRevision(revision)) {
    Write(d, kInterruptEnable, 0);
    Write(d, kDmaSetUp1800C, 0x3B2);
    Write(d, kEncoderSetUp0604, 0x20);
    Write(d, kDmaSetUp18054, 3);
    Write(d, kDmaSetUp18020, 0xFFFC0);
    Write(d, kEncoderModeBits, 0xFF03FF);
  } else {
    Write(d, kInterruptEnable, 0);
    Write(d, kEncoderSetUp0604, 0);
    Write(d, kDmaSetUp1800C, 0x132);
    Write(d, kEncoderModeBits, 0xC003CF);
  }
  Write(d, kDdrControllerA, 0xC5);
  Write(d, kDdrControllerB, 0xC5);
  Write(d, kClockSetUp8028, 0x15);
  // Writing 0x18 and then 0 ends the clock reset after the DDR controllers are configured; the
  // last write starts every input running.
  Write(d, kClockReset, 0x18);
  Write(d, kClockReset, 0);
  Write(d, kClockSetUp8000, 0);
  Write(d, kEncoderMode, 9);
  Write(d, kInputRunning, kInputRunAll);
}

void LoadQuantisationTables(CDevice* d) {
  // Both tables go through the same kQuantTable addresses, multipliers first.
  // kQuantTableDequantBit in the written value is what tells the second pass apart, so the two
  // loops stay in this order.
  for (ULONG i = 0; i < kQuantTableEntries; ++i) Write(d, kQuantTable + 4 * i, g_QuantMultipliers[i]);
  for (ULONG i = 0; i < kQuantTableEntries; ++i) Write(d, kQuantTable + 4 * i, g_DequantScales[i] | kQuantTableDequantBit);
}

void SetUpEncoderBlock(CDevice* d) {
  Write(d, kEncoderSetUp040C, 0x18);
  Write(d, kEncoderSetUp0020, 0x440);
  Write(d, kEncoderSetUp0024, 0x440);
  Write(d, kEncoderMacroblockMode, 0);
  Write(d, kEncoderSetUp0204, 0x189);
  Write(d, kInputControl1C, 0);
  Write(d, kEncoderMotionSearch, 0x60);
  Write(d, kEncoderInputSelect, 0x320);
  Write(d, kEncoderPictureControl, 0);
  Write(d, kDdrControllerASetUp, 3);
  Write(d, kDdrControllerBSetUp, 3);
}

void SetUpDmaAndAudio(CDevice* d) {
  // The customer routing value is 2 only when switch A equals exactly 1, and 0 for any other
  // value.
  Write(d, kCustomerRouting, d->m_nCustomerVariantSwitchA == 1 ? 2 : 0);
  // Only the low 32 bits of the common buffer's physical address are kept. Every DMA base starts
  // at it, and the second base and the audio blocks sit at fixed offsets from it.
  ULONG common = static_cast<ULONG>(d->m_nCommonBufferPhysical);
  for (ULONG i = 0; i < kDmaBaseCount; ++i) Write(d, kDmaBase + 4 * i, common);
  Write(d, kEncoderControl, 0x5F);
  SetBits(d, kEncoderControl, 5);
  Write(d, kEncoderPictureMode, 6);
  Write(d, kEncoderSetUp0040, 0);
  Write(d, kDmaBaseSecond, common + kSecondDmaBaseOffset);
  Write(d, kEncoderQp, 0x1A);
  Write(d, kInterruptRoutingA, 0);
  Write(d, kInterruptRoutingB, 0xFFFF);
  Write(d, kInterruptRoutingC, 0);
  Write(d, kAudioSetUp4000, 0x6978);
  Write(d, kAudioSetUp4004, 6);
  Write(d, kAudioSetUp4008, 0x800CFFFF);
  Write(d, kAudioControl, 0x10000);
  // Every input's pair, also 4-7 of the eight-input board: the board is identified only later, and
  // a pair left at the DMA base would have those inputs write over the encoder's output.
  for (ULONG k = 0; k < kAudioInputs; ++k) {
    Write(d, kAudioDmaBlockA + 8 * k, common + TW5864_AudioBlockOffset(k, true));
    Write(d, kAudioDmaBlockB + 8 * k, common + TW5864_AudioBlockOffset(k, false));
  }
}

// Replayed in order through the indirect port, before the revision-dependent levels are written.
const IndirectWrite kDecoderSetUp[] = {
    {0x0188, 0x03}, {0x0190, 0x31}, {0x0194, 0x75}, {0x0198, 0xB9}, {0x019C, 0xFD}, {0x01A0, 0x20},
    {0x01A4, 0x64}, {0x01A8, 0xA8}, {0x01AC, 0xEC}, {0x037C, 0x04}, {0x0374, 0xC0}, {0x01B0, 0xF1},
    {0x01C4, 0x10}, {0x038C, 0x40}, {0x01D4, 0xE4}, {0x01D8, 0x22}, {0x01DC, 0x0C}, {0x01E0, 0x00},
    {0x01E4, 0xC8}, {0x01E8, 0x00}, {0x0180, 0x33}, {0x0184, 0x33}, {0x0010, 0x05}, {0x0050, 0x05},
    {0x0090, 0x05}, {0x00D0, 0x05}, {0x03CC, 0xE4}};

void SetUpIndirectRegisters(CDevice* d, ULONG revision) {
  WriteIndirectList(d, kDecoderSetUp, sizeof kDecoderSetUp / sizeof kDecoderSetUp[0]);
  UCHAR level = IsNewRevision(revision) ? 2 : 1;
  // The six addresses get 2 on a new revision and 1 otherwise; the first three are the ones the
  // DDR probe set to 1.
  for (ULONG address : {0x3B98u, 0x3B9Cu, 0x3BA0u, 0x3BACu, 0x3BB0u, 0x3BB4u}) TW5864_WriteIndirect(d, address, level);
  // 0x3BC0 is written 0 and then 0xE0. 0x0EE8 is written 3 here and 5 after the motion mask, each
  // time right after 0x0EEC is set to 0, so the list order carries these sequences.
  const IndirectWrite before_ranges[] = {{0x0EEC, 0x00}, {0x0EE8, 0x03}, {0x3BC0, 0x00}, {0x3BC0, 0xE0},
                                         {0x3BF0, 0xF0}, {0x0900, 0x20}, {0x0904, 0x21}, {0x0908, 0x22},
                                         {0x090C, 0x23}};
  WriteIndirectList(d, before_ranges, sizeof before_ranges / sizeof before_ranges[0]);
  WriteIndirectRange(d, 0x0910, 5, 4, 0);
  const IndirectWrite middle[] = {{0x0980, 0}, {0x0E00, 0}, {0x0E04, 0}, {0x0FF8, 0}};
  WriteIndirectList(d, middle, sizeof middle / sizeof middle[0]);
  // Clears the 24 motion mask registers, four addresses apart, without first writing
  // kIndirectMotionMaskSelect. The four-input path writes that select before each repeat.
  WriteIndirectRange(d, kIndirectMotionMask, 24, 4, 0);
  const IndirectWrite after[] = {{0x0FF8, 0}, {0x3BF4, 0}, {0x0EEC, 0x00}, {0x0EE8, 0x05}};
  WriteIndirectList(d, after, sizeof after / sizeof after[0]);
  WriteIndirectRange(d, 0x0B60, 8, 4, 0xFF);
  WriteIndirectRange(d, 0x0BA0, 4, 4, 0xFF);
}

// Table 1 is written while kEncoderTableLoad is 1. Table 2 is written while kDdrPage carries
// kDdrPageTableLoad and kTableLoadSelect is 2. Each load flag is dropped after its loop, and the
// mode bit goes through 0 to 1 only after both tables are in place.
void LoadEncoderTables(CDevice* d) {
  Write(d, kEncoderTableLoad, 1);
  for (ULONG i = 0; i < kEncoderTable1Entries; ++i) Write(d, kEncoderTable + 4 * i, g_EncoderTable1[i]);
  Write(d, kEncoderTableLoad, 0);
  SetBits(d, kEncoderControl, 1);
  Write(d, kDdrPage, kDdrPageTableLoad);
  Write(d, kTableLoadSelect, 2);
  for (ULONG i = 0; i < kEncoderTable2Entries; ++i) Write(d, kEncoderTable2 + 4 * i, g_EncoderTable2[i]);
  Write(d, kTableLoadSelect, 0);
  ClearBits(d, kDdrPage, kDdrPageTableLoad);
  ClearBits(d, kEncoderMode, kEncoderModeTableBit);
  SetBits(d, kEncoderMode, kEncoderModeTableBit);
}

// Zeroes 256 twelve-byte descriptors: 16 values of u, 2 of v and 8 of w (0, 12, ..., 84). Each
// descriptor is cleared by three 4-byte window writes.
void ClearOsdLineDescriptors(CDevice* d) {
  for (ULONG u = 0; u < 16; ++u) {
    for (ULONG v = 0; v < 2; ++v) {
      for (ULONG w = 0; w <= 84; w += 12) {
        // For u=0, v=0, w=0 the address is 0x8FE0 << 7 = 0x47F000, and for u=15, v=1, w=84 it is
        // 0x47FFD4. Both give page 8 after >> 19, and 0x47F matches the value just written to
        // kEncoderOsdArea.
        ULONG address = (((((v | 0x8FE) << 4) | u) << 7) | w);
        Write(d, kDdrPage, address >> 19);
        for (ULONG k = 0; k < 12; k += 4) Write(d, kDdrWindow + ((address & kDdrWindowMask) + k), 0);
      }
    }
  }
}

void SetUpPreviewEngine(CDevice* d) {
  Write(d, kPreviewHold, 0);
  Write(d, kPreviewStandard, kStandardWord625Lines);
  Write(d, kPreviewStandardB, kStandardWord625Lines);
  for (ULONG i = 0; i < kPreviewMaskCount; ++i) Write(d, kPreviewMasks + 4 * i, 0xFFFF);
  Write(d, kPreviewSetUpC028, 0);
}

void SetUpGpio(CDevice* d) {
  // GpioShadow keeps the direction nibble in bits 12-15 and 0xF in bits 8-11. The bus code and the
  // decoder reset reuse it on every GPIO write. With direction 0x5 and data 0x3, the shadow is
  // 0x5F00 and 0x5F3F is written.
  d->m_pChipWorkArea->GpioShadow = ((d->m_nCustomGpioDirectionProperty & 0xF) << 12) | 0x0F00;
  Write(d, kGpio, d->m_pChipWorkArea->GpioShadow | ((d->m_nCustomGpioDataProperty & 0xF) << 4) | 0xF);
  d->m_nCustomGpioSupportProperty = 4;
}

void ReadIdentification(CDevice* d) {
  // Sixteen bytes are read starting at EEPROM register 0. Bytes 0 and 1 become the sub-vendor
  // halves, and bytes 2-3 form the subsystem id little-endian, so 0x34 then 0x12 gives 0x1234.
  UCHAR eeprom[16] = {};
  TW5864_SerialRead(d, kEepromRead, 0, eeprom, sizeof eeprom);
  d->m_pPciIdentity->SubVendorLow = eeprom[0];
  d->m_pPciIdentity->SubVendorHigh = eeprom[1];
  d->m_pPciIdentity->SubsystemId = static_cast<USHORT>(eeprom[2] | (eeprom[3] << 8));
}

void SerialWriteByte(CDevice* d, UCHAR reg, UCHAR value) { TW5864_SerialWrite(d, kDecoderWrite, reg, &value, 1); }

void SerialWritePairs(CDevice* d, const UCHAR (*pairs)[2], ULONG count) {
  for (ULONG i = 0; i < count; ++i) SerialWriteByte(d, pairs[i][0], pairs[i][1]);
}

// Writes the same 16-byte block to each of the four register groups at 0x00, 0x10, 0x20 and 0x30,
// the spacing ApplyToExternalDecoder uses per input.
void SerialWriteBlocks(CDevice* d, const UCHAR (&block)[16]) {
  for (UCHAR base : {0x00, 0x10, 0x20, 0x30}) TW5864_SerialWrite(d, kDecoderWrite, base, block, 16);
}

// Replays fixed writes to kDecoderWrite in array order. Register 0x9E is written 0x72 and later
// 0x7A, and 0xF9 is written twice, so both the table order and the call order are kept.
void SetUpExternalDecodersVariant2(CDevice* d) {
  static const UCHAR kBlock[16] = {0x00, 0x00, 0x64, 0x11, 0x80, 0x80, 0x00, 0x12,
                                   0x18, 0x20, 0x0A, 0xD0, 0x00, 0x00, 0x07, 0x7F};
  SerialWriteBlocks(d, kBlock);
  static const UCHAR kPairs[][2] = {{0xFA, 0x4A}, {0xFB, 0x6F}, {0xFC, 0xFF}, {0x9C, 0x20}, {0x9E, 0x72},
                                    {0xCA, 0x02}, {0xF9, 0x51}, {0xAA, 0x00}, {0x41, 0xD4}, {0x43, 0x08},
                                    {0x6B, 0x0F}, {0x6C, 0x0F}, {0x61, 0x03}, {0x96, 0xE4}, {0x97, 0xC3},
                                    {0x9F, 0x07}, {0xB1, 0x2A}, {0x9E, 0x7A}, {0x5B, 0xFF}, {0x60, 0x15}};
  SerialWritePairs(d, kPairs, sizeof kPairs / sizeof kPairs[0]);
  static const UCHAR kD0[16] = {0x33, 0x33, 0x03, 0x31, 0x75, 0xB9, 0xFD, 0x20,
                                0x64, 0xA8, 0xEC, 0xC1, 0x00, 0x00, 0x00, 0x80};
  TW5864_SerialWrite(d, kDecoderWrite, 0xD0, kD0, 16);
  static const UCHAR kMore[][2] = {{0x73, 0x01}, {0xF8, 0xC4}, {0xF9, 0x51}, {0x70, 0x08}, {0x7F, 0x80}, {0xCF, 0x80}};
  SerialWritePairs(d, kMore, sizeof kMore / sizeof kMore[0]);
  static const UCHAR kF0[6] = {0x83, 0xB5, 0x09, 0x00, 0xA0, 0x00};
  TW5864_SerialWrite(d, kDecoderWrite, 0xF0, kF0, 6);
  static const UCHAR kLast[][2] = {{0x89, 0x05}, {0x7E, 0xC0}, {0xE0, 0x00}};
  SerialWritePairs(d, kLast, sizeof kLast / sizeof kLast[0]);
}

void SetUpExternalDecodersDefault(CDevice* d) {
  ULONG low = Read(d, kGpio) & 0xFF;
  // Drives kGpioDecoderReset low for 10 us and then high, each time keeping the low byte read back
  // and the shadowed direction bits.
  Write(d, kGpio, (low & ~kGpioDecoderReset) | (d->m_pChipWorkArea->GpioShadow & kGpioDirectionMask));
  KeStallExecutionProcessor(10);
  Write(d, kGpio, (Read(d, kGpio) & 0xFF) | kGpioDecoderReset | (d->m_pChipWorkArea->GpioShadow & kGpioDirectionMask));
  static const UCHAR k525[16] = {0x00, 0x00, 0x64, 0x11, 0x80, 0x80, 0x00, 0x02,
                                 0x14, 0xF0, 0x0A, 0xD0, 0x00, 0x00, 0x07, 0x7F};
  static const UCHAR k625[16] = {0x00, 0x00, 0x64, 0x11, 0x80, 0x80, 0x00, 0x12,
                                 0x18, 0x20, 0x0A, 0xD0, 0x00, 0x00, 0x07, 0x7F};
  // The line standard picks which 16-byte block goes to all four groups. kNone writes no block,
  // but the register pairs below are still sent.
  switch (TW5864_DecoderLineStandard(d->m_nAnalogVideoDecoderStandardProperty)) {
    case LineStandard::k525: SerialWriteBlocks(d, k525); break;
    case LineStandard::k625: SerialWriteBlocks(d, k625); break;
    case LineStandard::kNone: break;
  }
  static const UCHAR kPairs[][2] = {{0xFB, 0x6F}, {0xFC, 0xFF}, {0xDB, 0xC1}, {0xD2, 0x01}, {0xDD, 0x00},
                                    {0xDE, 0x00}, {0xE1, 0xC0}, {0xE2, 0xAA}, {0xE3, 0xAA}, {0xF8, 0x64},
                                    {0xF9, 0x11}, {0xAA, 0x00}, {0x9E, 0x72}, {0x9C, 0x20}, {0x94, 0x14},
                                    {0xCA, 0xAA}, {0xCB, 0x00}, {0x89, 0x02}, {0xFA, 0xC6}, {0xCF, 0x83},
                                    {0x9F, 0x00}, {0xB1, 0x2A}, {0x9E, 0x7A}, {0xCF, 0x83}, {0xE0, 0x00}};
  SerialWritePairs(d, kPairs, sizeof kPairs / sizeof kPairs[0]);
  UCHAR unused[2];
  TW5864_SerialRead(d, kDecoderRead, 0xFE, unused, 2);
}

}  // namespace

void TW5864_ApplyMotionSettings(CDevice* Device, ULONG Input, bool OnlyPending) {
  // Each input owns 32 indirect bytes, with its four settings at base-4, base, base+4 and base+8.
  // The temporal and spatial settings go in the upper nibble, so a masked value of 3 becomes 0x30.
  ULONG base = kIndirectMotionSettings + 32 * Input;
  struct Setting {
    ULONG* value;
    ULONG address;
    int shift;
  } settings[] = {{&Device->m_nCustomMotionTemporalSensitivityProperty[Input], base - 4, 4},
                  {&Device->m_nCustomMotionLevelSensitivityProperty[Input], base, 0},
                  {&Device->m_nCustomMotionSpeedProperty[Input], base + 4, 0},
                  {&Device->m_nCustomMotionSpatialSensitivityProperty[Input], base + 8, 4}};
  for (Setting& s : settings) {
    // The value is read with acquire and written back with release ordering. The stored value
    // keeps its setting bits and loses only kSettingPendingMarks.
    ULONG value = ReadULongAcquire(s.value);
    // With OnlyPending, a setting with no pending mark is skipped entirely. Without it, every
    // setting is written and its marks cleared.
    if (OnlyPending && (value & kSettingPendingMarks) == 0) continue;
    TW5864_WriteIndirect(Device, s.address, static_cast<UCHAR>((value & kSettingValueMask) << s.shift));
    WriteULongRelease(s.value, value & ~kSettingPendingMarks);
  }
}

NTSTATUS TW5864_HwInitialize(CDevice* Device) {
  CDevice* d = Device;
  // Any other vendor or device id still starts the service thread, and returns STATUS_UNSUCCESSFUL
  // before any chip register is touched.
  if (d->m_pPciIdentity->VendorId != 0x1797 || d->m_pPciIdentity->DeviceId != 0x5864) {
    CDevice_StartServiceThread(d);
    return STATUS_UNSUCCESSFUL;
  }
  ULONG bus = 0;
  ULONG length = 0;
  IoGetDeviceProperty(d->m_pPhysicalDeviceObject, DevicePropertyBusNumber, sizeof bus, &bus, &length);
  // Only the low four bits of the PCI bus number become the board index, so buses 3 and 19 both
  // give 3.
  d->m_nBoardIndex = bus & 0xF;
  ULONG revision = Read(d, kChipRevision);
  DbgPrint("TW5864_HwInitialize( %d \xA1\xD1 %08X )\n", d->m_nBoardIndex, revision);
  // Raises the clock reset with 0x0D and releases it, waiting 20 ms after each write, before the
  // DDR is probed.
  Write(d, kClockReset, 0x0D);
  DelayMilliseconds(20);
  Write(d, kClockReset, 0);
  DelayMilliseconds(20);

  ULONG megabytes = ProbeDdrMegabytes(d);
  DbgPrint("TW5864_HwInitialize( %d, DDR.MEMORY.%dMB )\n", d->m_nBoardIndex, megabytes);

  // Each pass clears the low two bits of kDdrSettingA and writes the result back. The value from
  // the second pass is kept and written to both DDR setting registers once the encoder tables are
  // loaded.
  ULONG ddr_setting = 0;
  for (int i = 0; i < 2; ++i) {
    ddr_setting = Read(d, kDdrSettingA) & ~0x3u;
    Write(d, kDdrSettingA, ddr_setting);
  }

  // Clocks and the DDR controllers are set before any table or DMA base is written. The DDR
  // settings go back in before the OSD descriptors held in DDR are cleared.
  SetUpClocks(d, revision);
  LoadQuantisationTables(d);
  SetUpEncoderBlock(d);
  SetUpDmaAndAudio(d);
  SetUpIndirectRegisters(d, revision);
  LoadEncoderTables(d);
  Write(d, kDdrSettingA, ddr_setting);
  Write(d, kDdrSettingB, ddr_setting);
  Write(d, kEncoderOsdArea, 0x47F);
  Write(d, kEncoderSetUp0228, 0x7F);
  ClearOsdLineDescriptors(d);
  SetUpPreviewEngine(d);
  SetUpGpio(d);

  // The watchdog duration is truncated to one byte and sent before the kick and arm writes. Each
  // write is a separate start-to-stop transaction on the GPIO bus.
  TW5864_MicrocontrollerWrite(d, kMicrocontrollerDuration, static_cast<UCHAR>(d->m_nCustomSoftwareWatchdogDurationProperty));
  TW5864_MicrocontrollerWrite(d, kMicrocontrollerKick, kWatchdogMagic);
  TW5864_MicrocontrollerWrite(d, kMicrocontrollerArm, kWatchdogMagic);

  // ReadIdentification fills SubVendorHigh, which the branch below tests, so it runs first.
  ReadIdentification(d);
  if (TW5864_IsEightInputBoard(d)) {
    if (d->m_pPciIdentity->SubVendorHigh == kSubVendorDecoderVariant2) {
      SetUpExternalDecodersVariant2(d);
    } else {
      SetUpExternalDecodersDefault(d);
    }
  } else {
    // On the other boards each input's mask is selected and cleared. All four motion settings are
    // then written with OnlyPending false, which also clears their pending marks.
    for (ULONG input = 0; input < kMotionInputs; ++input) {
      TW5864_WriteIndirect(d, kIndirectMotionMaskSelect, static_cast<UCHAR>(input));
      WriteIndirectRange(d, kIndirectMotionMask, 24, 4, 0);
      TW5864_ApplyMotionSettings(d, input, false);
    }
  }
  CDevice_StartServiceThread(d);
  return STATUS_SUCCESS;
}

NTSTATUS TW5864_HwUninitialize(CDevice* Device) {
  CDevice* d = Device;
  // The service thread is stopped before any register is written.
  CDevice_StopServiceThread(d);
  Write(d, kInputRunning, 0);
  Read(d, kInterruptEnable);
  Write(d, kPreviewEnable, 0);
  Write(d, kPreviewHalfWidth, 0);
  // Preview enable and half-width are cleared, and PollUntil is run on kPreviewStatus with 0
  // before the preview registers are zeroed.
  PollUntil(d, kPreviewStatus, 0);
  static const ULONG kCleared[] = {
      kPreviewSlotInputs,    kPreviewSlotInputs + 4, kPreviewSlotInputs + 8, kPreviewSlotInputs + 12,
      kPreviewScaleLow,      kPreviewScaleHigh,      kPreviewOverflowAck,    kPreviewSize,
      kPreviewDmaEnable,     kPreviewStandard,       kPreviewStandardB,      kClockSetUp8000,
      kEncoderMode,          kInterruptEnable,       kInputRunning,          kEncoderSetUp0020,
      kEncoderSetUp0024,     kEncoderMacroblockMode, kEncoderSetUp0204,      kEncoderMotionSearch,
      kEncoderInputSelect,   kEncoderPictureControl, kEncoderControl,        kEncoderPictureMode,
      kEncoderSetUp0040,     kInterruptRoutingA,     kInterruptRoutingB,     kInterruptRoutingC,
      kAudioSetUp4004,       kAudioSetUp4008,        kPreviewScaleLow,       kPreviewScaleHigh,
      kPreviewReserved,      kPreviewSize,           kPreviewDmaEnable,      kPreviewEnable,
      kInputControl1C,       kDmaSetUp18020};
  // Every listed offset gets 0 in list order. The preview scale, size and DMA enable entries
  // appear twice and are simply written 0 again.
  for (ULONG offset : kCleared) Write(d, offset, 0);
  return STATUS_SUCCESS;
}
