/*
 * Runs one kernel thread per device that wakes about every 10 ms. While streams run, it refreshes
 * the signal-present mask and the motion status, and it keeps the board microcontroller's watchdog
 * fed. The thread and the rest of the driver share only device words read and written with acquire
 * and release accesses: the stop flag, the running-stream count and the watchdog settings. Start
 * creates the thread once and keeps a referenced thread object, releasing m_hServiceLock whether
 * creation succeeds or not. Stop first waits on that semaphore, then sets the stop flag, waits for
 * the thread to exit and drops the reference.
 */
#include "driver/hw/board.h"
#include "driver/hw/gpio_bus.h"
#include "driver/hw/hw_initialize.h"
#include "driver/hw/register_access.h"
#include "driver/hw/tw5864_registers.h"

namespace {

using namespace tw5864;

// Each cycle is about 10 ms, so status is polled roughly every 200 ms and the automatic watchdog
// kick goes out about once a second.
constexpr ULONG kStatusEveryCycles = 20;
constexpr ULONG kKickEveryCycles = 100;
// Byte size of one input's motion status; the static_assert below ties it to kMotionWordsPerInput
// words of four bytes.
constexpr ULONG kMotionStatusBytes = 24;

// Byte b of word w is read from kIndirectMotionStatus + 4 * (4w + b) and packed little-endian. For
// example, word 1, byte 2 comes from 0x0E80 + 24 = 0x0E98 and lands in bits 16-23.
void ReadMotionStatus(CDevice* d, ULONG input) {
  TW5864_WriteIndirect(d, kIndirectMotionSelect, static_cast<UCHAR>(input));
  for (ULONG word = 0; word < kMotionWordsPerInput; ++word) {
    ULONG packed = 0;
    for (ULONG byte = 0; byte < 4; ++byte) {
      packed |= static_cast<ULONG>(TW5864_ReadIndirect(d, kIndirectMotionStatus + 4 * (4 * word + byte))) << (8 * byte);
    }
    // The release store publishes each completed word for readers that load it with acquire.
    WriteULongRelease(&d->m_nMotionStatus[input][word], packed);
  }
}

// On four-input boards the mask comes from the low four signal-loss bits, followed by motion
// status and settings for each motion input unless m_nCustomerVariantSwitchA is 1. On eight-input
// boards only an eight-bit mask is produced, and boards with the kSubVendorDecoderVariant2
// subvendor keep their previous mask.
void PollSignalAndMotion(CDevice* d) {
  const PciIdentity& id = *d->m_pPciIdentity;
  if (!TW5864_IsEightInputBoard(d)) {
    // Loss bits are inverted into present bits: a loss byte of 0x05 gives ~0x05 & 0xF = 0xA, so
    // inputs 1 and 3 are present.
    WriteULongRelease(&d->m_nSignalPresentMask, ~static_cast<ULONG>(TW5864_ReadIndirect(d, kIndirectSignalLoss)) & 0xF);
    if (d->m_nCustomerVariantSwitchA == 1) return;
    for (ULONG input = 0; input < kMotionInputs; ++input) {
      ReadMotionStatus(d, input);
      TW5864_ApplyMotionSettings(d, input, true);
    }
  } else if (id.SubVendorHigh != kSubVendorDecoderVariant2) {
    // A time-out reads 0 and so reports every input present.
    WriteULongRelease(&d->m_nSignalPresentMask, ~static_cast<ULONG>(TW5864_ReadIndirect(d, kIndirectSignalLoss)) & 0xFF);
  }
  static_assert(kMotionStatusBytes == 4 * kMotionWordsPerInput);
}

// When the high pending mark is set on a value, its low byte goes to the microcontroller's
// duration register and the mark is then cleared. Bit 0 of m_nWatchdogControl selects application
// kicks; otherwise a kick is sent on cycles 0, 100, 200 and so on.
void ServiceWatchdog(CDevice* d, ULONG cycle) {
  // Handlers publish these words with a single store; the thread reads and clears the marks.
  ULONG duration = ReadULongAcquire(&d->m_nCustomSoftwareWatchdogDurationProperty);
  if (duration & kSettingPendingHighBit) {
    TW5864_MicrocontrollerWrite(d, kMicrocontrollerDuration, static_cast<UCHAR>(duration));
    WriteULongRelease(&d->m_nCustomSoftwareWatchdogDurationProperty, duration & ~kSettingPendingHighBit);
  }
  ULONG control = ReadULongAcquire(&d->m_nWatchdogControl);
  if (control & 1) {
    // Application-driven: each set of the control word is one kick.
    if (control & kSettingPendingHighBit) {
      TW5864_MicrocontrollerWrite(d, kMicrocontrollerKick, kWatchdogMagic);
      // Storing 1 keeps application mode and clears the pending mark, so the next kick waits for
      // the next set.
      WriteULongRelease(&d->m_nWatchdogControl, 1);
    }
  } else if (cycle % kKickEveryCycles == 0) {
    TW5864_MicrocontrollerWrite(d, kMicrocontrollerKick, kWatchdogMagic);
  }
}

}  // namespace

