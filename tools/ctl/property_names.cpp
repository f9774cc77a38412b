/*
 * Keeps the standard property table plus any tables added at run time, and resolves a typed name
 * to one entry of them. AllPropertyNames copies the standard table and then each added table in
 * the order it was added. FindPropertyName rebuilds that list on every call and matches a full
 * name, a set GUID with id, or a short name, ignoring case. Tables must be added before the
 * lookups that should see them.
 */
#include "tools/ctl/property_names.h"

#include <algorithm>
#include <cctype>
#include <deque>

#include "platform/ks/guid_text.h"

namespace ctl {

namespace {

constexpr GUID kMacrovisionLevelSet = KsGuid(0x868DE3D7, 0x1ED1, 0x4698, 0xAF07, 0x0A4B57662572);

// Size and value offset shared by every entry of the proc-amp, decoder and compression sets;
// main's ValueFollowsRequest compares the two to decide whether the value travels inside the
// request structure.
constexpr ULONG kProcAmp = sizeof(KSPROPERTY_VIDEOPROCAMP_S);
constexpr ULONG kProcAmpValue = offsetof(KSPROPERTY_VIDEOPROCAMP_S, Value);
constexpr ULONG kDecoder = sizeof(KSPROPERTY_VIDEODECODER_S);
constexpr ULONG kDecoderValue = offsetof(KSPROPERTY_VIDEODECODER_S, Value);
constexpr ULONG kCompression = sizeof(KSPROPERTY_VIDEOCOMPRESSION_S);
constexpr ULONG kCompressionValue = offsetof(KSPROPERTY_VIDEOCOMPRESSION_S, Value);

// Fields in order: set name, name, set GUID, id, structure size, value offset, target, readable,
// writable, has_range. In the two Macrovision-style entries the value sits right after a bare
// KSPROPERTY header; the audio entries put it after a node header.
const PropertyName kStandardNames[] = {
    {"VIDEOPROCAMP", "BRIGHTNESS", PROPSETID_VIDCAP_VIDEOPROCAMP, 0, kProcAmp, kProcAmpValue, Target::kVideoFilter, true, true, true},
    {"VIDEOPROCAMP", "CONTRAST", PROPSETID_VIDCAP_VIDEOPROCAMP, 1, kProcAmp, kProcAmpValue, Target::kVideoFilter, true, true, true},
    {"VIDEOPROCAMP", "HUE", PROPSETID_VIDCAP_VIDEOPROCAMP, 2, kProcAmp, kProcAmpValue, Target::kVideoFilter, true, true, true},
    {"VIDEOPROCAMP", "SATURATION", PROPSETID_VIDCAP_VIDEOPROCAMP, 3, kProcAmp, kProcAmpValue, Target::kVideoFilter, true, true, true},
    {"VIDEOPROCAMP", "SHARPNESS", PROPSETID_VIDCAP_VIDEOPROCAMP, 4, kProcAmp, kProcAmpValue, Target::kVideoFilter, true, true, true},
    {"VIDEOCONTROL", "CAPS", PROPSETID_VIDCAP_VIDEOCONTROL, 0, sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S),
     offsetof(KSPROPERTY_VIDEOCONTROL_CAPS_S, VideoControlCaps), Target::kVideoFilter, true, false, false},
    {"VIDEOCONTROL", "ACTUAL_FRAME_RATE", PROPSETID_VIDCAP_VIDEOCONTROL, 1,
     sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S),
     offsetof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S, CurrentActualFrameRate), Target::kVideoFilter, true, false,
     false},
    {"VIDEOCONTROL", "MODE", PROPSETID_VIDCAP_VIDEOCONTROL, 3, sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S),
     offsetof(KSPROPERTY_VIDEOCONTROL_MODE_S, Mode), Target::kVideoFilter, true, true, false},
    {"VIDEODECODER", "CAPS", PROPSETID_VIDCAP_VIDEODECODER, 0, sizeof(KSPROPERTY_VIDEODECODER_CAPS_S),
     offsetof(KSPROPERTY_VIDEODECODER_CAPS_S, StandardsSupported), Target::kVideoFilter, true, false, false},
    {"VIDEODECODER", "STANDARD", PROPSETID_VIDCAP_VIDEODECODER, 1, kDecoder, kDecoderValue, Target::kVideoFilter, true, true, false},
    {"VIDEODECODER", "STATUS", PROPSETID_VIDCAP_VIDEODECODER, 2, sizeof(KSPROPERTY_VIDEODECODER_STATUS_S),
     offsetof(KSPROPERTY_VIDEODECODER_STATUS_S, NumberOfLines), Target::kVideoFilter, true, false, false},
    {"VIDEODECODER", "OUTPUT_ENABLE", PROPSETID_VIDCAP_VIDEODECODER, 3, kDecoder, kDecoderValue, Target::kVideoFilter, true, true, false},
    {"VIDEODECODER", "VCR_TIMING", PROPSETID_VIDCAP_VIDEODECODER, 4, kDecoder, kDecoderValue, Target::kVideoFilter, true, true, false},
    {"VIDEOCOMPRESSION", "KEYFRAME_RATE", PROPSETID_VIDCAP_VIDEOCOMPRESSION, 1, kCompression, kCompressionValue, Target::kCompressedPin, true, true, false},
    {"VIDEOCOMPRESSION", "PFRAMES_PER_KEYFRAME", PROPSETID_VIDCAP_VIDEOCOMPRESSION, 2, kCompression, kCompressionValue, Target::kCompressedPin, true, true, false},
    {"VIDEOCOMPRESSION", "QUALITY", PROPSETID_VIDCAP_VIDEOCOMPRESSION, 3, kCompression, kCompressionValue, Target::kCompressedPin, true, true, false},
    {"VIDEOCOMPRESSION", "OVERRIDE_KEYFRAME", PROPSETID_VIDCAP_VIDEOCOMPRESSION, 4, kCompression, kCompressionValue, Target::kCompressedPin, true, true, false},
    {"COPYPROT", "MACROVISION", KSPROPSETID_CopyProt, 5, sizeof(KSPROPERTY) + sizeof(ULONG), sizeof(KSPROPERTY), Target::kVideoFilter, true, false, false},
    {"MACROVISION", "LEVEL", kMacrovisionLevelSet, 0, sizeof(KSPROPERTY) + sizeof(ULONG), sizeof(KSPROPERTY), Target::kVideoFilter, true, false, false},
    {"AUDIO", "VOLUMELEVEL", KSPROPSETID_Audio, 4, sizeof(KSNODEPROPERTY_AUDIO_CHANNEL) + sizeof(LONG),
     sizeof(KSNODEPROPERTY_AUDIO_CHANNEL), Target::kAudioNode, true, true, true},
    {"AUDIO", "CPU_RESOURCES", KSPROPSETID_Audio, 33, sizeof(KSNODEPROPERTY) + sizeof(ULONG), sizeof(KSNODEPROPERTY),
     Target::kAudioNode, true, true, false},
    {"CROSSBAR", "CAPS", PROPSETID_VIDCAP_CROSSBAR, 0, sizeof(KSPROPERTY_CROSSBAR_CAPS_S),
     offsetof(KSPROPERTY_CROSSBAR_CAPS_S, NumberOfInputs), Target::kCrossbar, true, false, false},
    {"CROSSBAR", "ROUTE", PROPSETID_VIDCAP_CROSSBAR, 3, sizeof(KSPROPERTY_CROSSBAR_ROUTE_S),
     offsetof(KSPROPERTY_CROSSBAR_ROUTE_S, IndexInputPin), Target::kCrossbar, true, true, false},
};

