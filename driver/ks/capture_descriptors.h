// The static templates of the capture filters and the per-index descriptor tables that start-up
// fills from them. The templates and tables live for the driver's lifetime: the class driver
// keeps the descriptor pointers of every factory made from them.
#pragma once

#include "platform/ks/ks.h"

constexpr ULONG kFilterTableSlots = 128;

constexpr ULONG kVideoCaptureRangeCount = 12;
constexpr ULONG kAudioCapturePinCount = 2;

// The templates (reference GUIDs of the template form).
extern const KSFILTER_DESCRIPTOR g_VideoCaptureFilterTemplate;
extern const KSFILTER_DESCRIPTOR g_AudioCaptureFilterTemplate;
extern const KSFILTER_DESCRIPTOR g_VirtualAudioCaptureFilterTemplate;
extern const KSFILTER_DESCRIPTOR g_CrossbarFilterDescriptor;

// The ranges of the video capture pin, in offer order (YV12, H264, X264).
extern const KS_DATARANGE_VIDEO g_VideoCaptureRanges[kVideoCaptureRangeCount];

// Settings applied to the shared pin descriptors at each start; an audio filter's copy keeps the
// audio ranges of its own card's start.
struct CapturePinOptions {
  ULONG directSoundPatch;   // 0 mono ranges; 2 one stereo range; 3 four stereo ranges
};
void ApplyCapturePinOptions(const CapturePinOptions& options);

// Puts the 704-wide YV12 range of a 625-line (or 525-line) standard first in the video pin's
// range list, which every video capture filter shares, and in the private pin copy of the filter
// that asks (if it has one).
void SelectVideoRangeOrder(PKSFILTER filter, bool lines625);

// Per-index copies. Each returns the slot's descriptor, or null when the index lies beyond the
// table (the caller must then not create the filter).
// A board with half-size preview pictures (the eight-input board) gets the pin that offers only
// what it can fill; a card whose settings ask for a single video range (only 704 x 480 YV12, or
// the first of the half-size list) gets the pin that offers that one.
KSFILTER_DESCRIPTOR* PrepareVideoCaptureDescriptor(ULONG globalIndex, bool halfSizePreview, bool singleVideoRange);
KSFILTER_DESCRIPTOR* PrepareVirtualVideoCaptureDescriptor(ULONG globalIndex, bool singleVideoRange);
// An audio copy gets pins of its own whose analog input medium carries the card's medium
// identifier; with the DirectSound patch that pin is also named by the index and the copy gets
// the two-node topology.
KSFILTER_DESCRIPTOR* PrepareAudioCaptureDescriptor(ULONG globalIndex, bool directSoundPatch, ULONG mediumId);
KSFILTER_DESCRIPTOR* PrepareVirtualAudioCaptureDescriptor(ULONG globalIndex, ULONG mediumId);