// The delay of -10 * 10000 in 100 ns units is a relative 10 ms. The stop flag is checked before
// each cycle, so after Stop sets it the thread ends within one cycle's work and delay.
void TW5864_ServiceThread(PVOID Context) {
  auto* d = static_cast<CDevice*>(Context);
  KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
  LARGE_INTEGER period;
  period.QuadPart = -10 * 10000LL;
  for (ULONG cycle = 0; !ReadBooleanAcquire(&d->m_bServiceThreadStop); ++cycle) {
    if (cycle % kStatusEveryCycles == 0 && ReadULongAcquire(&d->m_nRunningStreams) != 0) PollSignalAndMotion(d);
    ServiceWatchdog(d, cycle);
    KeDelayExecutionThread(KernelMode, FALSE, &period);
  }
}

// An existing thread makes this a no-op. The stop flag is cleared before creation so the new
// thread does not leave its loop at once. A creation failure still returns STATUS_SUCCESS, with
// m_pServiceThread left null.
NTSTATUS CDevice_StartServiceThread(CDevice* Device) {
  if (Device->m_pServiceThread != nullptr) return STATUS_SUCCESS;
  Device->m_bServiceThreadStop = 0;
  HANDLE handle = nullptr;
  if (!NT_SUCCESS(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, TW5864_ServiceThread,
                                       Device))) {
    KeReleaseSemaphore(&Device->m_hServiceLock, 0, 1, FALSE);  // the next start tries again
    return STATUS_SUCCESS;
  }
  PVOID thread = nullptr;
  // The object reference keeps the thread object valid after the handle is closed, so Stop can
  // wait on it and then dereference it.
  ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, nullptr, KernelMode, &thread, nullptr);
  Device->m_pServiceThread = static_cast<PKTHREAD>(thread);
  ZwClose(handle);
  KeReleaseSemaphore(&Device->m_hServiceLock, 0, 1, FALSE);
  return STATUS_SUCCESS;
}

// The thread object is signalled when the thread exits, so the second wait returns only after the
// loop has ended; the pointer is then cleared so a later Start creates a new thread.
void CDevice_StopServiceThread(CDevice* Device) {
  KeWaitForSingleObject(&Device->m_hServiceLock, Executive, KernelMode, FALSE, nullptr);
  if (Device->m_pServiceThread == nullptr) return;
  WriteBooleanRelease(&Device->m_bServiceThreadStop, 1);
  KeWaitForSingleObject(Device->m_pServiceThread, Executive, KernelMode, FALSE, nullptr);
  ObfDereferenceObject(Device->m_pServiceThread);
  Device->m_pServiceThread = nullptr;
}