// Each AddPropertyNames call appends its own copy of the caller's names here, so the caller's span
// need not outlive the call.
std::deque<std::vector<PropertyName>>& ExtraTables() {
  static std::deque<std::vector<PropertyName>> tables;
  return tables;
}

// Comparing lengths first keeps std::equal within b. Characters go through unsigned char because
// toupper is undefined for negative values other than EOF. For example, "caps" equals "CAPS".
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Keeps the low byte of each UTF-16 unit, so the GUID text can be compared as a narrow string.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

}  // namespace

// Returns a fresh copy each time, with the standard names first, so entries added later follow all
// earlier ones.
std::vector<PropertyName> AllPropertyNames() {
  std::vector<PropertyName> all(std::begin(kStandardNames), std::end(kStandardNames));
  for (const auto& table : ExtraTables()) all.insert(all.end(), table.begin(), table.end());
  return all;
}

void AddPropertyNames(std::span<const PropertyName> names) { ExtraTables().emplace_back(names.begin(), names.end()); }

std::string FullName(const PropertyName& name) { return std::string(name.set_name) + "." + name.name; }

const PropertyName* FindPropertyName(std::string_view text) {
  // The list is static so that the returned pointer outlives the call. The reassignment on the
  // next call replaces it, so callers copy the entry they get.
  static std::vector<PropertyName> all;
  all = AllPropertyNames();
  std::vector<const PropertyName*> short_matches;
  for (const PropertyName& name : all) {
    // A full-name or GUID:id match returns at once, even when short-name matches were gathered
    // from earlier entries.
    if (SameText(text, FullName(name))) return &name;
    if (SameText(text, Narrow(ksim::ks::GuidToText(name.set)) + ":" + std::to_string(name.id))) return &name;
    if (SameText(text, name.name)) short_matches.push_back(&name);
  }
  // A short name names a property only when one set has it ("caps" is ambiguous).
  return short_matches.size() == 1 ? short_matches[0] : nullptr;
}

}  // namespace ctl
