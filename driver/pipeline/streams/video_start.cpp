/*
 * Keeps the number of running streams in m_nRunningStreams and programs the chip around that
 * count. The first counted start, or a forced one after power returns, stops the service thread;
 * sets the decoders, preview engine, audio inputs and DMA targets; enables preview and the encoder
 * streams; and restarts the thread. Later starts only reprogram preview sizes whose setting
 * carries pending marks, and the last stop resets the encoder and preview engines. In D2 or D3 the
 * count still changes, but the registers are left alone.
 */
#include "driver/pipeline/video_control.h"

#include "driver/core/shared_words.h"
#include "driver/hw/hw_initialize.h"
#include "driver/hw/reconfiguration.h"
#include "driver/pipeline/audio_control.h"
#include "driver/pipeline/encoder_control.h"
#include "driver/pipeline/preview/decoder_setup.h"
#include "driver/pipeline/preview/preview_engine_reset.h"
#include "driver/pipeline/preview/preview_schedule.h"
#include "driver/pipeline/preview/preview_sizes.h"
#include "driver/hw/register_bits.h"
#include "driver/hw/board.h"
#include "platform/kernel/wdm.h"

namespace {

using namespace tw5864;
using namespace tw5864_bits;

constexpr ULONG kEngineInputs = 16;
// Only inputs 0 to 3 get size bits, while all 16 get a scale.
constexpr ULONG kInputsWithSizeBits = 4;
constexpr ULONG kDefaultWidth = 352;
constexpr ULONG kDefaultHeight = 240;

struct BoardPreviewSizes {
  PreviewSize Input[kEngineInputs];
};

// Returns false when the setting has no pending marks. Otherwise it clears the marks in the stored
// setting, while *value keeps the word as read, marks included.
bool ClaimsPendingValue(ULONG* setting, ULONG* value) {
  *value = ReadULongAcquire(setting);
  if ((*value & kSettingPendingMarks) == 0) return false;
  WriteULongRelease(setting, *value & ~kSettingPendingMarks);
  return true;
}

// Step 7: the size of each of the 16 engine inputs.
BoardPreviewSizes ChoosePreviewSizes(CDevice* d, LineStandard standard) {
  const bool lines525 = standard == LineStandard::k525;
  BoardPreviewSizes sizes;
  for (PreviewSize& size : sizes.Input) size = {kDefaultWidth, kDefaultHeight};
  if (TW5864_IsEightInputBoard(d)) {
    for (ULONG i = 0; i < 8; ++i) sizes.Input[i] = {kDefaultWidth, lines525 ? 240u : 288u};
    return sizes;
  }
  for (ULONG i = 0; i < 4; ++i) {
    ULONG requested = 0;
    ClaimsPendingValue(&d->m_nCustomPreviewVideoResolutionProperty[i], &requested);
    sizes.Input[i] = TW5864_MapPreviewSize(requested, lines525);
  }
  return sizes;
}

// Steps 8 to 12: scale bits, standard, schedule, size bits, DMA inputs and the global scaler.
void ProgramPreviewEngine(CDevice* d, LineStandard standard, const BoardPreviewSizes& sizes) {
  Write(d, kPreviewReserved, 0);
  for (ULONG k = 0; k < kEngineInputs; ++k) TW5864_ProgramPreviewScale(d, k, sizes.Input[k].Width);

  // Any standard other than 525 or 625 lines leaves the standard words and the 525-line size bit
  // as they were.
  if (standard == LineStandard::k525) {
    Write(d, kPreviewStandard, kStandardWord525Lines);
    Write(d, kPreviewStandardB, kStandardWord525Lines);
    SetBits(d, kPreviewSize, kPreviewSize525Lines);
  } else if (standard == LineStandard::k625) {
    Write(d, kPreviewStandard, kStandardWord625Lines);
    Write(d, kPreviewStandardB, kStandardWord625Lines);
    ClearBits(d, kPreviewSize, kPreviewSize525Lines);
  }

  TW5864_LoadPreviewSchedule(d, TW5864_PreviewSchedule(d, standard));
  for (ULONG v = 0; v < kInputsWithSizeBits; ++v) TW5864_ProgramPreviewSizeBits(d, v, sizes.Input[v].Width);

  SetBits(d, kPreviewDmaEnable, TW5864_IsEightInputBoard(d) ? 3 : 1);
  TW5864_ProgramPreviewGlobalScaler(d, sizes.Input[0].Width);
}

// Step 13: restart the audio block sequence and enable the audio inputs.
void RestartAudioInputs(CDevice* d) {
  SetBits(d, kAudioControl, kAudioRestart);
  ClearBits(d, kAudioControl, kAudioRestart);
  SetIndirectBits(d, kIndirectAudioGate, 0x10);
  ClearBits(d, kAudioControl, kAudioControlLow);
  if (TW5864_IsEightInputBoard(d)) {
    if (d->m_pPciIdentity->SubVendorHigh != kSubVendorWithoutAudioAndPreviewEnable) {
      SetBits(d, kAudioEnable, 0xFF);
    }
  } else {
    SetBits(d, kAudioEnable, d->m_nCustomerVariantSwitchA == 1 ? 0x3 : 0xF);
  }
}

ULONG PhysicalLow(const FrameBuffer& buffer) { return static_cast<ULONG>(buffer.PhysicalAddress); }

// Step 14: each engine input's two DMA targets.
void ProgramPreviewDmaAddresses(CDevice* d) {
  const FrameBuffer* b = d->m_FrameBuffers[0];
  for (ULONG c = 0; c < kEngineInputs; ++c) {
    ULONG first;
    ULONG second;
    if (TW5864_IsEightInputBoard(d)) {
      const FrameBuffer& shared = c < 8 ? b[c] : b[8];
      first = PhysicalLow(shared);
      second = first + kHalfBufferOffset;
    } else {
      first = PhysicalLow(c < 4 ? b[2 * c] : b[8]);
      second = PhysicalLow(c < 4 ? b[2 * c + 1] : b[9]);
    }
    Write(d, kPreviewDmaAddresses + 8 * c, first);
    Write(d, kPreviewDmaAddresses + 8 * c + 4, second);
  }
}

// Step 15.
void EnablePreviewEngine(CDevice* d) {
  Read(d, kInterruptEnable);
  ULONG enable;
  if (TW5864_IsEightInputBoard(d)) {
    // These boards leave the preview enable unwritten and skip the status poll.
    if (d->m_pPciIdentity->SubVendorHigh == kSubVendorWithoutAudioAndPreviewEnable) return;
    enable = 0xFF;
  } else if (d->m_nCustomerVariantSwitchA == 1) {
    // This customer's boards never run the preview engine.
    Write(d, kPreviewEnable, 0);
    enable = 0;
  } else {
    enable = 0xF;
  }
  Write(d, kPreviewEnable, enable);
  PollUntil(d, kPreviewStatus, enable);
}

void StartVideoFully(CDevice* d) {
  // The service thread stays stopped through all the programming. The line standard is read once,
  // so the decoders and the preview engine agree.
  CDevice_StopServiceThread(d);
  const LineStandard standard = TW5864_DecoderLineStandard(TW5864_DecoderStandardSetting(d));
  TW5864_ProgramDecoderStandard(d, standard);
  TW5864_ProgramDecoderPictureSettings(d);
  TW5864_ResetPreviewEngine(d);
  ProgramPreviewEngine(d, standard, ChoosePreviewSizes(d, standard));
  RestartAudioInputs(d);
  // A volume set while the chip was stopped or asleep is in force from the first block on.
  if (ReplaceShared<ULONG>(d->m_Custom.AudioGainPending, 1, 0)) {
    TW5864_ProgramAudioGain(d, LoadShared(d->m_nCustomAnalogAudioVolumeProperty));
  }
  ProgramPreviewDmaAddresses(d);
  EnablePreviewEngine(d);
  TW5864_InitializeEncoderStreams(d);
  TW5864_ResetAudioState(d);
  CDevice_StartServiceThread(d);
}

// A later stream start: only the preview sizes that changed since are applied.
void ApplyPendingPreviewSizes(CDevice* d) {
  if (TW5864_IsEightInputBoard(d)) return;
  const bool lines525 = TW5864_DecoderLineStandard(TW5864_DecoderStandardSetting(d)) == LineStandard::k525;
  for (ULONG i = 0; i < 4; ++i) {
    ULONG requested = 0;
    // Inputs without pending marks keep what the hardware already has. Input 0 also sets the
    // global scaler.
    if (!ClaimsPendingValue(&d->m_nCustomPreviewVideoResolutionProperty[i], &requested)) continue;
    const PreviewSize size = TW5864_MapPreviewSize(requested, lines525);
    DbgPrint("PREVIEW: RESOLUTION = %d \xA1\xD1 %d\n", size.Width, size.Height);
    TW5864_ProgramPreviewScale(d, i, size.Width);
    TW5864_ProgramPreviewSizeBits(d, i, size.Width);
    if (i == 0) TW5864_ProgramPreviewGlobalScaler(d, size.Width);
  }
}

// A sleeping chip keeps the service lock and must not be touched; the return to D0 starts the
// engines again for the streams then running.
bool ChipAsleep(const CDevice* d) {
  const DEVICE_POWER_STATE state = LoadShared(d->m_nPowerState);
  return state == PowerDeviceD2 || state == PowerDeviceD3;
}

}  // namespace

