// On-screen display text and picture regions, the channel parameter pairs and status words. Text
// arrives in four 16-byte pieces into the channel's current region; the last piece (or any
// parameter word) marks the region changed for the renderer.
#include <cstring>

#include "driver/ks/custom/custom_handler_table.h"

namespace {

using custom_property::kTextPieceBytes;

constexpr ULONG kRegionUpdate = 1;
constexpr ULONG kRecordChanged = 1;
// Bit 31 of a parameter pair's word 0. It is set on every store and cleared on every get, so the
// caller reads back word 0 without it.
constexpr ULONG kPairMark = 0x80000000;

// Text and region parameters are bounded by kOsdInputs, while region selection, picture regions,
// pairs and status words are bounded by kCustomChannels. A channel outside the bound is ignored
// and still succeeds.
bool HasOsd(const CustomRequest& r) { return r.Channel < static_cast<ULONG>(kOsdInputs); }

// Only the low 4 bits count, so the region is 0..15. For example, a stored 0x13 gives region 3.
ULONG CurrentRegion(const CustomRequest& r) { return ReadSetting(r.Device->m_Custom.OsdCurrentRegion[r.Channel]) & 0xF; }

void MarkRegionChanged(const CustomRequest& r, ULONG region) {
  // The flag is written with release after the region's text or parameters are stored, so it is
  // the last write a reader of the region can observe.
  WriteULongRelease(&r.Device->m_nOsdUpdate[r.Channel][region], kRegionUpdate);
}

NTSTATUS SelectRegion(const CustomRequest& r) {
  // A selection for a channel out of range changes nothing and still reports success.
  if (r.Channel < static_cast<ULONG>(kCustomChannels)) StoreSetting(r.Device->m_Custom.OsdCurrentRegion[r.Channel], r.Word() & 0xF);
  return STATUS_SUCCESS;
}

// Exactly the piece's 16 bytes at 16 k; the text's last byte stays NUL.
template <ULONG Piece>
NTSTATUS SetTextPiece(const CustomRequest& r) {
  static_assert(Piece < custom_property::kTextPieces);
  if (!HasOsd(r)) return STATUS_SUCCESS;
  const ULONG region = CurrentRegion(r);
  CHAR* text = r.Device->m_szOsdText[r.Channel][region];
  // Piece k fills bytes 16k..16k+15. For example, piece 2 (id 923) writes bytes 32..47 of the
  // current region's line.
  std::memcpy(text + kTextPieceBytes * Piece, r.Value, kTextPieceBytes);
  // Whatever the pieces carry, the line stays NUL-terminated at kOsdLineBytes - 1.
  text[kOsdLineBytes - 1] = 0;
  // Only the last piece (id 924) flags the region, so pieces 0-2 change the text silently. A
  // caller must send id 924 last.
  if (Piece == custom_property::kTextPieces - 1) MarkRegionChanged(r, region);
  return STATUS_SUCCESS;
}

// Parameter k of the current region (storage order: ids 929, 917, 915, 916).
template <ULONG Param>
NTSTATUS SetRegionParam(const CustomRequest& r) {
  if (!HasOsd(r)) return STATUS_SUCCESS;
  const ULONG region = CurrentRegion(r);
  // Param is the storage position, not the id order. Every parameter store flags the region at
  // once.
  StoreSetting(r.Device->m_Custom.OsdRegionParams[r.Channel][region][Param], r.Word());
  MarkRegionChanged(r, region);
  return STATUS_SUCCESS;
}

NTSTATUS GetOsdFunction(const CustomRequest& r) {
  // Only the bits in kReadMask are returned.
  r.PutWord(ReadSetting(r.Device->m_nCustomOsdTextEnableProperty) & kReadMask);
  return STATUS_SUCCESS;
}

NTSTATUS SetOsdFunction(const CustomRequest& r) {
  StoreSetting(r.Device->m_nCustomOsdTextEnableProperty, r.Word());
  // The word is stored for every channel, but a region is flagged only when the channel has an
  // OSD.
  if (HasOsd(r)) MarkRegionChanged(r, CurrentRegion(r));
  return STATUS_SUCCESS;
}

// Picture regions: word 0 bits 0-1 name the region.
NTSTATUS GetPictureRegion(const CustomRequest& r) {
  if (r.Channel >= static_cast<ULONG>(kCustomChannels)) return STATUS_SUCCESS;
  // Word 0 chooses the region and is then overwritten. For example, word 0 = 6 selects region 2,
  // and the four stored words replace the buffer.
  const ULONG region = r.Word() & 3;
  const ULONG* record = r.Device->m_Custom.OsdPictureRecords[r.Channel][region];
  for (ULONG i = 0; i < 4; ++i) r.PutWord(ReadSetting(record[i]), i);
  return STATUS_SUCCESS;
}

NTSTATUS SetPictureRegion(const CustomRequest& r) {
  if (r.Channel >= static_cast<ULONG>(kCustomChannels)) return STATUS_SUCCESS;
  CustomPropertyState& state = r.Device->m_Custom;
  const ULONG region = r.Word() & 3;
  // All four words are stored, including word 0 with its region bits. The region then becomes
  // current, so the name pieces of ids 971-974 land in it. The change flag is written last.
  for (ULONG i = 0; i < 4; ++i) StoreSetting(state.OsdPictureRecords[r.Channel][region][i], r.Word(i));
  StoreSetting(state.OsdCurrentPicture[r.Channel], region);
  WriteULongRelease(&state.OsdPictureChanged[r.Channel][region], kRecordChanged);
  return STATUS_SUCCESS;
}

template <ULONG Piece>
NTSTATUS SetPictureName(const CustomRequest& r) {
  if (r.Channel >= static_cast<ULONG>(kCustomChannels)) return STATUS_SUCCESS;
  CustomPropertyState& state = r.Device->m_Custom;
  // Name pieces go to the region chosen by the latest id 970 set, so that set must come first.
  const ULONG region = ReadSetting(state.OsdCurrentPicture[r.Channel]) & 3;
  CHAR* name = state.OsdPictureNames[r.Channel][region];
  std::memcpy(name + kTextPieceBytes * Piece, r.Value, kTextPieceBytes);
  name[kOsdPictureNameBytes - 1] = 0;
  // Only the last name piece (id 974) flags the picture record.
  if (Piece == custom_property::kTextPieces - 1) WriteULongRelease(&state.OsdPictureChanged[r.Channel][region], kRecordChanged);
  return STATUS_SUCCESS;
}

// Parameter pairs: word 0 bit 0 selects the record.
NTSTATUS GetParameterPair(const CustomRequest& r) {
  if (r.Channel >= static_cast<ULONG>(kCustomChannels)) return STATUS_SUCCESS;
  // Bit 0 of word 0 picks record 0 or 1.
  const ULONG* record = r.Device->m_Custom.ParameterPairs[r.Channel][r.Word() & 1];
  r.PutWord(ReadSetting(record[0]) & ~kPairMark, 0);
  for (ULONG i = 1; i < 4; ++i) r.PutWord(ReadSetting(record[i]), i);
  return STATUS_SUCCESS;
}

NTSTATUS SetParameterPair(const CustomRequest& r) {
  if (r.Channel >= static_cast<ULONG>(kCustomChannels)) return STATUS_SUCCESS;
  CustomPropertyState& state = r.Device->m_Custom;
  const ULONG select = r.Word() & 1;
  ULONG* record = state.ParameterPairs[r.Channel][select];
  // Words 1-3 are stored first, then word 0 with its mark, and then the change flag, so the flag
  // follows every word of the record.
  for (ULONG i = 1; i < 4; ++i) StoreSetting(record[i], r.Word(i));
  StoreSetting(record[0], r.Word(0) | kPairMark);
  WriteULongRelease(&state.ParameterPairChanged[r.Channel][select], kRecordChanged);
  return STATUS_SUCCESS;
}

template <ULONG Word>
NTSTATUS GetStatusWord(const CustomRequest& r) {
  // For a channel out of range, the buffer goes back as sent.
  if (r.Channel < static_cast<ULONG>(kCustomChannels)) r.PutWord(ReadSetting(r.Device->m_Custom.StatusWords[r.Channel][Word]));
  return STATUS_SUCCESS;
}

// Every entry has home kNone. A null get (a set-only id) therefore returns the buffer as sent.
constexpr CustomHandlerEntry kEntries[] = {
    CP_HANDLERS(890, GetParameterPair, SetParameterPair),
    CP_HANDLERS(900, GetStatusWord<0>, nullptr),
    CP_HANDLERS(901, GetStatusWord<1>, nullptr),
    CP_HANDLERS(902, GetStatusWord<2>, nullptr),
    CP_HANDLERS(903, GetStatusWord<3>, nullptr),
    CP_HANDLERS(904, GetStatusWord<4>, nullptr),
    CP_HANDLERS(905, GetStatusWord<5>, nullptr),
    CP_HANDLERS(906, GetStatusWord<6>, nullptr),
    CP_HANDLERS(907, GetStatusWord<7>, nullptr),
    CP_HANDLERS(914, GetOsdFunction, SetOsdFunction),
    CP_HANDLERS(915, nullptr, SetRegionParam<2>),
    CP_HANDLERS(916, nullptr, SetRegionParam<3>),
    CP_HANDLERS(917, nullptr, SetRegionParam<1>),
    CP_HANDLERS(920, nullptr, SelectRegion),
    CP_HANDLERS(921, nullptr, SetTextPiece<0>),
    CP_HANDLERS(922, nullptr, SetTextPiece<1>),
    CP_HANDLERS(923, nullptr, SetTextPiece<2>),
    CP_HANDLERS(924, nullptr, SetTextPiece<3>),
    CP_HANDLERS(929, nullptr, SetRegionParam<0>),
    CP_HANDLERS(970, GetPictureRegion, SetPictureRegion),
    CP_HANDLERS(971, nullptr, SetPictureName<0>),
    CP_HANDLERS(972, nullptr, SetPictureName<1>),
    CP_HANDLERS(973, nullptr, SetPictureName<2>),
    CP_HANDLERS(974, nullptr, SetPictureName<3>),
};

// Motion sensitivity of the filter's input, applied by the service thread.
constexpr USHORT kFlagged = kFlagOnSet | kMaskOnGet;
// kFlagged ORs 0x08000000 on set and ANDs 0x77FFFFFF on get. For example, setting 5 stores
// 0x08000005 and a get returns 5, so bits 27 and 31 never reach the caller.
constexpr CustomHandlerEntry kMotionEntries[] = {
    CP_ARRAY(910, m_nCustomMotionTemporalSensitivityProperty, WordShape::kChannel, kSettingChannels, kFlagged),
    CP_ARRAY(911, m_nCustomMotionSpatialSensitivityProperty, WordShape::kChannel, kSettingChannels, kFlagged),
    CP_ARRAY(912, m_nCustomMotionLevelSensitivityProperty, WordShape::kChannel, kSettingChannels, kFlagged),
    CP_ARRAY(913, m_nCustomMotionSpeedProperty, WordShape::kChannel, kSettingChannels, kFlagged),
};

}  // namespace

const CustomHandlerGroup g_OsdHandlers = GroupOf(kEntries);
// The motion ids come from this file but form their own group.
const CustomHandlerGroup g_MotionHandlers = GroupOf(kMotionEntries);
