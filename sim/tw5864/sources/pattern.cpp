/*
 * Renders one input's test picture into caller-owned I420 planes. The request and the plane
 * strides are checked first. Then the four background row kinds are built once per call into
 * arrays of the maximum width and copied into every row of their zone. Finally the moving box and
 * the burned code are drawn over them. The width check must come before the build, since the rows
 * hold at most kPatternMaxWidth samples; the vector overload allocates a packed buffer and renders
 * into it.
 */
#include "sim/tw5864/sources/pattern.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "sim/tw5864/sources/burned_code.h"
#include "sim/tw5864/sources/motion.h"

namespace sim::tw5864 {
namespace {

struct Colour {
  std::uint8_t y, cb, cr;
};

// 75 % bars, BT.601 studio range: white, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<Colour, 8> kBars{{{180, 128, 128},
                                       {162, 44, 142},
                                       {131, 156, 44},
                                       {112, 72, 58},
                                       {84, 184, 198},
                                       {65, 100, 212},
                                       {35, 212, 114},
                                       {16, 128, 128}}};

constexpr Colour kGrey{128, 128, 128};
constexpr Colour kRim{16, 128, 128};
constexpr Colour kOrange{152, 50, 188};

// 40 x cos(input x 22.5 degrees), rounded: the ramp's hue goes once round the colour circle
// over the sixteen inputs.
constexpr std::array<int, 16> kTintCos{40,  37,  28,  15,  0, -15, -28, -37,
                                       -40, -37, -28, -15, 0, 15,  28,  37};

// The enumerators index the rows of BackgroundRows, and kRowKindCount is their number.
enum RowKind { kBarsRow, kRampRow, kGreyRow, kWedgeRow, kRowKindCount };

struct Zones {
  int barsEnd, rampEnd, wedgeStart;
};

// Zone boundaries in luma rows; a height of 480 gives 240, 336 and 451.
Zones ZonesOf(int height) { return {height * 50 / 100, height * 70 / 100, height * 94 / 100}; }

RowKind KindOfLumaRow(const Zones& zones, int y) {
  if (y < zones.barsEnd) return kBarsRow;
  if (y < zones.rampEnd) return kRampRow;
  if (y < zones.wedgeStart) return kGreyRow;
  return kWedgeRow;
}

// Every background row is one of four kinds, each a function of x only; the picture is these
// rows copied into place, then the box and the code drawn over them.
struct BackgroundRows {
  std::array<std::array<std::uint8_t, kPatternMaxWidth>, kRowKindCount> y;
  std::array<std::array<std::uint8_t, kPatternMaxWidth / 2>, kRowKindCount> cb;
  std::array<std::array<std::uint8_t, kPatternMaxWidth / 2>, kRowKindCount> cr;
};

Colour BarColour(int input, int x, int width) {
  // x < width keeps the bar index in 0 .. 7. For input 9, bar 2 rotates to 3 and is then mirrored
  // to 7 - 3 = 4, magenta.
  const int bar = x * 8 / width;
  const int rotated = (bar + input) % 8;
  return kBars[input < 8 ? rotated : 7 - rotated];
}

Colour RampColour(int input, int x, int width) {
  // Runs from 16 at x = 0 to 235 at x = width - 1, rounding to nearest; the minimum width of 16
  // keeps the divisor positive. At width 704, x = 703 gives (153957 + 351) / 703 = 219, so the
  // level is 235.
  const int level = 16 + (219 * x + (width - 1) / 2) / (width - 1);
  // Adding 12 steps turns the table by 270 degrees, so Cr gets 40 x sin while Cb gets 40 x cos;
  // input 4 gives Cb 128 and Cr 168.
  return {static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(128 + kTintCos[input]),
          static_cast<std::uint8_t>(128 + kTintCos[(input + 12) % 16])};
}

Colour WedgeColour(int x, int width) {
  // Luma of steps 0 .. 7 runs from 16 to 235; step 1 gives 16 + 31 = 47.
  const int step = x * 8 / width;
  return {static_cast<std::uint8_t>(16 + 219 * step / 7), 128, 128};
}

Colour ColourOf(RowKind kind, int input, int x, int width) {
  switch (kind) {
    case kBarsRow: return BarColour(input, x, width);
    case kRampRow: return RampColour(input, x, width);
    case kWedgeRow: return WedgeColour(x, width);
    default: return kGrey;
  }
}

// Chroma takes the colour at the left pixel of each pair, so bar edges stay sharp.
void BuildBackgroundRows(const PatternRequest& request, BackgroundRows& rows) {
  for (int kind = 0; kind < kRowKindCount; ++kind) {
    for (int x = 0; x < request.width; ++x) {
      const Colour colour = ColourOf(static_cast<RowKind>(kind), request.input, x, request.width);
      rows.y[kind][x] = colour.y;
      if (x % 2 == 0) {
        rows.cb[kind][x / 2] = colour.cb;
        rows.cr[kind][x / 2] = colour.cr;
      }
    }
  }
}

std::uint8_t* RowOf(const PlaneView& plane, int y) {
  return plane.data + static_cast<std::ptrdiff_t>(y) * plane.stride;
}

void CopyBackground(const PatternRequest& request, const BackgroundRows& rows,
                    const I420Planes& destination) {
  const Zones zones = ZonesOf(request.height);
  for (int y = 0; y < request.height; ++y) {
    // Only width bytes per row are written; the padding between width and stride is left as it
    // was.
    std::memcpy(RowOf(destination.y, y), rows.y[KindOfLumaRow(zones, y)].data(), request.width);
  }
  const int chromaWidth = request.width / 2;
  for (int y = 0; y < request.height / 2; ++y) {
    // Chroma row y covers luma rows 2y and 2y + 1 and takes the kind of 2y. At height 480 the
    // wedge starts at odd row 451, so chroma row 225 stays grey, the same neutral chroma as the
    // wedge.
    const RowKind kind = KindOfLumaRow(zones, 2 * y);
    std::memcpy(RowOf(destination.cb, y), rows.cb[kind].data(), chromaWidth);
    std::memcpy(RowOf(destination.cr, y), rows.cr[kind].data(), chromaWidth);
  }
}

