// The encoder's share of the full video start: the stream table and the encoder input engine.
#include "driver/hw/register_access.h"
#include "driver/pipeline/encoder/encoder_board.h"
#include "driver/hw/tw5864_registers.h"
#include "driver/pipeline/encoder/encoder_settings.h"
#include "driver/core/shared_words.h"
#include "driver/pipeline/encoder_control.h"

namespace {

using namespace tw5864;

constexpr ULONG kEngineInputs = 16;
constexpr ULONG kScheduleRegisters = 4;
constexpr ULONG kSlotsPerRegister = 4;
constexpr ULONG kScheduleRate = 60;
constexpr ULONG kWindowRight = 719;

// The input engine's schedule: the input each of the 16 slots visits (slot 0 first) and the
// frames of each second it takes there.
struct InputSchedule {
  // Each slot holds 4 bits in the slot-input registers, so input numbers stay within 0-15.
  UCHAR Inputs[kEngineInputs];
  // A bit per frame of the second. 0x3FFFFFFF takes all 30 frames. The 0x2AAAAAAA and 0x15555555
  // pair split those 30 frames between two inputs on alternate bits.
  ULONG Masks[kEngineInputs];
};
// Inputs 0-3 sit in slots 0, 4, 8 and 12 and take every frame; the other slots name inputs 4-15
// with empty masks.
constexpr InputSchedule kFourInputSchedule = {
    {0, 4, 5, 6, 1, 7, 8, 9, 2, 10, 11, 12, 3, 13, 14, 15},
    {0x3FFFFFFF, 0, 0, 0, 0x3FFFFFFF, 0, 0, 0, 0x3FFFFFFF, 0, 0, 0, 0x3FFFFFFF, 0, 0, 0}};
// Two inputs share each group of slots on alternate frames.
constexpr InputSchedule kEightInputSchedule = {
    {4, 3, 8, 9, 5, 2, 10, 11, 6, 1, 12, 13, 7, 0, 14, 15},
    {0x2AAAAAAA, 0x15555555, 0, 0, 0x2AAAAAAA, 0x15555555, 0, 0, 0x2AAAAAAA, 0x15555555, 0, 0, 0x2AAAAAAA,
     0x15555555, 0, 0}};

void Write(CDevice* Device, ULONG Offset, ULONG Value) { TW5864_WriteRegister(Device, Offset, Value); }
void ClearBits(CDevice* Device, ULONG Offset, ULONG Bits) {
  // Read-modify-write: bits outside Bits keep what the register held.
  Write(Device, Offset, TW5864_ReadRegister(Device, Offset) & ~Bits);
}
void SetBits(CDevice* Device, ULONG Offset, ULONG Bits) {
  Write(Device, Offset, TW5864_ReadRegister(Device, Offset) | Bits);
}

void ResetStreamTable(CDevice* Device, bool Standard625) {
  EncoderWorkArea& Area = EncoderAreaOf(Device);
  for (ULONG Stream = 0; Stream < kEncoderStreams; ++Stream) {
    ResetEncoderStream(Area.Streams[Stream], Stream, Standard625);
  }
  // The scheduler's rotation starts over at input 0.
  Area.RotatingInput = 0;
}

void ClearInputEngine(CDevice* Device) {
  for (ULONG Offset : {kInputRunning, kInputEnableB, kInputEnable, kInputScaleLow, kInputScaleHigh, kInputHalfWidth,
                       kInputHold, kInputStandard, kInputScaleHigh, kInputRates, kInputRatesHigh, kInputStandardB}) {
    Write(Device, Offset, 0);
  }
  // LoadInputSchedule later copies this value into kInputWindowMaskCopy.
  Write(Device, kInputWindowMask, 0xFFFF);
  // LoadInputSchedule only ORs input numbers into these registers, so they must be zero first or
  // old numbers would merge with new ones.
  for (ULONG v = 0; v < kScheduleRegisters; ++v) Write(Device, kInputSlotInputs + 4 * v, 0);
  Write(Device, kInputControl0C, 0);
  Write(Device, kInputControl1C, 0);
}

// Full-width inputs take no scaling; the inputs beyond the board's own have no picture at all
// and keep the cleared state.
void SetFullWidthInputs(CDevice* Device, ULONG Inputs) {
  // Inputs is 4 or 8 here, so the high-register branch is taken only for inputs 8-15.
  for (ULONG k = 0; k < Inputs; ++k) {
    ClearBits(Device, kInputHalfWidth, 1u << k);
    if (k < 8) {
      ClearBits(Device, kInputScaleLow, 3u << (2 * k));
    } else {
      ClearBits(Device, kInputScaleHigh, 3u << (2 * k - 16));
    }
  }
}

// For each schedule register v, this clears its hold bit and fills its four slots' inputs and
// masks. Each mask is split into two 16-bit halves: slot 5 writes to kInputMasks + 40 and + 44,
// and its input goes into bits 4-7 of kInputSlotInputs + 4. It then sets v's rate byte and writes
// the window edges.
void LoadInputSchedule(CDevice* Device, const InputSchedule& Schedule, bool Standard625) {
  const ULONG Bottom = Standard625 ? 575 : 479;
  for (ULONG v = 0; v < kScheduleRegisters; ++v) {
    ClearBits(Device, kInputHold, 1u << v);
    for (ULONG t = 0; t < kSlotsPerRegister; ++t) {
      const ULONG s = kSlotsPerRegister * v + t;
      SetBits(Device, kInputSlotInputs + 4 * v, static_cast<ULONG>(Schedule.Inputs[s]) << (4 * t));
      Write(Device, kInputMasks + 8 * s, Schedule.Masks[s] & 0xFFFF);
      Write(Device, kInputMasks + 8 * s + 4, Schedule.Masks[s] >> 16);
    }
    if (v < 2) {
      // Registers 0-1 take bytes 0-1 of kInputRates; registers 2-3 take bytes 0-1 of
      // kInputRatesHigh, so v = 3 sets bits 8-15.
      SetBits(Device, kInputRates, kScheduleRate << (8 * v));
    } else {
      SetBits(Device, kInputRatesHigh, kScheduleRate << (8 * (v - 2)));
    }
    Write(Device, kInputWindows + 16 * v, kWindowRight);
    Write(Device, kInputWindows + 16 * v + 4, kWindowRight);
    Write(Device, kInputWindows + 16 * v + 8, Bottom);
    Write(Device, kInputWindows + 16 * v + 12, Bottom);
  }
}

// 0x3 enables two inputs, matching the two inputs the scheduler scans when switch A is 1.
ULONG EnabledInputs(CDevice* Device) {
  if (TW5864_IsEightInputBoard(Device)) return 0xFF;
  return Device->m_nCustomerVariantSwitchA == 1 ? 0x3 : 0xF;
}

// The engine is cleared, then scaled, then given its standard and schedule; it is set running and
// its inputs enabled only last.
void StartInputEngine(CDevice* Device, bool Standard625) {
  const bool EightInputs = TW5864_IsEightInputBoard(Device);
  ClearInputEngine(Device);
  SetFullWidthInputs(Device, EightInputs ? 8 : 4);
  const ULONG StandardWord = Standard625 ? kStandardWord625Lines : kStandardWord525Lines;
  Write(Device, kInputStandard, StandardWord);
  Write(Device, kInputStandardB, StandardWord);
  LoadInputSchedule(Device, EightInputs ? kEightInputSchedule : kFourInputSchedule, Standard625);
  // Copies back whatever the window-mask register reads.
  Write(Device, kInputWindowMaskCopy, TW5864_ReadRegister(Device, kInputWindowMask));
  Write(Device, kInputRunning, kInputRunAll);
  Write(Device, kInputEnableB, EnabledInputs(Device));
  Write(Device, kInputEnable, EnabledInputs(Device));
}

}  // namespace

void TW5864_InitializeEncoderStreams(CDevice* Device) {
  const bool Standard625 = TW5864_EncoderRuns625Lines(TW5864_DecoderStandardSetting(Device));
  // The defaults go in first; marking and then applying (silently) puts every chosen stored
  // setting on top of them before the input engine starts delivering frames.
  ResetStreamTable(Device, Standard625);
  for (ULONG Stream = 0; Stream < kEncoderStreams; ++Stream) {
    TW5864_MarkChosenEncoderSettings(Device, Stream);
    TW5864_ApplyEncoderSettings(Device, Stream, false);
  }
  StartInputEngine(Device, Standard625);
}

// With the current-picture word at 0, the event handler runs the scheduler, and the watchdog has
// no encode to time.
void TW5864_ResetEncoderEngineState(CDevice* Device) {
  EncoderWorkArea& Area = EncoderAreaOf(Device);
  StoreShared<ULONG>(Area.CurrentPicture, 0);
  StoreShared<ULONG>(Area.TickCount, 0);
}
