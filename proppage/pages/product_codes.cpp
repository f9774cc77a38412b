#include "proppage/pages/product_codes.h"

namespace {

// A code belongs to a set when (code AND mask) equals the value of one of the set's rows. The
// family's boards differ in the sub-vendor bytes; the mask 0xFFFF0FFF spans a board's revisions
// (the high nibble of the sub-vendor high byte), 0xFFFF0FF0 also its output options.
struct ProductCodeRule {
  ProductCodeSet nSet;
  DWORD dwMask;
  DWORD dwValue;
};

constexpr DWORD kExact = 0xFFFFFFFF;
constexpr DWORD kRevisions = 0xFFFF0FFF;
constexpr DWORD kRevisionsAndOptions = 0xFFFF0FF0;

constexpr ProductCodeRule kProductCodeRules[] = {
    // Eleven boards whose page follows the UI mode.
    {PRODUCT_UI_MODE, kExact, 0x58640D97},
    {PRODUCT_UI_MODE, kExact, 0x58640E97},
    {PRODUCT_UI_MODE, kExact, 0x58640F97},
    {PRODUCT_UI_MODE, kExact, 0x58641A97},
    {PRODUCT_UI_MODE, kExact, 0x58641B97},
    {PRODUCT_UI_MODE, kExact, 0x58641C97},
    {PRODUCT_UI_MODE, kExact, 0x58641D97},
    {PRODUCT_UI_MODE, kExact, 0x58641E97},
    {PRODUCT_UI_MODE, kExact, 0x58640DB8},
    {PRODUCT_UI_MODE, kExact, 0x58640EB8},
    {PRODUCT_UI_MODE, kExact, 0x58641AB8},
    // Boards without the encoder.
    {PRODUCT_NO_ENCODER_TAB, kRevisionsAndOptions, 0x58640290},
    {PRODUCT_NO_ENCODER_TAB, kRevisionsAndOptions, 0x58640390},
    {PRODUCT_NO_ENCODER_TAB, kRevisionsAndOptions, 0x58640490},
    {PRODUCT_NO_ENCODER_TAB, kRevisionsAndOptions, 0x586402B0},
    {PRODUCT_NO_ENCODER_TAB, kRevisionsAndOptions, 0x586403B0},
    {PRODUCT_NO_ENCODER_TAB, kRevisionsAndOptions, 0x586404B0},
    {PRODUCT_NO_ENCODER_TAB, kRevisions, 0x58640D97},
    {PRODUCT_NO_ENCODER_TAB, kRevisions, 0x58640DB8},
    // Models among those that carry the encoder after all.
    {PRODUCT_ENCODER_TAB, kRevisions, 0x58640397},
    {PRODUCT_ENCODER_TAB, kRevisions, 0x586403B8},
    {PRODUCT_ENCODER_TAB, kExact, 0x58641A97},
    {PRODUCT_EXTENDED_COUNTERS, kRevisions, 0x58640397},
    {PRODUCT_EXTENDED_COUNTERS, kRevisions, 0x586403B8},
    {PRODUCT_EXTENDED_COUNTERS, kExact, 0x58641A97},
    {PRODUCT_FIRMWARE_VERSION, kExact, 0x58641A97},
    {PRODUCT_FIRMWARE_VERSION, kExact, 0x58641B97},
    {PRODUCT_EXTENDED_INPUT, kRevisions, 0x58640497},
    {PRODUCT_EXTENDED_INPUT, kRevisions, 0x586404B8},
    {PRODUCT_EXTENDED_INPUT, kRevisions, 0x58640597},
    {PRODUCT_EXTENDED_INPUT, kRevisions, 0x586405B8},
};

}  // namespace

BOOL IsProductInSet(ProductCodeSet nSet, DWORD dwProductCode) {
  for (const ProductCodeRule& rule : kProductCodeRules) {
    if (rule.nSet == nSet && (dwProductCode & rule.dwMask) == rule.dwValue) return TRUE;
  }
  return FALSE;
}
