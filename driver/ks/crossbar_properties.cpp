// The crossbar of the card: its layout follows the crossbar setting (three inputs, or nine with
// setting 2), every pin carries this card's medium identifier, and a route is kept in the
// settings (saved with the rest when a filter closes) without touching the hardware.
#include <cstring>

#include "driver/ks/property_access.h"
#include "driver/ks/reference_guid.h"
#include "driver/ks/standard_property_sets.h"

namespace {

// Reported as the related pin of the two audio lines in the nine-input layout, which have no
// partner pin.
constexpr ULONG kNoRelatedPin = 0xFFFFFFFF;
// Output pin indexes, shared by both layouts: CanRoute, GetRoute and SetRoute choose the stored
// route pair by these two values.
constexpr ULONG kVideoOutput = 0;
constexpr ULONG kAudioOutput = 1;
constexpr ULONG kOutputCount = 2;

// Chooses the medium set GUID that MediumOf reports for a pin; kNone leaves GUID_NULL, which every
// input pin gets.
enum class MediumSet { kNone, kVideoOutput, kAudioOutput };

// One pin of the PININFO answer: its physical connection type, the index of its related pin on the
// same side, and its medium set.
struct CrossbarPin {
  ULONG PinType;
  ULONG Related;
  MediumSet Medium;
};

// Inputs are indexed from 0 in the order of their array; every layout shares the two outputs in
// kOutputs.
struct CrossbarLayout {
  const CrossbarPin* Inputs;
  ULONG InputCount;
  const CrossbarPin* Outputs;
  ULONG LastVideoInput;  // inputs 0..LastVideoInput route to the video output, the rest to audio
};

// The outputs name each other as related pins: the video decoder output (0) points to 1, and the
// audio decoder output (1) points back to 0. Only outputs carry a medium set.
constexpr CrossbarPin kOutputs[kOutputCount] = {{KS_PhysConn_Video_VideoDecoder, 1, MediumSet::kVideoOutput},
                                                {KS_PhysConn_Audio_AudioDecoder, 0, MediumSet::kAudioOutput}};

// Composite and S-Video both relate to the line input at 2, and the line input relates back to
// composite at 0. With LastVideoInput 1, inputs 0 and 1 route to video and input 2 to audio.
constexpr CrossbarPin kLayoutBInputs[] = {{KS_PhysConn_Video_Composite, 2, MediumSet::kNone},
                                          {KS_PhysConn_Video_SVideo, 2, MediumSet::kNone},
                                          {KS_PhysConn_Audio_Line, 0, MediumSet::kNone}};

// The seven video inputs 0..6 all relate to the first audio line at 7. The audio lines at 7 and 8
// have no related pin, and with LastVideoInput 6 only they route to the audio output.
constexpr CrossbarPin kLayoutCInputs[] = {
    {KS_PhysConn_Video_ParallelDigital, 7, MediumSet::kNone}, {KS_PhysConn_Video_ParallelDigital, 7, MediumSet::kNone},
    {KS_PhysConn_Video_YRYBY, 7, MediumSet::kNone},           {KS_PhysConn_Video_RGB, 7, MediumSet::kNone},
    {KS_PhysConn_Video_SerialDigital, 7, MediumSet::kNone},   {KS_PhysConn_Video_Composite, 7, MediumSet::kNone},
    {KS_PhysConn_Video_SVideo, 7, MediumSet::kNone},          {KS_PhysConn_Audio_Line, kNoRelatedPin, MediumSet::kNone},
    {KS_PhysConn_Audio_Line, kNoRelatedPin, MediumSet::kNone}};

constexpr CrossbarLayout kLayoutB = {kLayoutBInputs, SIZEOF_ARRAY(kLayoutBInputs), kOutputs, 1};
constexpr CrossbarLayout kLayoutC = {kLayoutCInputs, SIZEOF_ARRAY(kLayoutCInputs), kOutputs, 6};

// Any crossbar setting other than 2, including 0, selects the three-input layout.
const CrossbarLayout& LayoutOf(const CDevice* Device) {
  return Device->m_nCustomCrossbarEnableProperty == 2 ? kLayoutC : kLayoutB;
}

// The medium id is this card's m_nMediumId for every pin and the flags are 0. Only the set GUID
// depends on Set: the family template medium GUID with variant 0x00 for video and 0x01 for audio.
KSPIN_MEDIUM MediumOf(const CDevice* Device, MediumSet Set) {
  GUID set = GUID_NULL;
  if (Set == MediumSet::kVideoOutput) set = FamilyTemplateGuid(GuidClass::kMedium, 0x00);
  if (Set == MediumSet::kAudioOutput) set = FamilyTemplateGuid(GuidClass::kMedium, 0x01);
  return {set, Device->m_nMediumId, 0};
}

// The counts follow the layout in use: 3 or 9 inputs, and 2 outputs in both layouts.
NTSTATUS GetCaps(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  CDevice* device = DeviceOfIrp(Irp);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  EchoRequest<KSPROPERTY_CROSSBAR_CAPS_S>(Request, Data);
  auto* answer = static_cast<KSPROPERTY_CROSSBAR_CAPS_S*>(Data);
  answer->NumberOfInputs = LayoutOf(device).InputCount;
  answer->NumberOfOutputs = kOutputCount;
  Irp->IoStatus.Information = sizeof *answer;
  return STATUS_SUCCESS;
}

// A direction and index that name no pin come back as sent, with success.
NTSTATUS GetPinInfo(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  CDevice* device = DeviceOfIrp(Irp);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  EchoRequest<KSPROPERTY_CROSSBAR_PININFO_S>(Request, Data);
  auto* answer = static_cast<KSPROPERTY_CROSSBAR_PININFO_S*>(Data);
  const CrossbarLayout& layout = LayoutOf(device);
  ULONG direction;  // read as a number: an application may send any value, not only a direction
  std::memcpy(&direction, &answer->Direction, sizeof direction);
  const CrossbarPin* pin = nullptr;
  // Example in the three-input layout: IN index 2 gives the audio line with related pin 0 and a
  // GUID_NULL medium. OUT index 1 gives the audio decoder with related pin 0 and the audio medium
  // set. IN index 3 finds no pin.
  if (direction == KSPIN_DATAFLOW_IN && answer->Index < layout.InputCount) pin = &layout.Inputs[answer->Index];
  if (direction == KSPIN_DATAFLOW_OUT && answer->Index < kOutputCount) pin = &layout.Outputs[answer->Index];
  if (pin != nullptr) {
    answer->PinType = pin->PinType;
    answer->RelatedPinIndex = pin->Related;
    answer->Medium = MediumOf(device, pin->Medium);
  }
  Irp->IoStatus.Information = sizeof *answer;
  return STATUS_SUCCESS;
}

// Example in the three-input layout (LastVideoInput 1): input 1 to output 0 is true, input 2 to
// output 0 is false, and input 2 to output 1 is true. Input 3, or any output above 1, gives false.
bool CanRoute(const CrossbarLayout& Layout, ULONG Input, ULONG Output) {
  if (Input >= Layout.InputCount) return false;
  if (Output == kVideoOutput) return Input <= Layout.LastVideoInput;
  if (Output == kAudioOutput) return Input > Layout.LastVideoInput;
  return false;
}

// Answers from the layout alone; the route stored by SetRoute plays no part.
NTSTATUS GetCanRoute(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  CDevice* device = DeviceOfIrp(Irp);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  EchoRequest<KSPROPERTY_CROSSBAR_ROUTE_S>(Request, Data);
  auto* answer = static_cast<KSPROPERTY_CROSSBAR_ROUTE_S*>(Data);
  answer->CanRoute = CanRoute(LayoutOf(device), answer->IndexInputPin, answer->IndexOutputPin) ? 1 : 0;
  Irp->IoStatus.Information = sizeof *answer;
  return STATUS_SUCCESS;
}

// The requested output index only selects a stored pair. The stored input and output words then
// overwrite both indexes in the answer, and CanRoute is reported as 1 without checking the stored
// input against the layout. Any other output leaves the input index as sent and answers CanRoute
// 0.
NTSTATUS GetRoute(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  CDevice* device = DeviceOfIrp(Irp);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  EchoRequest<KSPROPERTY_CROSSBAR_ROUTE_S>(Request, Data);
  auto* answer = static_cast<KSPROPERTY_CROSSBAR_ROUTE_S*>(Data);
  if (answer->IndexOutputPin == kVideoOutput) {
    answer->IndexInputPin = LoadShared(device->m_nAnalogCrossbarVideoInputProperty);
    answer->IndexOutputPin = LoadShared(device->m_nAnalogCrossbarVideoOutputProperty);
    answer->CanRoute = 1;
  } else if (answer->IndexOutputPin == kAudioOutput) {
    answer->IndexInputPin = LoadShared(device->m_nAnalogCrossbarAudioInputProperty);
    answer->IndexOutputPin = LoadShared(device->m_nAnalogCrossbarAudioOutputProperty);
    answer->CanRoute = 1;
  } else {
    answer->CanRoute = 0;
  }
  Irp->IoStatus.Information = sizeof *answer;
  return STATUS_SUCCESS;
}

// Audio inputs are numbered after the video inputs of the large layout: 7 is the first audio
// line, anything above it the second.
ULONG AudioInputOf(ULONG Input) {
  // Examples: 7 gives 0, 8 (or anything higher) gives 1. Indexes below 7 pass through, so the
  // three-input layout's audio line is stored as 2.
  if (Input == 7) return 0;
  if (Input > 7) return 1;
  return Input;
}

// The route comes from the request; the answer (with CanRoute) goes back in the data buffer.
NTSTATUS SetRoute(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  CDevice* device = DeviceOfIrp(Irp);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  EchoRequest<KSPROPERTY_CROSSBAR_ROUTE_S>(Request, Data);
  auto* route = static_cast<KSPROPERTY_CROSSBAR_ROUTE_S*>(Data);
  // Success depends only on the output index. The input index is stored as sent for video, and the
  // output word always holds the fixed output index.
  if (route->IndexOutputPin == kVideoOutput) {
    StoreShared(device->m_nAnalogCrossbarVideoOutputProperty, kVideoOutput);
    StoreShared(device->m_nAnalogCrossbarVideoInputProperty, route->IndexInputPin);
    route->CanRoute = 1;
  } else if (route->IndexOutputPin == kAudioOutput) {
    StoreShared(device->m_nAnalogCrossbarAudioOutputProperty, kAudioOutput);
    // In the nine-input layout, input 8 is stored as 1 and input 7 as 0.
    StoreShared(device->m_nAnalogCrossbarAudioInputProperty, AudioInputOf(route->IndexInputPin));
    route->CanRoute = 1;
  } else {
    // An unknown output stores nothing and reports CanRoute 0, yet the request still succeeds.
    route->CanRoute = 0;
  }
  Irp->IoStatus.Information = sizeof *route;
  return STATUS_SUCCESS;
}

// Each item needs the full request structure as both property and data size. Only ROUTE has a set
// handler, so routes are changed through SetRoute alone.
DEFINE_KSPROPERTY_TABLE(kCrossbarItems){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_CROSSBAR_CAPS, GetCaps, sizeof(KSPROPERTY_CROSSBAR_CAPS_S),
                           sizeof(KSPROPERTY_CROSSBAR_CAPS_S), nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_CROSSBAR_PININFO, GetPinInfo, sizeof(KSPROPERTY_CROSSBAR_PININFO_S),
                           sizeof(KSPROPERTY_CROSSBAR_PININFO_S), nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_CROSSBAR_CAN_ROUTE, GetCanRoute, sizeof(KSPROPERTY_CROSSBAR_ROUTE_S),
                           sizeof(KSPROPERTY_CROSSBAR_ROUTE_S), nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_CROSSBAR_ROUTE, GetRoute, sizeof(KSPROPERTY_CROSSBAR_ROUTE_S),
                           sizeof(KSPROPERTY_CROSSBAR_ROUTE_S), SetRoute, nullptr, 0, nullptr, nullptr, 0),
};

}  // namespace

const KSPROPERTY_SET g_CrossbarPropertySet =
    DEFINE_KSPROPERTY_SET(&PROPSETID_VIDCAP_CROSSBAR, SIZEOF_ARRAY(kCrossbarItems), kCrossbarItems, 0, nullptr);
