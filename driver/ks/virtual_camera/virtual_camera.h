// The virtual camera: an application's named sections mapped, read and released for the virtual
// video and audio capture pins (custom properties 601 and 602).
#pragma once

#include "driver/core/device.h"
#include "driver/ks/custom/custom_request.h"

// Values of ids 601 and 602.
constexpr ULONG kVirtualCameraPush = 0;
constexpr ULONG kVirtualCameraMap = 1;
constexpr ULONG kVirtualCameraUnmap = 2;

// The header the application keeps at the start of each section; the payload follows it.
constexpr ULONG kVirtualCameraHeaderSize = 80;
constexpr ULONG kVirtualCameraPayloadSizeOffset = 72;

enum class VirtualDirection { kVideo, kAudio };

// Set handlers of ids 601 and 602: map, push or unmap. A map that leaves nothing mapped (no such
// section, no view, a view that cannot be locked) answers with its failure status; everything else
// succeeds.
NTSTATUS VirtualCamera_OnVideoProperty(const CustomRequest& Request);
NTSTATUS VirtualCamera_OnAudioProperty(const CustomRequest& Request);

// Releases the sections mapped through this filter instance (its handle is closing, for example
// because its process ends).
void VirtualCamera_ReleaseFilter(CDevice* Device, PVOID Filter);
// Releases both directions (device removal).
void VirtualCamera_ReleaseAll(CDevice* Device);

// For the pushes: the section of a direction, mapping and release. Called with the camera mutex.
VirtualSection* VirtualCamera_Section(CDevice* Device, VirtualDirection Direction);
NTSTATUS VirtualCamera_Map(CDevice* Device, VirtualDirection Direction, ULONG Index, PVOID Filter);
void VirtualCamera_Release(VirtualSection* Section);

// The payload a mapped section holds now: its size read once from the header and bounded by the
// view. Null data when the section is not fully mapped or its view cannot hold the header.
struct VirtualPayload {
  const UCHAR* Data;
  ULONG Size;
  ULONG DeclaredSize;  // as the header said it
};
VirtualPayload VirtualCamera_Payload(const VirtualSection* Section);

void VirtualCamera_PushVideo(CDevice* Device);
void VirtualCamera_PushAudio(CDevice* Device);
