// Vocabulary shared by the image and signal primitives: image sizes, rectangles and status codes.
#pragma once

#include "platform/kernel/wdm.h"

// One 64-bit size word: width in the low 32 bits, height in the high 32 bits, both signed.
struct IMAGE_SIZE {
  LONG Width;
  LONG Height;
};
static_assert(sizeof(IMAGE_SIZE) == 8);

struct IMAGE_RECT {
  LONG X;
  LONG Y;
  LONG Width;
  LONG Height;
};
static_assert(sizeof(IMAGE_RECT) == 16);

// 0 success, negative error, positive warning.
using PRIMITIVE_STATUS = LONG;

constexpr PRIMITIVE_STATUS PRIMITIVE_SUCCESS = 0;
// The source rectangle starts outside the source image; nothing was done.
constexpr PRIMITIVE_STATUS PRIMITIVE_WARNING_RECT_OUTSIDE_SOURCE = 29;
// A width or height is zero, negative or below the operation's minimum.
constexpr PRIMITIVE_STATUS PRIMITIVE_ERROR_SIZE = -6;
constexpr PRIMITIVE_STATUS PRIMITIVE_ERROR_NULL_POINTER = -8;
// A temporary table could not be allocated; nothing was written.
constexpr PRIMITIVE_STATUS PRIMITIVE_ERROR_NO_MEMORY = -9;
// A step is zero or negative where the operation needs a positive one.
constexpr PRIMITIVE_STATUS PRIMITIVE_ERROR_STEP = -14;
constexpr PRIMITIVE_STATUS PRIMITIVE_ERROR_INTERPOLATION = -22;
// A scale factor is zero or negative.
constexpr PRIMITIVE_STATUS PRIMITIVE_ERROR_FACTOR = -23;
// The scaled destination would be smaller than half a pixel.
constexpr PRIMITIVE_STATUS PRIMITIVE_ERROR_EMPTY_DESTINATION = -201;
