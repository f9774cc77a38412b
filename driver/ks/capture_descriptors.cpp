/*
 * Builds the static capture filter templates and, for each global card index, the filter
 * descriptor copies that factories are made from. Start-up calls ApplyCapturePinOptions first,
 * which fills the shared range lists and the audio capture pin's ranges; the Prepare functions
 * then copy a template into one of 128 slots. Each copy points at a reference GUID owned by its
 * slot. Video copies share one of four static video pin descriptors, so SelectVideoRangeOrder can
 * reorder every filter's offer with pointer stores. Audio copies get private pin descriptors so
 * that their analog input medium carries the card's own Id.
 */
#include "driver/ks/capture_descriptors.h"

#include <atomic>
#include <utility>

#include "driver/ks/audio_pin_dispatch.h"
#include "driver/ks/capture_ranges.h"
#include "driver/ks/filter_automation.h"
#include "driver/ks/filter_dispatch.h"
#include "driver/ks/reference_guid.h"
#include "driver/ks/video_pin_dispatch.h"

namespace {

// Every capture pin is processed at DISPATCH_LEVEL and only while in the run state.
constexpr ULONG kCapturePinFlags = KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;

// The template GUIDs stay in the templates; PrepareCopy gives each per-index copy a per-index
// reference GUID instead.
const GUID kVideoFilterTemplateGuid = FamilyTemplateGuid(GuidClass::kFilter, kKindVideoCapture);
const GUID kAudioFilterTemplateGuid = FamilyTemplateGuid(GuidClass::kFilter, kKindAudioCapture);
const GUID kVirtualAudioFilterTemplateGuid = FamilyTemplateGuid(GuidClass::kFilter, kKindVirtualAudioCapture);
const GUID kCrossbarTemplateGuid = FamilyTemplateGuid(GuidClass::kFilter, kKindCrossbar);
const GUID kVideoPinName = FamilyTemplateGuid(GuidClass::kPinOrNode, 0x00);
const GUID kAudioPinName = FamilyTemplateGuid(GuidClass::kPinOrNode, 0x01);
const GUID kAnalogAudioPinTemplate = FamilyTemplateGuid(GuidClass::kPinOrNode, kKindAnalogAudioInputPin);
const GUID kAudioNodeName = FamilyTemplateGuid(GuidClass::kPinOrNode, 0x10);
const GUID kVirtualAnalogAudioCategory = KsGuid(0xD28A580A, 0x9B1F, 0x4B0C, 0x9C33, 0x9BF0A8EA636B);
constexpr GUID kAudioInputDeviceCategory = KsGuid(0x33D9A762, 0x90C8, 0x11D0, 0xBD43, 0x00A0C911CE86);

// The analog audio input's medium in the templates; each filter's copy carries its own card's Id.
const KSPIN_MEDIUM kAnalogAudioMedium = {FamilyTemplateGuid(GuidClass::kMedium, 0x01), 0, 0};

DECLARE_SIMPLE_FRAMING_EX(kVideoFraming, KSMEMORY_TYPE_KERNEL_NONPAGED, 0x80000007, 10, FILE_BYTE_ALIGNMENT, 829440,
                          829440);
DECLARE_SIMPLE_FRAMING_EX(kAudioFraming, KSMEMORY_TYPE_KERNEL_NONPAGED, 0x80000007, 25, FILE_BYTE_ALIGNMENT, 80, 960);
DECLARE_SIMPLE_FRAMING_EX(kVirtualAudioFraming, KSMEMORY_TYPE_KERNEL_NONPAGED, 0x80000007, 25, FILE_BYTE_ALIGNMENT,
                          1920, 1920);

// The shared range list in its two orderings: the 704-wide YV12 range of the current decoder
// standard comes first. The pin points at one of them; a re-order is one pointer store, so a
// reader that loads the pointer once never sees one range twice.
PKSDATARANGE g_VideoRangeOrder525[kVideoCaptureRangeCount];
// Holds the same pointers as the 525 order, with the first two entries swapped by
// ApplyCapturePinOptions.
PKSDATARANGE g_VideoRangeOrder625[kVideoCaptureRangeCount];
// The eight-input board's preview pictures are half size (352 wide, one field): its pins offer
// every range but the two full-size picture ones, which it cannot fill (and so need no re-order).
constexpr ULONG kFullSizePictureRanges = 2;
// Counts the entries of g_VideoCaptureRanges from index 2 on: 12 - 2 = 10.
constexpr ULONG kHalfPreviewRangeCount = kVideoCaptureRangeCount - kFullSizePictureRanges;
PKSDATARANGE g_HalfPreviewRangePointers[kHalfPreviewRangeCount];

// Each video pin has one possible instance and none necessary. The range count and list pointer
// are the only things that differ between the four shapes.
KSPIN_DESCRIPTOR_EX MakeVideoCapturePin(ULONG rangeCount, PKSDATARANGE* ranges) {
  return {&g_VideoCapturePinDispatch,
          &g_VideoCapturePinAutomation,
          {0, nullptr, 0, nullptr, rangeCount, ranges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_BOTH,
           &PINNAME_VIDEO_CAPTURE, &kVideoPinName, {{0, nullptr}}},
          kCapturePinFlags,
          1,
          0,
          &kVideoFraming,
          VideoCapturePin_IntersectHandler};
}

// Each shape in a full and a single-range form (a card's "CustomDriverTestManagerPlatformProperty"
// picks one), so that a card started later with other settings leaves the other cards' pins alone.
KSPIN_DESCRIPTOR_EX g_VideoPins[1] = {MakeVideoCapturePin(kVideoCaptureRangeCount, g_VideoRangeOrder525)};
// Takes the same ordered list with a count of 1, so it offers whichever range
// SelectVideoRangeOrder last put first.
KSPIN_DESCRIPTOR_EX g_SingleRangeVideoPins[1] = {MakeVideoCapturePin(1, g_VideoRangeOrder525)};
KSPIN_DESCRIPTOR_EX g_HalfPreviewVideoPins[1] = {
    MakeVideoCapturePin(kHalfPreviewRangeCount, g_HalfPreviewRangePointers)};
// Offers only g_VideoCaptureRanges[2], the first half-preview entry; no re-order ever touches it.
KSPIN_DESCRIPTOR_EX g_SingleRangeHalfPreviewVideoPins[1] = {MakeVideoCapturePin(1, g_HalfPreviewRangePointers)};

// Maps the two flags onto the four shared shapes; every filter with the same flags gets the same
// pin array.
KSPIN_DESCRIPTOR_EX* VideoPinsFor(bool halfSizePreview, bool singleVideoRange) {
  if (halfSizePreview) return singleVideoRange ? g_SingleRangeHalfPreviewVideoPins : g_HalfPreviewVideoPins;
  return singleVideoRange ? g_SingleRangeVideoPins : g_VideoPins;
}

// The range list is left empty here; ApplyCapturePinOptions fills it for g_AudioPins[0], and
// MakeVirtualAudioCapturePin sets its own.
KSPIN_DESCRIPTOR_EX MakeAudioCapturePin(const KSALLOCATOR_FRAMING_EX* framing) {
  return {&g_AudioCapturePinDispatch,
          nullptr,
          {0, nullptr, 0, nullptr, 0, nullptr, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_BOTH, &PINNAME_VIDEO_CAPTURE,
           &kAudioPinName, {{0, nullptr}}},
          kCapturePinFlags,
          1,
          0,
          framing,
          AudioCapturePin_IntersectHandler};
}

// A pin with no dispatch, no framing and no communication describes the analog input for topology
// and medium matching only. It offers the single analog audio range and one medium, which each
// filter's copy later replaces.
KSPIN_DESCRIPTOR_EX MakeAnalogAudioPin(const GUID* categoryAndName, const GUID* category) {
  return {nullptr,
          nullptr,
          {0, nullptr, 1, &kAnalogAudioMedium, 1, AnalogAudioRanges(), KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE,
           category, categoryAndName, {{0, nullptr}}},
          0,
          1,
          0,
          nullptr,
          nullptr};
}

// Pin 0 is the capture pin and pin 1 the analog input; OwnAudioPins and kAudioConnections rely on
// these positions.
KSPIN_DESCRIPTOR_EX g_AudioPins[kAudioCapturePinCount] = {MakeAudioCapturePin(&kAudioFraming),
                                                          MakeAnalogAudioPin(&kAnalogAudioPinTemplate,
                                                                             &kAnalogAudioPinTemplate)};

// The virtual pin offers only the first stereo range (2 channels, 48000 Hz), whatever
// directSoundPatch says.
KSPIN_DESCRIPTOR_EX MakeVirtualAudioCapturePin() {
  KSPIN_DESCRIPTOR_EX pin = MakeAudioCapturePin(&kVirtualAudioFraming);
  pin.PinDescriptor.DataRangesCount = 1;
  pin.PinDescriptor.DataRanges = StereoAudioRanges();
  return pin;
}
// Both pin sets share the same analog pin name template, but the virtual set uses its own
// category.
const KSPIN_DESCRIPTOR_EX kVirtualAudioPins[kAudioCapturePinCount] = {
    MakeVirtualAudioCapturePin(), MakeAnalogAudioPin(&kAnalogAudioPinTemplate, &kVirtualAnalogAudioCategory)};

const GUID kVideoCategories[] = {KSCATEGORY_CAPTURE, KSCATEGORY_VIDEO};
const GUID kAudioCategories[] = {KSCATEGORY_CAPTURE, kAudioInputDeviceCategory, KSCATEGORY_AUDIO};
const GUID kCrossbarCategories[] = {KSCATEGORY_CROSSBAR};

// Node 0 is the ADC and node 1 the volume. kAudioConnections addresses them by these positions and
// runs from filter pin 1 (analog input) to filter pin 0 (capture), so reordering either array
// breaks the topology.
const KSNODE_DESCRIPTOR kAudioNodes[] = {
    DEFINE_KSNODE_DESCRIPTOR(&g_AudioNodeAutomation, &KSNODETYPE_ADC, &kAudioNodeName),
    DEFINE_KSNODE_DESCRIPTOR(&g_AudioNodeAutomation, &KSNODETYPE_VOLUME, &kAudioNodeName)};
// Analog input -> ADC -> volume -> capture pin.
const KSTOPOLOGY_CONNECTION kAudioConnections[] = {
    {KSFILTER_NODE, 1, 0, 0}, {0, 1, 1, 0}, {1, 1, KSFILTER_NODE, 0}};

// Per-index tables.
KSFILTER_DESCRIPTOR g_VideoDescriptors[kFilterTableSlots];
KSFILTER_DESCRIPTOR g_VirtualVideoDescriptors[kFilterTableSlots];
KSFILTER_DESCRIPTOR g_AudioDescriptors[kFilterTableSlots];
KSFILTER_DESCRIPTOR g_VirtualAudioDescriptors[kFilterTableSlots];
// The copy's ReferenceGuid points into these arrays, so a slot's GUID must stay where it is for as
// long as the copy is in use.
GUID g_VideoReferences[kFilterTableSlots];
GUID g_VirtualVideoReferences[kFilterTableSlots];
GUID g_AudioReferences[kFilterTableSlots];
GUID g_VirtualAudioReferences[kFilterTableSlots];
// Pin copies per slot, so no two cards' audio filters share a Mediums pointer.
KSPIN_DESCRIPTOR_EX g_AudioPinCopies[kFilterTableSlots][kAudioCapturePinCount];
KSPIN_DESCRIPTOR_EX g_VirtualAudioPinCopies[kFilterTableSlots][kAudioCapturePinCount];
KSPIN_MEDIUM g_AnalogAudioMediums[kFilterTableSlots];
KSPIN_MEDIUM g_VirtualAnalogAudioMediums[kFilterTableSlots];
GUID g_AnalogAudioPinGuids[kFilterTableSlots];

// Returns null for an index of 128 or more. Otherwise the slot is overwritten with a by-value copy
// of the template and given its own reference GUID. Preparing the same index again replaces the
// earlier copy in place.
KSFILTER_DESCRIPTOR* PrepareCopy(const KSFILTER_DESCRIPTOR& source, KSFILTER_DESCRIPTOR* table, GUID* references,
                                 ULONG globalIndex, const GUID& reference) {
  if (globalIndex >= kFilterTableSlots) return nullptr;
  KSFILTER_DESCRIPTOR* copy = &table[globalIndex];
  *copy = source;
  references[globalIndex] = reference;
  copy->ReferenceGuid = &references[globalIndex];
  return copy;
}

// Gives an audio filter's copy pins of its own whose analog input carries the card's medium, so
// that graph builders wire each card's filters to that card alone (a shared medium would carry
// the Id of whichever card started last).
KSPIN_DESCRIPTOR_EX* OwnAudioPins(KSFILTER_DESCRIPTOR* copy, KSPIN_DESCRIPTOR_EX (&pins)[kAudioCapturePinCount],
                                  KSPIN_MEDIUM* medium, ULONG mediumId) {
  // copy still points at the template's pin array here, since it was copied just before, so these
  // are the shared pins with the ranges ApplyCapturePinOptions set.
  pins[0] = copy->PinDescriptors[0];
  pins[1] = copy->PinDescriptors[1];
  *medium = kAnalogAudioMedium;
  medium->Id = mediumId;
  // Only pin 1 gets the per-card medium; pin 0 keeps the template's settings.
  pins[1].PinDescriptor.Mediums = medium;
  // From here on, the copy no longer refers to the template's pins, so later edits through the
  // returned pointer affect only this slot.
  copy->PinDescriptors = pins;
  return pins;
}

}  // namespace

