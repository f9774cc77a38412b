// The audio topology nodes (ADC and volume) of an audio capture filter: a volume level of 100 on
// every channel and no host CPU use. Sets are accepted and change nothing; every call is logged.
#include "driver/ks/property_access.h"
#include "platform/kernel/wdm.h"
#include "driver/ks/standard_property_sets.h"

namespace {

// The value reported for every volume get, whatever the channel, and the top of
// g_VolumeLevelValues.
constexpr LONG kVolumeLevel = 100;

// Both properties answer with four bytes: the volume with kVolumeLevel, and the CPU-resources
// property with KSAUDIO_CPU_RESOURCES_NOT_HOST_CPU. Information is set to that size so the caller
// sees how much was returned, and any other ID gets STATUS_NOT_SUPPORTED.
NTSTATUS GetAudioNodeProperty(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  if (DeviceOfIrp(Irp) == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  DbgPrint("CAnalogWaveInFilter::OnGetWaveInProperty( ID = %d )\n", static_cast<int>(Request->Id));
  ULONG answer;
  switch (Request->Id) {
    case KSPROPERTY_AUDIO_VOLUMELEVEL:
      // The channel is read through a cast of the request; the volume item's minimum property size
      // of sizeof(KSNODEPROPERTY_AUDIO_CHANNEL) makes that field part of the request.
      DbgPrint("CAnalogWaveInFilter::OnGetWaveInProperty( KSPROPERTY_AUDIO_VOLUMELEVEL (%d) )\n",
               static_cast<int>(reinterpret_cast<const KSNODEPROPERTY_AUDIO_CHANNEL*>(Request)->Channel));
      answer = static_cast<ULONG>(kVolumeLevel);
      break;
    case KSPROPERTY_AUDIO_CPU_RESOURCES: answer = KSAUDIO_CPU_RESOURCES_NOT_HOST_CPU; break;
    default: return STATUS_NOT_SUPPORTED;
  }
  std::memcpy(Data, &answer, sizeof answer);
  Irp->IoStatus.Information = sizeof answer;
  return STATUS_SUCCESS;
}

// A volume set reads and logs the value but stores nothing, so a later get still returns 100.
NTSTATUS SetAudioNodeProperty(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  if (DeviceOfIrp(Irp) == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  DbgPrint("CAnalogWaveInFilter::OnSetWaveInProperty( ID = %d )\n", static_cast<int>(Request->Id));
  switch (Request->Id) {
    case KSPROPERTY_AUDIO_VOLUMELEVEL: {
      LONG value;
      std::memcpy(&value, Data, sizeof value);
      DbgPrint("CAnalogWaveInFilter::OnSetWaveInProperty( KSPROPERTY_AUDIO_VOLUMELEVEL (%d) (%d) )\n",
               static_cast<int>(reinterpret_cast<const KSNODEPROPERTY_AUDIO_CHANNEL*>(Request)->Channel),
               static_cast<int>(value));
      return STATUS_SUCCESS;
    }
    case KSPROPERTY_AUDIO_CPU_RESOURCES: return STATUS_SUCCESS;
    default: return STATUS_NOT_SUPPORTED;
  }
}

UlongValues g_VolumeLevelValues(0, 100, 100);

// Both items share the same get and set handlers and differ only in request size, data size and
// the volume's value set.
DEFINE_KSPROPERTY_TABLE(kAudioNodeItems){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_AUDIO_VOLUMELEVEL, GetAudioNodeProperty, sizeof(KSNODEPROPERTY_AUDIO_CHANNEL),
                           sizeof(LONG), SetAudioNodeProperty, &g_VolumeLevelValues.Values, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_AUDIO_CPU_RESOURCES, GetAudioNodeProperty, sizeof(KSNODEPROPERTY),
                           sizeof(ULONG), SetAudioNodeProperty, nullptr, 0, nullptr, nullptr, 0),
};

}  // namespace

const KSPROPERTY_SET g_AudioNodePropertySet =
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Audio, SIZEOF_ARRAY(kAudioNodeItems), kAudioNodeItems, 0, nullptr);
