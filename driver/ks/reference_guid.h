// The driver's GUID family {6F814BE9-9AF6-43CF-9249-C0HHNNCCKK1D}: a BCD instance number, a class
// byte and a kind byte tell filters, pins, nodes and mediums of every card apart.
#pragma once

#include "platform/ks/ks.h"

enum class GuidClass : UCHAR { kFilter = 0x00, kPinOrNode = 0x01, kMedium = 0x02 };

constexpr UCHAR kKindVideoCapture = 0x02;
constexpr UCHAR kKindAudioCapture = 0x03;
constexpr UCHAR kKindCrossbar = 0x04;
constexpr UCHAR kKindVirtualVideoCapture = 0x0A;
constexpr UCHAR kKindVirtualAudioCapture = 0x0B;
constexpr UCHAR kKindAnalogAudioInputPin = 0x02;  // with class kPinOrNode

// The template form carries 0x5A in place of the instance number.
GUID FamilyTemplateGuid(GuidClass guidClass, UCHAR kind);
// Instance n (1..128): HH = 0x34 + n / 100, NN = BCD(n mod 100).
GUID FamilyInstanceGuid(ULONG instance, GuidClass guidClass, UCHAR kind);
// The reference GUID of the filter of global index I: instance (I mod 128) + 1. A virtual filter
// takes the instance of its card's input twin, so every card's virtual filters have names of their
// own (the first card's are instances 1 to 4, as a single card always had).
GUID FilterReferenceGuid(ULONG globalIndex, UCHAR kind);