// Entries 0 and 1 must stay the 704-wide YV12 ranges of the two standards: the 625 ordering swaps
// them and the half-preview list skips them. Sample sizes follow width x height x bits / 8. For
// example, 704 x 480 x 12 / 8 = 506880 for YV12.
const KS_DATARANGE_VIDEO g_VideoCaptureRanges[kVideoCaptureRangeCount] = {
    MakeVideoRange(kYv12, 704, 480, k525LineStandards, 166666, 333667, 166833, 121529548, 243302400, 243059097, 506880),
    MakeVideoRange(kYv12, 704, 576, k625LineStandards, 200000, 400000, 200000, 121651200, 243302400, 243302400, 608256),
    MakeVideoRange(kYv12, 352, 240, k525LineStandards, 166666, 333667, 166833, 30382387, 60825600, 60764774, 126720),
    MakeVideoRange(kYv12, 352, 288, k625LineStandards, 200000, 400000, 200000, 30412800, 60825600, 60825600, 152064),
    MakeVideoRange(kH264, 704, 480, k525LineStandards, 333667, 333667, 166833, 243059097, 243059097, 486118195, 1013760),
    MakeVideoRange(kH264, 704, 576, k625LineStandards, 400000, 400000, 200000, 243302400, 243302400, 486604800, 1216512),
    MakeVideoRange(kH264, 704, 240, k525LineStandards, 166833, 166833, 166833, 243059097, 243059097, 243059097, 506880),
    MakeVideoRange(kH264, 704, 288, k625LineStandards, 200000, 200000, 200000, 243302400, 243302400, 243302400, 608256),
    MakeVideoRange(kH264, 352, 240, k525LineStandards, 166666, 333667, 166833, 60764774, 121651200, 121529548, 253440),
    MakeVideoRange(kH264, 352, 288, k625LineStandards, 200000, 400000, 200000, 60825600, 121651200, 121651200, 304128),
    MakeVideoRange(kX264, 352, 240, k525LineStandards, 166666, 333667, 166833, 60764774, 121651200, 121529548, 253440),
    MakeVideoRange(kX264, 352, 288, k625LineStandards, 200000, 400000, 200000, 60825600, 121651200, 121651200, 304128),
};

