// Field offsets that drivers and applications rely on, checked at compile time against the
// Windows x64 layouts.
#include <cstddef>

#include "platform/ks/ks.h"

// KSPROPERTY starts with a 16-byte GUID set followed by the 4-byte Id and Flags.
static_assert(offsetof(KSPROPERTY, Id) == 16 && offsetof(KSPROPERTY, Flags) == 20);
// PinId sits right after the 24-byte KSPROPERTY, so a KSP_PIN request can be read as a KSPROPERTY.
static_assert(offsetof(KSP_PIN, PinId) == 24);
// Three GUIDs 16 bytes apart end at 64, the size of KSDATAFORMAT that the wave, video-range and
// audio-range offsets below build on.
static_assert(offsetof(KSDATAFORMAT, MajorFormat) == 16 && offsetof(KSDATAFORMAT, Specifier) == 48);
// Interface and Medium are two 24-byte identifiers, and the bytes from 56 to 64 hold the 8-byte
// PinToHandle pointer.
static_assert(offsetof(KSPIN_CONNECT, Medium) == 24 && offsetof(KSPIN_CONNECT, PinId) == 48 &&
              offsetof(KSPIN_CONNECT, Priority) == 64);
// FrameExtent and DataUsed share one 8-byte slot, and OptionsFlags at 48 follows the 8-byte Data
// pointer at 40.
static_assert(offsetof(KSSTREAM_HEADER, PresentationTime) == 8 && offsetof(KSSTREAM_HEADER, Duration) == 24 &&
              offsetof(KSSTREAM_HEADER, FrameExtent) == 32 && offsetof(KSSTREAM_HEADER, DataUsed) == 36 &&
              offsetof(KSSTREAM_HEADER, OptionsFlags) == 48);
static_assert(offsetof(KS_FRAME_INFO, PictureNumber) == 8 && offsetof(KS_FRAME_INFO, DropCount) == 16 &&
              offsetof(KS_FRAME_INFO, DirectDrawRect) == 40 && offsetof(KS_FRAME_INFO, FrameCompletionNumber) == 64);
// FrameInfo at 56 means the generic stream header takes 56 bytes, which the video header extends
// without a gap.
static_assert(offsetof(KS_VIDEO_STREAM_HEADER, FrameInfo) == 56);
static_assert(offsetof(KS_DATARANGE_VIDEO, bFixedSizeSamples) == 64 && offsetof(KS_DATARANGE_VIDEO, ConfigCaps) == 80 &&
              offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader) == 208);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval) == 104 &&
              offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MinBitsPerSecond) == 120);
// bmiHeader at 48 plus the 40-byte BITMAPINFOHEADER makes an 88-byte KS_VIDEOINFOHEADER; added to
// the 64-byte KSDATAFORMAT, that gives the 152-byte FormatSize the pin tests expect.
static_assert(offsetof(KS_VIDEOINFOHEADER, AvgTimePerFrame) == 40 && offsetof(KS_VIDEOINFOHEADER, bmiHeader) == 48);
static_assert(offsetof(KS_VIDEOINFOHEADER2, dwInterlaceFlags) == 48 && offsetof(KS_VIDEOINFOHEADER2, bmiHeader) == 72);
static_assert(offsetof(KS_MPEG2VIDEOINFO, dwProfile) == 120 && offsetof(KS_MPEG2VIDEOINFO, dwLevel) == 124);
// The wave format follows the 64-byte KSDATAFORMAT directly.
static_assert(offsetof(KSDATAFORMAT_WAVEFORMATEX, WaveFormatEx) == 64);
static_assert(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4 && offsetof(WAVEFORMATEX, cbSize) == 16);
static_assert(offsetof(KSDATARANGE_AUDIO, MaximumChannels) == 64 &&
              offsetof(KSDATARANGE_AUDIO, MaximumSampleFrequency) == 80);
static_assert(offsetof(KSFILTER_DESCRIPTOR, CategoriesCount) == 48 && offsetof(KSFILTER_DESCRIPTOR, Categories) == 56 &&
              offsetof(KSFILTER_DESCRIPTOR, NodeDescriptors) == 72 &&
              offsetof(KSFILTER_DESCRIPTOR, Connections) == 88 && offsetof(KSFILTER_DESCRIPTOR, ComponentId) == 96);
// PinDescriptor begins after the 16 bytes of pointers at the head of the descriptor.
static_assert(offsetof(KSPIN_DESCRIPTOR_EX, PinDescriptor) == 16 && offsetof(KSPIN_DESCRIPTOR_EX, Flags) == 104 &&
              offsetof(KSPIN_DESCRIPTOR_EX, InstancesPossible) == 108 &&
              offsetof(KSPIN_DESCRIPTOR_EX, IntersectHandler) == 128);
static_assert(offsetof(KSPIN_DESCRIPTOR, DataRanges) == 40 && offsetof(KSPIN_DESCRIPTOR, Category) == 56 &&
              offsetof(KSPIN_DESCRIPTOR, ConstrainedDataRanges) == 80);
static_assert(offsetof(KSPROPERTY_ITEM, MinProperty) == 16 && offsetof(KSPROPERTY_ITEM, Values) == 32 &&
              offsetof(KSPROPERTY_ITEM, SupportHandler) == 56);
static_assert(offsetof(KS_FRAMING_ITEM, Frames) == 44 && offsetof(KS_FRAMING_ITEM, PhysicalRange) == 56 &&
              offsetof(KS_FRAMING_ITEM, FramingRange) == 68);
static_assert(offsetof(KSPIN, ConnectionFormat) == 96 && offsetof(KSPIN, StreamHeaderSize) == 112 &&
              offsetof(KSPIN, DeviceState) == 120);
static_assert(offsetof(KSDEVICE, Started) == 48 && offsetof(KSDEVICE, DevicePowerState) == 56);
static_assert(offsetof(KSSTREAM_POINTER, OffsetIn) == 32 && offsetof(KSSTREAM_POINTER, OffsetOut) == 48);