void FillPlaneRect(const PlaneView& plane, const PixelRect& area, std::uint8_t level) {
  for (int y = area.y; y < area.y + area.height; ++y) {
    std::memset(RowOf(plane, y) + area.x, level, static_cast<std::size_t>(area.width));
  }
}

PixelRect ClipTo(const PixelRect& area, int width, int height) {
  // Both edges are clamped before the size is taken, so a rectangle wholly outside the picture
  // becomes empty rather than negative.
  const int x0 = std::clamp(area.x, 0, width);
  const int y0 = std::clamp(area.y, 0, height);
  const int x1 = std::clamp(area.x + area.width, 0, width);
  const int y1 = std::clamp(area.y + area.height, 0, height);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// The chroma samples that touch a luma area.
PixelRect ChromaCover(const PixelRect& luma) {
  const int x0 = luma.x / 2;
  const int y0 = luma.y / 2;
  // End edges round up so that a partly covered pair is included: luma 3 .. 6 maps to chroma 1 ..
  // 3.
  const int x1 = (luma.x + luma.width + 1) / 2;
  const int y1 = (luma.y + luma.height + 1) / 2;
  return {x0, y0, x1 - x0, y1 - y0};
}

void DrawMovingBox(const PatternRequest& request, std::uint32_t frame,
                   const I420Planes& destination) {
  const PixelRect box =
      ClipTo(MotionRegion(request.input, frame, request.standard, request.width, request.height),
             request.width, request.height);
  if (box.Empty()) return;
  // Rim thickness scales with the picture: 4 x 4 pixels at 704 x 480, and never below 1.
  const int rimX = std::max(1, request.width / 176);
  const int rimY = std::max(1, request.height / 120);
  const PixelRect inner{box.x + rimX, box.y + rimY, box.width - 2 * rimX, box.height - 2 * rimY};
  // The whole box takes rim luma first and the inner part is painted over it, leaving the rim.
  // Only the rim's luma is written, so its chroma stays the background's except where the
  // rounded-up orange chroma reaches.
  FillPlaneRect(destination.y, box, kRim.y);
  // A box no wider or taller than two rims, such as one clipped at an edge, is all rim.
  if (inner.Empty()) return;
  FillPlaneRect(destination.y, inner, kOrange.y);
  const PixelRect chroma = ClipTo(ChromaCover(inner), request.width / 2, request.height / 2);
  FillPlaneRect(destination.cb, chroma, kOrange.cb);
  FillPlaneRect(destination.cr, chroma, kOrange.cr);
}

bool PlaneFits(const PlaneView& plane, int width) {
  // Checks the pointer, and the stride against the plane's width in samples.
  return plane.data != nullptr && plane.stride >= width;
}

}  // namespace

std::string_view Describe(PatternStatus status) {
  switch (status) {
    case PatternStatus::kOk: return "ok";
    case PatternStatus::kInputOutOfRange: return "input is outside 0..15";
    case PatternStatus::kSizeNotEven: return "width and height must be even";
    case PatternStatus::kSizeOutOfRange: return "size is outside 16x16..720x576";
    case PatternStatus::kBadDestination: return "a plane is null or its stride is too narrow";
  }
  return "unknown pattern status";
}

PatternStatus CheckPatternRequest(const PatternRequest& request) {
  // The checks run in this order, so an odd size that is also out of range reports
  // kSizeOutOfRange.
  if (!IsSourceInput(request.input)) return PatternStatus::kInputOutOfRange;
  if (request.width < kPatternMinWidth || request.width > kPatternMaxWidth ||
      request.height < kPatternMinHeight || request.height > kPatternMaxHeight) {
    return PatternStatus::kSizeOutOfRange;
  }
  if (request.width % 2 != 0 || request.height % 2 != 0) return PatternStatus::kSizeNotEven;
  return PatternStatus::kOk;
}

PatternStatus RenderTestPattern(const PatternRequest& request, std::uint32_t frame,
                                const I420Planes& destination) {
  if (const PatternStatus status = CheckPatternRequest(request); status != PatternStatus::kOk) {
    return status;
  }
  if (!PlaneFits(destination.y, request.width) || !PlaneFits(destination.cb, request.width / 2) ||
      !PlaneFits(destination.cr, request.width / 2)) {
    return PatternStatus::kBadDestination;
  }
  BackgroundRows rows;
  BuildBackgroundRows(request, rows);
  CopyBackground(request, rows, destination);
  // The code is drawn after the box, so it overwrites the box wherever the two meet.
  DrawMovingBox(request, frame, destination);
  DrawBurnedCode(BurnedCodeFor(request.input, frame), destination.y.data, destination.y.stride,
                 request.width, request.height);
  return PatternStatus::kOk;
}

std::vector<std::uint8_t> RenderTestPattern(const PatternRequest& request, std::uint32_t frame) {
  // Checked before allocating, so an invalid request allocates nothing.
  if (CheckPatternRequest(request) != PatternStatus::kOk) return {};
  std::vector<std::uint8_t> picture(I420FrameSize(request.width, request.height));
  // The status is not kept: the request has passed its check, and packed planes have strides of
  // exactly width and width / 2, which PlaneFits accepts.
  RenderTestPattern(request, frame,
                    PackedI420Planes(picture.data(), request.width, request.height));
  return picture;
}

}  // namespace sim::tw5864