// The pin array named here is replaced in every per-index copy by VideoPinsFor.
const KSFILTER_DESCRIPTOR g_VideoCaptureFilterTemplate = {&g_CaptureFilterDispatch,
                                                          &g_VideoCaptureFilterAutomation,
                                                          KSFILTER_DESCRIPTOR_VERSION,
                                                          0,
                                                          &kVideoFilterTemplateGuid,
                                                          DEFINE_KSFILTER_PIN_DESCRIPTORS(g_VideoPins),
                                                          DEFINE_KSFILTER_CATEGORIES(kVideoCategories),
                                                          DEFINE_KSFILTER_NODE_DESCRIPTORS_NULL,
                                                          DEFINE_KSFILTER_DEFAULT_CONNECTIONS,
                                                          nullptr};

// No nodes or connections; PrepareAudioCaptureDescriptor adds them to a copy only with the
// DirectSound patch.
const KSFILTER_DESCRIPTOR g_AudioCaptureFilterTemplate = {&g_CaptureFilterDispatch,
                                                          &g_AudioCaptureFilterAutomation,
                                                          KSFILTER_DESCRIPTOR_VERSION,
                                                          0,
                                                          &kAudioFilterTemplateGuid,
                                                          DEFINE_KSFILTER_PIN_DESCRIPTORS(g_AudioPins),
                                                          DEFINE_KSFILTER_CATEGORIES(kAudioCategories),
                                                          DEFINE_KSFILTER_NODE_DESCRIPTORS_NULL,
                                                          DEFINE_KSFILTER_DEFAULT_CONNECTIONS,
                                                          nullptr};

