// The encoder's registers of the TW5864 (offsets in BAR 0) beyond the shared register map.
#pragma once

#include "platform/kernel/nt_types.h"

namespace tw5864::encoder {

// Captured-frame rings of the encoder input engine: 2 bits per input.
constexpr ULONG kConsumed = 0x0010;           // slot consumed last, inputs 0-7
constexpr ULONG kConsumedHigh = 0x004C;       // inputs 8-15
constexpr ULONG kNextWrite = 0x0038;          // slot the input engine writes next, inputs 0-7
constexpr ULONG kNextWriteHigh = 0x003C;      // inputs 8-15

// Per-picture programming of the H.264 engine.
constexpr ULONG kBlockControl = 0x0004;
constexpr ULONG kStart = 0x000C;
constexpr ULONG kQp = 0x0018;
constexpr ULONG kInputSelect = 0x002C;
constexpr ULONG kPictureMode = 0x0200;
constexpr ULONG kPictureModeKeep = 0xFFFFFE0D;
constexpr ULONG kPictureControl = 0x0208;  // written 0 for every picture
constexpr ULONG kMacroblockMode = 0x020C;
constexpr ULONG kReferenceBuffers = 0x0210;
constexpr ULONG kMotionCost = 0x0214;
constexpr ULONG kMacroblocks = 0x0218;
constexpr ULONG kFrameSlot = 0x021C;
constexpr ULONG kMotionSearch = 0x0410;
constexpr ULONG kMotionSearchLambda = 0x0414;
constexpr ULONG kQpAndOffset = 0x1000;
constexpr ULONG kModeBits = 0x20000;
constexpr ULONG kStartBit = 0x8000;

// The encoder input engine.
constexpr ULONG kInputRunning = 0x0028;
constexpr ULONG kInputControl1C = 0x001C;
constexpr ULONG kInputEnable = 0x9000;
constexpr ULONG kInputEnableB = 0x9004;
constexpr ULONG kInputHalfWidth = 0x9008;
constexpr ULONG kInputControl0C = 0x900C;
constexpr ULONG kInputHold = 0x9010;
constexpr ULONG kInputStandard = 0x9014;
constexpr ULONG kInputStandardB = 0x9018;
constexpr ULONG kInputScaleLow = 0x9020;   // 2 bits per input 0-7
constexpr ULONG kInputScaleHigh = 0x9024;  // 2 bits per input 8-15
constexpr ULONG kInputMasks = 0x9100;      // + 8s low half, + 8s + 4 high half of slot s's mask
constexpr ULONG kInputSlotInputs = 0x9200; // + 4v: the inputs of slots 4v..4v+3, 4 bits each
constexpr ULONG kInputRates = 0x0D00;      // a byte per schedule register 0-1
constexpr ULONG kInputRatesHigh = 0x0D04;  // a byte per schedule register 2-3
constexpr ULONG kInputWindows = 0x0D10;    // + 16v: right, right, bottom, bottom
constexpr ULONG kInputWindowMask = 0x0D50;
constexpr ULONG kInputWindowMaskCopy = 0x0D54;

}  // namespace tw5864::encoder
