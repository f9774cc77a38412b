/*
 * Fills the variable bytes of one fixed GUID with instance bytes, class and kind; Bcd packs the
 * tens and units digits into two nibbles.
 */
#include "driver/ks/reference_guid.h"

namespace {

constexpr UCHAR Bcd(ULONG value) { return static_cast<UCHAR>(((value / 10) % 10) << 4 | (value % 10)); }

GUID FamilyGuid(UCHAR hh, UCHAR nn, GuidClass guidClass, UCHAR kind) {
  GUID guid{0x6F814BE9, 0x9AF6, 0x43CF, {0x92, 0x49, 0xC0, hh, nn, static_cast<UCHAR>(guidClass), kind, 0x1D}};
  return guid;
}

}  // namespace

GUID FamilyTemplateGuid(GuidClass guidClass, UCHAR kind) { return FamilyGuid(0x34, 0x5A, guidClass, kind); }

GUID FamilyInstanceGuid(ULONG instance, GuidClass guidClass, UCHAR kind) {
  // Instance 128 gives HH 0x35 and NN Bcd(28) = 0x28.
  return FamilyGuid(static_cast<UCHAR>(0x34 + instance / 100), Bcd(instance % 100), guidClass, kind);
}

GUID FilterReferenceGuid(ULONG globalIndex, UCHAR kind) {
  return FamilyInstanceGuid(globalIndex % 128 + 1, GuidClass::kFilter, kind);
}