// Unlike the plain audio template, this one always carries the two-node topology.
const KSFILTER_DESCRIPTOR g_VirtualAudioCaptureFilterTemplate = {
    &g_CaptureFilterDispatch,
    &g_AudioCaptureFilterAutomation,
    KSFILTER_DESCRIPTOR_VERSION,
    0,
    &kVirtualAudioFilterTemplateGuid,
    DEFINE_KSFILTER_PIN_DESCRIPTORS(kVirtualAudioPins),
    DEFINE_KSFILTER_CATEGORIES(kAudioCategories),
    DEFINE_KSFILTER_NODE_DESCRIPTORS(kAudioNodes),
    DEFINE_KSFILTER_CONNECTIONS(kAudioConnections),
    nullptr};

// Has no pins and no per-index copy; SelectVideoRangeOrder's zero-pin check lets its filters pass
// through unchanged.
const KSFILTER_DESCRIPTOR g_CrossbarFilterDescriptor = {&g_PinlessFilterDispatch,
                                                        &g_CrossbarFilterAutomation,
                                                        KSFILTER_DESCRIPTOR_VERSION,
                                                        0,
                                                        &kCrossbarTemplateGuid,
                                                        0,
                                                        sizeof(KSPIN_DESCRIPTOR_EX),
                                                        nullptr,
                                                        DEFINE_KSFILTER_CATEGORIES(kCrossbarCategories),
                                                        DEFINE_KSFILTER_NODE_DESCRIPTORS_NULL,
                                                        DEFINE_KSFILTER_DEFAULT_CONNECTIONS,
                                                        nullptr};

