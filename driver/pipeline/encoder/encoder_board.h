// What the encoder needs to know about the board and where its state lives.
#pragma once

#include "driver/core/device.h"
#include "driver/core/stream_slot_table.h"
#include "driver/hw/board.h"
#include "driver/hw/tw5864_registers.h"

constexpr ULONG kSecondaryEncoderStreamFirst = 8;

inline EncoderWorkArea& EncoderAreaOf(CDevice* Device) { return Device->m_pChipWorkArea->Encoder; }

// Encoder stream s travels on slot 8 + s and encodes input s AND 7.
inline ULONG SlotOfEncoderStream(ULONG Stream) { return kMainH264SlotFirst + Stream; }
inline ULONG InputOfEncoderStream(ULONG Stream) { return Stream & 7; }
inline bool IsSecondaryEncoderStream(ULONG Stream) { return Stream >= kSecondaryEncoderStreamFirst; }
