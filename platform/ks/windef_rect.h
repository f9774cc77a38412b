// RECT and SIZE as Windows defines them; the one definition that video formats and any other
// Windows-shaped layer of the project share.
#pragma once

#include "platform/kernel/nt_types.h"

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
static_assert(sizeof(RECT) == 16 && sizeof(SIZE) == 8);