// Must run before the audio Prepare functions: their copies take the audio capture pin's ranges
// from g_AudioPins as they stand at that moment.
void ApplyCapturePinOptions(const CapturePinOptions& options) {
  for (ULONG i = 0; i < kVideoCaptureRangeCount; ++i) {
    // Both orderings start out as the table order.
    g_VideoRangeOrder525[i] = g_VideoRangeOrder625[i] = const_cast<PKSDATARANGE>(&g_VideoCaptureRanges[i].DataRange);
  }
  // Puts the 704 x 576 YV12 range first in the 625-line list.
  std::swap(g_VideoRangeOrder625[0], g_VideoRangeOrder625[1]);
  // With a null filter, this only stores the 525 ordering into the two shared full pins.
  SelectVideoRangeOrder(nullptr, false);
  // Skips the two full-size YV12 ranges, so entry 0 here is the 352 x 240 YV12 range.
  for (ULONG i = 0; i < kHalfPreviewRangeCount; ++i) {
    g_HalfPreviewRangePointers[i] =
        const_cast<PKSDATARANGE>(&g_VideoCaptureRanges[kFullSizePictureRanges + i].DataRange);
  }
  // Changes only the shared template pin. For example, directSoundPatch 3 gives four stereo
  // ranges, while 0 gives the two mono ones.
  AudioRangeList ranges = AudioCaptureRanges(options.directSoundPatch);
  g_AudioPins[0].PinDescriptor.DataRangesCount = ranges.count;
  g_AudioPins[0].PinDescriptor.DataRanges = ranges.ranges;
}

void SelectVideoRangeOrder(PKSFILTER filter, bool lines625) {
  const PKSDATARANGE* order = lines625 ? g_VideoRangeOrder625 : g_VideoRangeOrder525;
  // Each store is a single release store of the list pointer, so a reader that loads DataRanges
  // once sees either the whole old ordering or the whole new one.
  for (KSPIN_DESCRIPTOR_EX* shared : {g_VideoPins, g_SingleRangeVideoPins}) {
    std::atomic_ref<const PKSDATARANGE*>(shared->PinDescriptor.DataRanges).store(order, std::memory_order_release);
  }
  // A filter with a private copy of the full pin (made for its mediums) follows as well; the
  // half-size preview pin has no ordering to follow.
  const KSFILTER_DESCRIPTOR* descriptor = filter != nullptr ? filter->Descriptor : nullptr;
  // Nothing more is done when no filter is given, for a pinless filter, or for a filter that
  // already uses one of the shared pins just updated.
  if (descriptor == nullptr || descriptor->PinDescriptorsCount == 0 || descriptor->PinDescriptors == g_VideoPins ||
      descriptor->PinDescriptors == g_SingleRangeVideoPins) {
    return;
  }
  auto* pin = const_cast<KSPIN_DESCRIPTOR_EX*>(descriptor->PinDescriptors);
  const PKSDATARANGE* current = std::atomic_ref<const PKSDATARANGE*>(pin->PinDescriptor.DataRanges).load();
  // Only a pin that currently points at one of the two orderings is switched; a half-preview pin
  // keeps its list.
  if (current != g_VideoRangeOrder525 && current != g_VideoRangeOrder625) return;
  std::atomic_ref<const PKSDATARANGE*>(pin->PinDescriptor.DataRanges).store(order, std::memory_order_release);
}

