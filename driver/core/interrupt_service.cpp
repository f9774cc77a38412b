// The card's interrupt service routine: serves one class of chip event per call and hands it to a
// deferred call from the ring. Runs at device level: registers and the ring only.
#include "driver/core/interrupt_service.h"

#include "driver/hw/register_access.h"
#include "platform/kernel/wdm.h"
#include "driver/hw/tw5864_registers.h"

using namespace tw5864;

namespace {

// Upper bound on the encoder length handed to the deferred call.
constexpr ULONG kMaxEncodedLength = 0x300000;

ULONG Read(CDevice* device, ULONG offset) { return TW5864_ReadRegister(device, offset); }
void Write(CDevice* device, ULONG offset, ULONG value) { TW5864_WriteRegister(device, offset, value); }

// Clears and acknowledges the encoder event before reading the length, then clamps it: a register
// value of 0x400000 is passed on as 0x300000.
ULONG ServeEncoder(CDevice* device) {
  Write(device, kInterruptStatus, kEventEncoder);
  Write(device, kInterruptAcknowledge, kAcknowledgeEncoder);
  ULONG length = Read(device, kEncoderLength);
  return length < kMaxEncodedLength ? length : kMaxEncodedLength;
}

ULONG ServePreview(CDevice* device) {
  Write(device, kInterruptStatus, kEventPreview);
  ULONG completed = Read(device, kCompletionBits) & kPreviewCompletionMask;
  ULONG info = Read(device, kBufferBits);
  // Every completed preview input is cleared and acknowledged in one pass, unlike the audio path.
  for (ULONG input = 0; input < 16; ++input) {
    if ((completed & (1u << input)) == 0) continue;
    Write(device, kCompletionBits, PreviewCompletionBit(input));
    Write(device, kInterruptAcknowledge, PreviewAcknowledgeBit(input));
  }
  Write(device, kInterruptStatus, kEventPreview);
  // The low 16 buffer bits go above the completed mask: buffer bits 0x1234ABCD with inputs 0 and 2
  // done (0x5) give 0xABCD0005.
  return ((info & 0xFFFF) << 16) | completed;
}

// Only the lowest input is acknowledged; the others raise the interrupt again.
ULONG ServeAudio(CDevice* device) {
  Write(device, kInterruptStatus, kEventAudio);
  ULONG completed = Read(device, kCompletionBits) >> kAudioCompletionShift;
  ULONG info = Read(device, kBufferBits);
  for (ULONG input = 0; input < 16; ++input) {
    if ((completed & (1u << input)) == 0) continue;
    Write(device, kCompletionBits, AudioCompletionBit(input));
    Write(device, kInterruptAcknowledge, AudioAcknowledgeBit(input));
    break;
  }
  // Keeps the high half of the buffer bits and every completed bit, including inputs not yet
  // acknowledged: 0x56781234 with inputs 0 and 1 done gives 0x56780003.
  return (info & 0xFFFF0000) | completed;
}

// Tries each DPC of the ring in order. KeInsertQueueDpc returns FALSE when that DPC object is
// already queued, so a busy entry passes the event on to the next. A success past the first entry
// is logged; when every entry is busy the failure is logged and nothing is queued.
void QueueDeferredCall(CDevice* device, ULONG event, ULONG value) {
  const PciIdentity* id = device->m_pPciIdentity;
  for (int index = 0; index < kDpcRingSize; ++index) {
    if (!KeInsertQueueDpc(&device->m_Dpc[index], reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(event)),
                          reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(value)))) {
      continue;
    }
    if (index != 0) {
      DbgPrint("CPCIBaseDevice::OnInterruptHandle( KeInsertQueueDpc( %04X.%04X.%04X \xA1\xD1 status = 0x%08X ) ) "
               "WRONG!! (%d)\n",
               id->VendorId, id->DeviceId, id->SubsystemId, event, index);
    }
    return;
  }
  DbgPrint("CPCIBaseDevice::OnInterruptHandle( KeInsertQueueDpc( %04X.%04X.%04X \xA1\xD1 status = 0x%08X ) ) FAIL!!\n",
           id->VendorId, id->DeviceId, id->SubsystemId, event);
}

}  // namespace

// Serves one class per call in priority order: overflow, encoder, preview, audio, tick; status
// bits of other classes are left set.
BOOLEAN CPCIBaseDevice_OnInterruptHandle(PKINTERRUPT, PVOID Context) {
  auto* device = static_cast<CDevice*>(Context);
  ULONG status = Read(device, kInterruptStatus);
  // A status of zero or all ones is not claimed, and no other register is touched.
  if (status == 0 || status == 0xFFFFFFFF) return FALSE;

  Write(device, kInterruptEnable, kAllSourcesButTick);  // the tick stays masked until the deferred call has run
  ULONG event = 0;
  ULONG value = 0;
  // The overflow path and the unrecognised-status path queue no deferred call, so they restore the
  // full enable mask before returning.
  if (status & kEventOverflow) {
    Write(device, kInterruptStatus, kEventOverflow);
    Write(device, kPreviewOverflowAck, 1);
    Write(device, kInterruptEnable, kAllInterruptSources);
    DbgPrint("VURU.INTR.OVERFLOW#%02d\n", device->m_nDeviceNumber);
    return TRUE;
  } else if (status & kEventEncoder) {
    event = kEventEncoder;
    value = ServeEncoder(device);
  } else if (status & kEventPreview) {
    event = kEventPreview;
    value = ServePreview(device);
  } else if (status & kEventAudio) {
    event = kEventAudio;
    value = ServeAudio(device);
  } else if (status & kEventTick) {
    // The tick carries no value; only its status bit is cleared and the value stays 0.
    event = kEventTick;
    Write(device, kInterruptStatus, kEventTick);
  } else {
    // Unknown bits are logged with the card's PCI identity, then every bit read is cleared at
    // once.
    const PciIdentity* id = device->m_pPciIdentity;
    DbgPrint("CPCIBaseDevice::OnInterruptHandle( %04X.%04X.%04X \xA1\xD1 R00018000 = 0x%08X )\n", id->VendorId,
             id->DeviceId, id->SubsystemId, status);
    Write(device, kInterruptStatus, status);
    Write(device, kInterruptEnable, kAllInterruptSources);
    return TRUE;
  }
  QueueDeferredCall(device, event, value);
  return TRUE;
}

// Enabling unmasks every source, tick included; disabling writes 0 and masks them all.
void CPCIBaseDevice_OnEnableInterrupts(CDevice* Device) { Write(Device, kInterruptEnable, kAllInterruptSources); }
void CPCIBaseDevice_OnDisableInterrupts(CDevice* Device) { Write(Device, kInterruptEnable, 0); }