NTSTATUS TW5864_StartVideo(CDevice* Device, ULONG Force) {
  // Force 0 counts this start, while Force 1 uses the count as read. The count changes even while
  // asleep, so the return to D0 knows that streams run. Example: a count of 0 becomes 1 and the
  // chip is fully programmed; a second start makes 2 and only applies pending sizes.
  ULONG running = ReadULongAcquire(&Device->m_nRunningStreams);
  if (Force == 0) WriteULongRelease(&Device->m_nRunningStreams, ++running);
  if (ChipAsleep(Device)) return STATUS_SUCCESS;
  if (running == 1 || Force == 1) {
    TW5864_ResetEncoderEngineState(Device);
    StartVideoFully(Device);
  }
  // With Force 1 this runs after the full start, which has already claimed the pending sizes of
  // inputs 0-3.
  if (running > 1) ApplyPendingPreviewSizes(Device);
  return STATUS_SUCCESS;
}

NTSTATUS TW5864_StopVideo(CDevice* Device) {
  ULONG running = ReadULongAcquire(&Device->m_nRunningStreams);
  // A stop with no running stream changes nothing, and a stop that leaves streams running only
  // lowers the count.
  if (running == 0) return STATUS_SUCCESS;
  if (running > 1) {
    WriteULongRelease(&Device->m_nRunningStreams, running - 1);
    return STATUS_SUCCESS;
  }
  WriteULongRelease(&Device->m_nRunningStreams, 0);
  // The count reaches 0 before the sleep check, so a chip that wakes later finds no stream to
  // restart.
  if (ChipAsleep(Device)) return STATUS_SUCCESS;
  CDevice_StopServiceThread(Device);
  TW5864_ResetEncoderEngineState(Device);
  Write(Device, kInputRunning, 0);
  TW5864_ResetPreviewEngine(Device);
  CDevice_StartServiceThread(Device);
  return STATUS_SUCCESS;
}
