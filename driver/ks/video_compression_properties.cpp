// Compression settings of a filter's H.264 stream (the filter and its pin answer alike): key-frame
// rate (the GOP of the stream's next scheduling), P frames per key frame, quality (the QP) and a
// key-frame request that makes the next picture an IDR picture. A filter without an H.264 pin
// answers every request with success and leaves the buffer as it came.
#include "driver/ks/property_access.h"
#include "driver/ks/standard_property_sets.h"

namespace {

// Stream slots from 8 up carry the compressed stream. A filter whose slot is lower answers as
// having no H.264 pin.
constexpr ULONG kFirstCompressedSlot = 8;
// These defaults are reported by the info query only; nothing here writes them into the settings.
constexpr LONG kDefaultKeyFrameRate = 15;
constexpr LONG kDefaultPFrameRate = 3;
constexpr LONG kDefaultQuality = 5000;

enum class Target { kGone, kUncompressed, kStream };

// Sorts a request into gone card, uncompressed filter or compressed stream. Index is written only
// in the last case, so callers start it at 0.
Target CompressionTarget(PIRP Irp, CDevice** Device, ULONG* Index) {
  *Device = DeviceOfIrp(Irp);
  FilterContext* filter = FilterContextOfIrp(Irp);
  if (*Device == nullptr || filter == nullptr) return Target::kGone;
  if (LoadShared(filter->StreamSlot) < kFirstCompressedSlot) return Target::kUncompressed;
  *Index = SettingsIndexOf(filter);
  return Target::kStream;
}

// Maps an id to the setting word of one stream index; any other id gives null.
ULONG* CompressionSetting(CDevice* Device, ULONG Id, ULONG Index) {
  switch (Id) {
    case KSPROPERTY_VIDEOCOMPRESSION_KEYFRAME_RATE: return &Device->m_nAnalogVideoCompressionKeyframeRateProperty[Index];
    case KSPROPERTY_VIDEOCOMPRESSION_PFRAMES_PER_KEYFRAME:
      return &Device->m_nAnalogVideoCompressionPfrmesPerKeyframeProperty[Index];
    case KSPROPERTY_VIDEOCOMPRESSION_QUALITY: return &Device->m_nAnalogVideoCompressionQualityProperty[Index];
    case KSPROPERTY_VIDEOCOMPRESSION_OVERRIDE_KEYFRAME:
      return &Device->m_nAnalogVideoCompressionOverrideKeyframeProperty[Index];
    default: return nullptr;
  }
}

NTSTATUS GetInfo(PIRP Irp, PKSIDENTIFIER, PVOID Data) {
  CDevice* device = nullptr;
  ULONG index = 0;
  switch (CompressionTarget(Irp, &device, &index)) {
    case Target::kGone: return STATUS_DEVICE_NOT_CONNECTED;
    case Target::kUncompressed: return STATUS_SUCCESS;
    case Target::kStream: break;
  }
  // StreamIndex and NumberOfQualitySettings come back as the caller sent them.
  auto* answer = static_cast<KSPROPERTY_VIDEOCOMPRESSION_GETINFO_S*>(Data);
  answer->DefaultKeyFrameRate = kDefaultKeyFrameRate;
  answer->DefaultPFrameRate = kDefaultPFrameRate;
  answer->DefaultQuality = kDefaultQuality;
  // Claims quality and key-frame control only; no other capability bit is set.
  answer->Capabilities = KS_CompressionCaps_CanQuality | KS_CompressionCaps_CanKeyFrame;
  Irp->IoStatus.Information = sizeof *answer;
  return STATUS_SUCCESS;
}

NTSTATUS GetValue(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  // Frame-size override is refused before the target check. Even a filter without an H.264 pin
  // answers it with STATUS_NOT_SUPPORTED, while every other id succeeds there and the buffer is
  // left untouched.
  if (Request->Id == KSPROPERTY_VIDEOCOMPRESSION_OVERRIDE_FRAME_SIZE) return STATUS_NOT_SUPPORTED;
  CDevice* device = nullptr;
  ULONG index = 0;
  switch (CompressionTarget(Irp, &device, &index)) {
    case Target::kGone: return STATUS_DEVICE_NOT_CONNECTED;
    case Target::kUncompressed: return STATUS_SUCCESS;
    case Target::kStream: break;
  }
  ULONG* setting = CompressionSetting(device, Request->Id, index);
  if (setting == nullptr) return STATUS_NOT_SUPPORTED;
  auto* answer = static_cast<KSPROPERTY_VIDEOCOMPRESSION_S*>(Data);
  // For OVERRIDE_KEYFRAME this reads the request word itself, which RequestKeyFrame sets and the
  // encoder takes back.
  answer->Value = static_cast<LONG>(ReadSetting(*setting));
  Irp->IoStatus.Information = sizeof *answer;
  return STATUS_SUCCESS;
}

// The request word the encoder takes back when it makes the IDR picture.
void RequestKeyFrame(CDevice* Device, ULONG Index) {
  ReplaceShared<ULONG>(Device->m_nAnalogVideoCompressionOverrideKeyframeProperty[Index], 0, 1);
}

NTSTATUS SetValue(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  if (Request->Id == KSPROPERTY_VIDEOCOMPRESSION_OVERRIDE_FRAME_SIZE) return STATUS_NOT_SUPPORTED;
  CDevice* device = nullptr;
  ULONG index = 0;
  switch (CompressionTarget(Irp, &device, &index)) {
    case Target::kGone: return STATUS_DEVICE_NOT_CONNECTED;
    case Target::kUncompressed: return STATUS_SUCCESS;
    case Target::kStream: break;
  }
  // The LONG the caller sent is kept as its ULONG bit pattern.
  auto value = static_cast<ULONG>(static_cast<const KSPROPERTY_VIDEOCOMPRESSION_S*>(Data)->Value);
  switch (Request->Id) {
    case KSPROPERTY_VIDEOCOMPRESSION_KEYFRAME_RATE:
      // A key-frame rate of 0 asks for a key frame instead of being stored, so the stored rate and
      // GOP keep their earlier values.
      if (value == 0) {
        RequestKeyFrame(device, index);
        break;
      }
      // Both the encoder's GOP word and the word that is read back take the rate, each marked as
      // changed. Setting 30 later reads back 30.
      WriteChangedSetting(device->m_nCustomEncoderVideoGopProperty[index], value);
      WriteChangedSetting(device->m_nAnalogVideoCompressionKeyframeRateProperty[index], value);
      break;
    case KSPROPERTY_VIDEOCOMPRESSION_PFRAMES_PER_KEYFRAME:
      // Only the reported word takes this value; no encoder word is written for it.
      WriteChangedSetting(device->m_nAnalogVideoCompressionPfrmesPerKeyframeProperty[index], value);
      break;
    case KSPROPERTY_VIDEOCOMPRESSION_QUALITY:
      // Quality feeds the encoder's QP word and the word read back, both marked changed, like the
      // key-frame rate.
      WriteChangedSetting(device->m_nCustomEncoderVideoQualityProperty[index], value);
      WriteChangedSetting(device->m_nAnalogVideoCompressionQualityProperty[index], value);
      break;
    case KSPROPERTY_VIDEOCOMPRESSION_OVERRIDE_KEYFRAME:
      RequestKeyFrame(device, index);
      break;
    default:
      // GETINFO never arrives here because its item has no set handler; any other unknown id lands
      // here.
      return STATUS_NOT_SUPPORTED;
  }
  return STATUS_SUCCESS;
}

constexpr ULONG kValueSize = sizeof(KSPROPERTY_VIDEOCOMPRESSION_S);

// Every value item shares one size for request and data and has no values table.
#define COMPRESSION_VALUE_ITEM(id) \
  DEFINE_KSPROPERTY_ITEM(id, GetValue, kValueSize, kValueSize, SetValue, nullptr, 0, nullptr, nullptr, 0)

DEFINE_KSPROPERTY_TABLE(kVideoCompressionItems){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_VIDEOCOMPRESSION_GETINFO, GetInfo, sizeof(KSPROPERTY_VIDEOCOMPRESSION_GETINFO_S),
                           sizeof(KSPROPERTY_VIDEOCOMPRESSION_GETINFO_S), nullptr, nullptr, 0, nullptr, nullptr, 0),
    COMPRESSION_VALUE_ITEM(KSPROPERTY_VIDEOCOMPRESSION_KEYFRAME_RATE),
    COMPRESSION_VALUE_ITEM(KSPROPERTY_VIDEOCOMPRESSION_PFRAMES_PER_KEYFRAME),
    COMPRESSION_VALUE_ITEM(KSPROPERTY_VIDEOCOMPRESSION_QUALITY),
    COMPRESSION_VALUE_ITEM(KSPROPERTY_VIDEOCOMPRESSION_OVERRIDE_KEYFRAME),
    COMPRESSION_VALUE_ITEM(KSPROPERTY_VIDEOCOMPRESSION_OVERRIDE_FRAME_SIZE),
};

}  // namespace

const KSPROPERTY_SET g_VideoCompressionPropertySet = DEFINE_KSPROPERTY_SET(
    &PROPSETID_VIDCAP_VIDEOCOMPRESSION, SIZEOF_ARRAY(kVideoCompressionItems), kVideoCompressionItems, 0, nullptr);