KSFILTER_DESCRIPTOR* PrepareVideoCaptureDescriptor(ULONG globalIndex, bool halfSizePreview, bool singleVideoRange) {
  KSFILTER_DESCRIPTOR* copy = PrepareCopy(g_VideoCaptureFilterTemplate, g_VideoDescriptors, g_VideoReferences,
                                          globalIndex, FilterReferenceGuid(globalIndex, kKindVideoCapture));
  // All four video shapes are shared, so this copy's pins follow later calls to
  // SelectVideoRangeOrder.
  if (copy != nullptr) copy->PinDescriptors = VideoPinsFor(halfSizePreview, singleVideoRange);
  return copy;
}

KSFILTER_DESCRIPTOR* PrepareVirtualVideoCaptureDescriptor(ULONG globalIndex, bool singleVideoRange) {
  KSFILTER_DESCRIPTOR* copy = PrepareCopy(g_VideoCaptureFilterTemplate, g_VirtualVideoDescriptors,
                                          g_VirtualVideoReferences, globalIndex,
                                          FilterReferenceGuid(globalIndex, kKindVirtualVideoCapture));
  // A virtual video filter never gets the half-preview pins.
  if (copy != nullptr) copy->PinDescriptors = VideoPinsFor(false, singleVideoRange);
  return copy;
}

KSFILTER_DESCRIPTOR* PrepareAudioCaptureDescriptor(ULONG globalIndex, bool directSoundPatch, ULONG mediumId) {
  KSFILTER_DESCRIPTOR* copy = PrepareCopy(g_AudioCaptureFilterTemplate, g_AudioDescriptors, g_AudioReferences,
                                          globalIndex, FilterReferenceGuid(globalIndex, kKindAudioCapture));
  if (copy == nullptr) return nullptr;
  // globalIndex is already known to be below 128 here, because PrepareCopy returned a slot.
  KSPIN_DESCRIPTOR_EX* pins =
      OwnAudioPins(copy, g_AudioPinCopies[globalIndex], &g_AnalogAudioMediums[globalIndex], mediumId);
  if (!directSoundPatch) return copy;
  // Because the index is below 128, the modulo leaves it unchanged: index 0 gives instance 1 and
  // index 127 gives 128. The name and category both point at this one per-slot GUID.
  g_AnalogAudioPinGuids[globalIndex] =
      FamilyInstanceGuid(globalIndex % kFilterTableSlots + 1, GuidClass::kPinOrNode, kKindAnalogAudioInputPin);
  pins[1].PinDescriptor.Category = &g_AnalogAudioPinGuids[globalIndex];
  pins[1].PinDescriptor.Name = &g_AnalogAudioPinGuids[globalIndex];
  // Attaches the ADC and volume nodes so the copy describes analog input to ADC to volume to
  // capture pin.
  copy->NodeDescriptorsCount = SIZEOF_ARRAY(kAudioNodes);
  copy->NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR);
  copy->NodeDescriptors = kAudioNodes;
  copy->ConnectionsCount = SIZEOF_ARRAY(kAudioConnections);
  copy->Connections = kAudioConnections;
  return copy;
}

KSFILTER_DESCRIPTOR* PrepareVirtualAudioCaptureDescriptor(ULONG globalIndex, ULONG mediumId) {
  KSFILTER_DESCRIPTOR* copy =
      PrepareCopy(g_VirtualAudioCaptureFilterTemplate, g_VirtualAudioDescriptors, g_VirtualAudioReferences,
                  globalIndex, FilterReferenceGuid(globalIndex, kKindVirtualAudioCapture));
  if (copy != nullptr) {
    // The virtual copy keeps its template's fixed range and topology; only the medium Id differs
    // per slot.
    OwnAudioPins(copy, g_VirtualAudioPinCopies[globalIndex], &g_VirtualAnalogAudioMediums[globalIndex], mediumId);
  }
  return copy;
}
