#pragma once

// Offsets in BAR 0 of the registers the card model gives a behaviour, and the bit fields the
// engines decode. Everything else in the register space reads back what was written last.

#include <cstdint>

namespace sim::tw5864::reg {

inline constexpr std::uint32_t kBarSize = 0x100000;

// Encoder block.
inline constexpr std::uint32_t kEncoderBlockControl = 0x0004;
inline constexpr std::uint32_t kEncoderStart = 0x000C;       // 0x8000 starts the H.264 engine
inline constexpr std::uint32_t kEncoderConsumed = 0x0010;    // 2 bits per input 0-7
inline constexpr std::uint32_t kEncoderRunning = 0x0028;     // input engine on while non-zero
inline constexpr std::uint32_t kEncoderInput = 0x002C;       // low 3 bits: input to encode
inline constexpr std::uint32_t kDdrPage = 0x0030;            // DDR window page and views
inline constexpr std::uint32_t kEncoderNextWrite = 0x0038;   // 2 bits per input 0-7
inline constexpr std::uint32_t kEncoderNextWriteHigh = 0x003C;  // inputs 8-15
inline constexpr std::uint32_t kEncoderConsumedHigh = 0x004C;   // inputs 8-15
inline constexpr std::uint32_t kEncoderMode = 0x020C;        // bit 7: inter (P) picture
inline constexpr std::uint32_t kEncoderReference = 0x0210;   // reconstruction / reference buffers
inline constexpr std::uint32_t kEncoderMacroblocks = 0x0218; // (width << 8) | height, in macroblocks
inline constexpr std::uint32_t kEncoderFrame = 0x021C;       // bits 12-13: ring slot to encode
inline constexpr std::uint32_t kOsdArea = 0x0220;            // OSD descriptor area, DDR byte >> 12
inline constexpr std::uint32_t kQuantPortFirst = 0x0800;
inline constexpr std::uint32_t kQuantPortLast = 0x097C;
inline constexpr std::uint32_t kEncoderQpOffset = 0x1000;    // QP | (header bit offset | 0x80) << 8
inline constexpr std::uint32_t kEncoderLength = 0x1004;      // output length in bits

// Audio block.
inline constexpr std::uint32_t kAudioControl0 = 0x4000;
inline constexpr std::uint32_t kAudioControl1 = 0x4004;
inline constexpr std::uint32_t kAudioControl2 = 0x4008;
inline constexpr std::uint32_t kAudioEnable = 0x400C;
inline constexpr std::uint32_t kAudioSequence = 0x404C;      // bit 17 pulse restarts the blocks
inline constexpr std::uint32_t kAudioRestartBit = 1u << 17;

// Clock and reset, interrupt routing.
inline constexpr std::uint32_t kSerialEnableB = 0x800C;
inline constexpr std::uint32_t kCompletionAck = 0x8814;

// Encoder input engine.
inline constexpr std::uint32_t kInputEngineEnable = 0x9000;
inline constexpr std::uint32_t kInputEngineHalfWidth = 0x9008;
inline constexpr std::uint32_t kInputEngineHold = 0x9010;
inline constexpr std::uint32_t kInputEngineStandard = 0x9014;
inline constexpr std::uint32_t kInputEngineMaskFirst = 0x9100;   // 0x9100 + 8s low, 0x9104 + 8s high
inline constexpr std::uint32_t kInputEngineSlotInputs = 0x9200; // 0x9200 + 4v

inline constexpr std::uint32_t kGpio = 0x9800;
inline constexpr std::uint32_t kDdrControlA = 0xA01C;
inline constexpr std::uint32_t kChipRevision = 0xB004;
inline constexpr std::uint32_t kIndirectControl = 0xB800;
inline constexpr std::uint32_t kIndirectData = 0xB804;

// Preview engine.
inline constexpr std::uint32_t kPreviewStatus = 0xC000;
inline constexpr std::uint32_t kPreviewEnable = 0xC004;
inline constexpr std::uint32_t kPreviewHalfWidth = 0xC008;
inline constexpr std::uint32_t kPreviewHold = 0xC010;
inline constexpr std::uint32_t kPreviewStandard = 0xC014;
inline constexpr std::uint32_t kPreviewStandardB = 0xC018;
inline constexpr std::uint32_t kPreviewScaleLow = 0xC020;   // 2 bits per input 0-7
inline constexpr std::uint32_t kPreviewScaleHigh = 0xC024;  // 2 bits per input 8-15
inline constexpr std::uint32_t kPreviewOverflowAck = 0xC02C;
inline constexpr std::uint32_t kPreviewMaskFirst = 0xC100;   // 0xC100 + 8s low, 0xC104 + 8s high
inline constexpr std::uint32_t kPreviewSlotInputs = 0xC200;  // 0xC200 + 4v

// Interrupts and DMA.
inline constexpr std::uint32_t kInterruptStatus = 0x18000;
inline constexpr std::uint32_t kInterruptEnable = 0x18004;
inline constexpr std::uint32_t kCompletion = 0x18008;
inline constexpr std::uint32_t kBufferBits = 0x18010;
inline constexpr std::uint32_t kSerialCommand = 0x18014;
inline constexpr std::uint32_t kPreviewDmaEnable = 0x18040;
inline constexpr std::uint32_t kPreviewSize = 0x18044;
inline constexpr std::uint32_t kSerialEnableA = 0x18048;
inline constexpr std::uint32_t kCommonBufferBase = 0x18080;
inline constexpr std::uint32_t kAudioBlockA = 0x180A0;     // + 8k
inline constexpr std::uint32_t kAudioBlockB = 0x180A4;     // + 8k
inline constexpr std::uint32_t kPreviewBufferFirst = 0x18100;   // + 8k
inline constexpr std::uint32_t kPreviewBufferSecond = 0x18104;  // + 8k

// DDR window and the views that replace parts of it.
inline constexpr std::uint32_t kDdrWindow = 0x80000;
inline constexpr std::uint32_t kDdrWindowSize = 0x80000;
inline constexpr std::uint32_t kTableSelect = 0x80044;         // table-load view
inline constexpr std::uint32_t kTableLoadFirst = 0x82000;      // table-load view
inline constexpr std::uint32_t kTableLoadLast = 0x83FFC;
inline constexpr std::uint32_t kMemoryWriteControl = 0x80000;  // memory-write view
inline constexpr std::uint32_t kMemoryWriteAddress = 0x80004;
inline constexpr std::uint32_t kMemoryWriteExtra = 0x80008;
inline constexpr std::uint32_t kMemoryWriteDataFirst = 0x84000;
inline constexpr std::uint32_t kMemoryWriteDataLast = 0x8401C;

// Interrupt status classes.
inline constexpr std::uint32_t kStatusEncoder = 0x02;
inline constexpr std::uint32_t kStatusPreview = 0x10;
inline constexpr std::uint32_t kStatusOverflow = 0x20;
inline constexpr std::uint32_t kStatusTick = 0x40;
inline constexpr std::uint32_t kStatusAudio = 0x100;

// Indirect registers with a behaviour.
inline constexpr std::uint16_t kIndirectSignalLoss = 0x0E20;
// Audio front-end gain of inputs 0-3, a nibble each: 0x0180 holds inputs 0 (bits 0-3) and 1
// (bits 4-7), 0x0184 inputs 2 and 3. A nibble g scales the samples by g / 3, saturating: 3, the
// reset value and the one the driver's initialisation writes, passes them unchanged; 0 mutes.
inline constexpr std::uint16_t kIndirectAudioGainLow = 0x0180;
inline constexpr std::uint16_t kIndirectAudioGainHigh = 0x0184;
inline constexpr std::uint8_t kAudioGainReset = 0x33;
inline constexpr int kAudioGainUnity = 3;
inline constexpr std::uint16_t kIndirectMotionSelect = 0x0E08;
inline constexpr std::uint16_t kIndirectMotionFirst = 0x0E80;  // 24 bytes, step 4
inline constexpr int kMotionStatusBytes = 24;

}  // namespace sim::tw5864::reg
