// Board models of the card family that the page treats differently, by product code (property 0:
// subsystem id << 16 | sub-vendor high byte << 8 | sub-vendor low byte).
#pragma once

#include <windows.h>

enum ProductCodeSet {
  PRODUCT_UI_MODE,            // the UI mode (property 18) applies
  PRODUCT_NO_ENCODER_TAB,     // "ENCODER PROPERTY" hidden
  PRODUCT_ENCODER_TAB,        // ... and shown again
  PRODUCT_EXTENDED_COUNTERS,  // three more preview counters in the stream row
  PRODUCT_FIRMWARE_VERSION,   // the version row shows the firmware version
  PRODUCT_EXTENDED_INPUT,     // the device page's "VIDEO INPUT EXTEND" choices apply
};

BOOL IsProductInSet(ProductCodeSet nSet, DWORD dwProductCode);
