// The TW5864 register map as the driver uses it: every register the driver touches, once, with its
// bits (offsets in BAR 0 unless marked indirect), the interrupt status and acknowledge layout, and
// the layout of the DMA buffers the chip writes. Registers the driver only loads with set-up values
// are named after their block and offset: their role is not visible from the driver's use.
#pragma once

#include "platform/kernel/wdm.h"

namespace tw5864 {

// --- Encoder block --------------------------------------------------------------------------
constexpr ULONG kEncoderControl = 0x0004;  // 0x5F before each encode; OR 1 after the table load
constexpr ULONG kEncoderAux = 0x0008;      // saved and restored around the DDR probe
constexpr ULONG kEncoderStart = 0x000C;
constexpr ULONG kEncoderStartBit = 0x8000;  // written, then 0: starts the H.264 engine
constexpr ULONG kEncoderMode = 0x0014;
constexpr ULONG kEncoderModeTableBit = 0x8;  // cleared and set again after the table load
constexpr ULONG kEncoderQp = 0x0018;
constexpr ULONG kEncoderSetUp0020 = 0x0020;
constexpr ULONG kEncoderSetUp0024 = 0x0024;
constexpr ULONG kEncoderInputSelect = 0x002C;  // low 3 bits: the input to encode
constexpr ULONG kEncoderSetUp0040 = 0x0040;
constexpr ULONG kEncoderPictureMode = 0x0200;
constexpr ULONG kEncoderPictureModeKeep = 0xFFFFFE0D;  // bits a picture start leaves alone
constexpr ULONG kEncoderSetUp0204 = 0x0204;
constexpr ULONG kEncoderPictureControl = 0x0208;  // written 0 for every picture
constexpr ULONG kEncoderMacroblockMode = 0x020C;
constexpr ULONG kEncoderReferenceBuffers = 0x0210;
constexpr ULONG kEncoderMotionCost = 0x0214;
constexpr ULONG kEncoderMacroblocks = 0x0218;  // (width << 8) | height, in macroblocks
constexpr ULONG kEncoderFrameSlot = 0x021C;    // bits 12-13: the ring slot to encode
constexpr ULONG kEncoderOsdArea = 0x0220;      // the OSD descriptor area, DDR byte address >> 12
constexpr ULONG kEncoderSetUp0228 = 0x0228;
constexpr ULONG kEncoderSetUp040C = 0x040C;
constexpr ULONG kEncoderMotionSearch = 0x0410;
constexpr ULONG kEncoderMotionSearchLambda = 0x0414;
constexpr ULONG kEncoderSetUp0604 = 0x0604;
constexpr ULONG kQuantTable = 0x0800;  // 96 ports: multipliers, then dequantisation scales
constexpr ULONG kQuantTableEntries = 96;
constexpr ULONG kQuantTableDequantBit = 0x8000;
constexpr ULONG kEncoderQpAndOffset = 0x1000;  // QP | (header bit offset | 0x80) << 8
constexpr ULONG kEncoderLength = 0x1004;       // length in bits of the last encoded picture
constexpr ULONG kEncoderTableLoad = 0x101C;    // 1 while the table at 0x2000 loads
constexpr ULONG kEncoderTable = 0x2000;
constexpr ULONG kEncoderTable1Entries = 1024;
constexpr ULONG kEncoderTable2Entries = 2048;
constexpr ULONG kEncoderModeBits = 0x20000;  // revision-dependent set-up value, read by every picture start

// --- Encoder input engine: captured-frame rings and the capture schedule --------------------
constexpr ULONG kInputConsumed = 0x0010;       // slot consumed last, 2 bits per input 0-7
constexpr ULONG kInputConsumedHigh = 0x004C;   // inputs 8-15
constexpr ULONG kInputNextWrite = 0x0038;      // slot the input engine writes next, inputs 0-7
constexpr ULONG kInputNextWriteHigh = 0x003C;  // inputs 8-15
constexpr ULONG kInputControl1C = 0x001C;
constexpr ULONG kInputRunning = 0x0028;  // kInputRunAll while any stream runs, 0 when stopped
constexpr ULONG kInputRunAll = 0xFFFF;
constexpr ULONG kInputRates = 0x0D00;      // a byte per schedule register 0-1
constexpr ULONG kInputRatesHigh = 0x0D04;  // a byte per schedule register 2-3
constexpr ULONG kInputWindows = 0x0D10;    // + 16v: right, right, bottom, bottom
constexpr ULONG kInputWindowMask = 0x0D50;
constexpr ULONG kInputWindowMaskCopy = 0x0D54;
constexpr ULONG kInputEnable = 0x9000;
constexpr ULONG kInputEnableB = 0x9004;
constexpr ULONG kInputHalfWidth = 0x9008;
constexpr ULONG kInputControl0C = 0x900C;
constexpr ULONG kInputHold = 0x9010;
constexpr ULONG kInputStandard = 0x9014;
constexpr ULONG kInputStandardB = 0x9018;
constexpr ULONG kInputScaleLow = 0x9020;    // 2 bits per input 0-7
constexpr ULONG kInputScaleHigh = 0x9024;   // 2 bits per input 8-15
constexpr ULONG kInputMasks = 0x9100;       // + 8s low half, + 8s + 4 high half of slot s's mask
constexpr ULONG kInputSlotInputs = 0x9200;  // + 4v: the inputs of slots 4v..4v+3, 4 bits each

// --- DDR window and its views ----------------------------------------------------------------
constexpr ULONG kDdrPage = 0x0030;                 // page of the window (DDR address >> 19) and views
constexpr ULONG kDdrPageTableLoad = 0x80;          // the table-load view
constexpr ULONG kDdrPageMemoryWriteView = 0x8000;  // the memory-write engine's view
constexpr ULONG kDdrWindow = 0x80000;
constexpr ULONG kDdrWindowMask = 0x7FFFF;
constexpr ULONG kTableLoadSelect = 0x80044;  // table-load view: 2 during the second table load
constexpr ULONG kEncoderTable2 = 0x82000;    // table-load view
constexpr ULONG kMemoryWriteControl = 0x80000;  // memory-write view
constexpr ULONG kMemoryWriteBusy = 0x80000000;
constexpr ULONG kMemoryWriteDone = 0x01000000;   // written back set to acknowledge
constexpr ULONG kMemoryWriteStart = 0x30000;     // OR the length in bytes
constexpr ULONG kMemoryWriteDestination = 0x80004;
constexpr ULONG kMemoryWriteReserved = 0x80008;
constexpr ULONG kMemoryWriteData = 0x84000;

// --- Audio block -----------------------------------------------------------------------------
constexpr ULONG kAudioSetUp4000 = 0x4000;
constexpr ULONG kAudioSetUp4004 = 0x4004;
constexpr ULONG kAudioSetUp4008 = 0x4008;
constexpr ULONG kAudioEnable = 0x400C;  // a bit per input
constexpr ULONG kAudioControl = 0x404C;
constexpr ULONG kAudioRestart = 1u << 17;  // pulsed: the block sequence starts again with block A
constexpr ULONG kAudioControlLow = 0xFFFF;

// --- Clock and reset, interrupt routing ------------------------------------------------------
constexpr ULONG kClockSetUp8000 = 0x8000;
constexpr ULONG kSerialEnableB = 0x800C;  // bit 0 set before every serial-controller transfer
constexpr ULONG kClockSetUp8018 = 0x8018;  // revision-dependent
constexpr ULONG kClockReset = 0x801C;
constexpr ULONG kClockSetUp8020 = 0x8020;
constexpr ULONG kClockSetUp8024 = 0x8024;
constexpr ULONG kClockSetUp8028 = 0x8028;
constexpr ULONG kInterruptRoutingA = 0x8808;
constexpr ULONG kInterruptRoutingB = 0x880C;
constexpr ULONG kInterruptAcknowledge = 0x8814;  // see the acknowledge bits below
constexpr ULONG kInterruptRoutingC = 0x8820;

// --- GPIO ------------------------------------------------------------------------------------
constexpr ULONG kGpio = 0x9800;
constexpr ULONG kGpioBusClock = 0x1;        // the GPIO two-wire bus
constexpr ULONG kGpioBusData = 0x2;
constexpr ULONG kGpioDecoderReset = 0x4;    // reset line of the external decoders, low active
constexpr ULONG kGpioDirectionMask = 0xFF00;  // bits 8-11 direction of bits 0-3, 12-15 user direction

// --- DDR controllers, identification, indirect port ------------------------------------------
constexpr ULONG kDdrControllerA = 0xA000;
constexpr ULONG kDdrControllerASetUp = 0xA008;
constexpr ULONG kDdrSettingA = 0xA01C;
constexpr ULONG kDdrControllerB = 0xA800;
constexpr ULONG kDdrControllerBSetUp = 0xA808;
constexpr ULONG kDdrSettingB = 0xA81C;
constexpr ULONG kChipRevision = 0xB004;
constexpr ULONG kFirstNewRevision = 0xC012;  // revisions below take the older set-up values
constexpr ULONG kIndirectControl = 0xB800;
constexpr ULONG kIndirectData = 0xB804;
constexpr ULONG kIndirectBusy = 0x80000000;
constexpr ULONG kIndirectRead = 0x02000000;
constexpr ULONG kIndirectWrite = 0x03000000;

// --- Preview engine --------------------------------------------------------------------------
constexpr ULONG kPreviewStatus = 0xC000;
constexpr ULONG kPreviewEnable = 0xC004;
constexpr ULONG kPreviewHalfWidth = 0xC008;  // a bit per input
constexpr ULONG kPreviewReserved = 0xC00C;
constexpr ULONG kPreviewHold = 0xC010;       // a bit per schedule register
constexpr ULONG kPreviewStandard = 0xC014;
constexpr ULONG kPreviewStandardB = 0xC018;
constexpr ULONG kPreviewScaleLow = 0xC020;   // 2 bits per input 0-7
constexpr ULONG kPreviewScaleHigh = 0xC024;  // 2 bits per input 8-15
constexpr ULONG kPreviewSetUpC028 = 0xC028;
constexpr ULONG kPreviewOverflowAck = 0xC02C;
constexpr ULONG kPreviewMasks = 0xC100;       // + 8s low half, + 8s + 4 high half of slot s's mask
constexpr ULONG kPreviewMaskCount = 32;
constexpr ULONG kPreviewSlotInputs = 0xC200;  // + 4v: the inputs of slots 4v..4v+3, 4 bits each
constexpr ULONG kPreviewDmaEnable = 0x18040;
constexpr ULONG kPreviewSize = 0x18044;
constexpr ULONG kPreviewSize525Lines = 1u << 12;
constexpr ULONG kPreviewDmaAddresses = 0x18100;  // + 8c first, + 8c + 4 second buffer of input c

// --- Interrupts, serial controller, DMA bases --------------------------------------------------
constexpr ULONG kInterruptStatus = 0x18000;  // write 1 to clear
constexpr ULONG kInterruptEnable = 0x18004;
constexpr ULONG kCompletionBits = 0x18008;   // see the completion bits below; write 1 to clear
constexpr ULONG kDmaSetUp1800C = 0x1800C;    // revision-dependent
constexpr ULONG kBufferBits = 0x18010;       // which buffer each completion filled (1 = first / block A)
constexpr ULONG kSerialController = 0x18014;
constexpr ULONG kSerialStart = 0x01000000;
constexpr ULONG kSerialDone = 0x01000000;  // bit 24 of the read-back
constexpr ULONG kDmaSetUp18020 = 0x18020;  // revision-dependent
constexpr ULONG kSerialEnableA = 0x18048;  // bit 0 set before every serial-controller transfer
constexpr ULONG kCustomerRouting = 0x1804C;
constexpr ULONG kDmaSetUp18054 = 0x18054;  // revision-dependent
constexpr ULONG kDmaBase = 0x18080;        // 32 DMA bases in the common buffer
constexpr ULONG kDmaBaseCount = 32;
constexpr ULONG kDmaBaseSecond = 0x18084;  // kSecondDmaBaseOffset into the common buffer
constexpr ULONG kAudioDmaBlockA = 0x180A0;  // + 8k: input k's block A
constexpr ULONG kAudioDmaBlockB = 0x180A4;  // + 8k: input k's block B

// Interrupt status classes, in the order the service routine tests them.
constexpr ULONG kEventOverflow = 0x20;
constexpr ULONG kEventEncoder = 0x02;
constexpr ULONG kEventPreview = 0x10;
constexpr ULONG kEventAudio = 0x100;
constexpr ULONG kEventTick = 0x40;
// The classes the deferred call serves (tick, audio, preview, encoder).
constexpr ULONG kDeferredEvents = kEventTick | kEventAudio | kEventPreview | kEventEncoder;
static_assert(kDeferredEvents == 0x152);

// Interrupt enable masks: every source the driver uses, and the same without the tick, which stays
// masked from an interrupt until its deferred call has run.
constexpr ULONG kAllInterruptSources = 0xFF77;
constexpr ULONG kAllSourcesButTick = kAllInterruptSources & ~kEventTick;

// The completion word: preview inputs in bits 0-15, audio inputs from bit 16.
constexpr ULONG kPreviewCompletionMask = 0xFFFF;
constexpr ULONG kAudioCompletionShift = 16;
constexpr ULONG PreviewCompletionBit(ULONG Input) { return 1u << Input; }
constexpr ULONG AudioCompletionBit(ULONG Input) { return 1u << (Input + kAudioCompletionShift); }

// The acknowledge register: bit 0 the encoder, bit 5 + n preview input n, bit 9 + n audio input n.
constexpr ULONG kAcknowledgeEncoder = 1u << 0;
constexpr ULONG kAcknowledgePreviewShift = 5;
constexpr ULONG kAcknowledgeAudioShift = 9;
constexpr ULONG PreviewAcknowledgeBit(ULONG Input) { return 1u << (Input + kAcknowledgePreviewShift); }
constexpr ULONG AudioAcknowledgeBit(ULONG Input) { return 1u << (Input + kAcknowledgeAudioShift); }

constexpr ULONG kPollLimit = 3000;

// The value of the preview and the input engines' standard registers (kPreviewStandard,
// kInputStandard and their B copies) for each line standard.
constexpr ULONG kStandardWord525Lines = 0x3BD;
constexpr ULONG kStandardWord625Lines = 0x318;

// --- Indirect registers (through kIndirectControl / kIndirectData) ---------------------------
constexpr ULONG kIndirectDecoderEnhance = 0x03CC;
constexpr ULONG kIndirectAudioGate = 0x0380;
constexpr ULONG kIndirectAudioGainLow = 0x0180;   // inputs 0-1, a nibble each
constexpr ULONG kIndirectAudioGainHigh = 0x0184;  // inputs 2-3
constexpr ULONG kIndirectDecoderBlockStep = 0x40;  // internal decoder n's picture settings at 0x40n +
constexpr ULONG kIndirectHue = 0x1C;
constexpr ULONG kIndirectSharpness = 0x20;
constexpr ULONG kIndirectContrast = 0x24;
constexpr ULONG kIndirectBrightness = 0x28;
constexpr ULONG kIndirectSaturationU = 0x2C;
constexpr ULONG kIndirectSaturationV = 0x30;
constexpr ULONG kIndirectWindowStart = 0x0804;  // + 16k: engine input k's horizontal window
constexpr ULONG kIndirectWindowHalf = 0x080C;
constexpr ULONG kIndirectDecoderStandard = 0x0980;  // bit 0 set: 625 lines
constexpr ULONG kIndirectMotionSettings = 0x0C08;   // + 32n: input n's level sensitivity; -4, +4, +8 the others
constexpr ULONG kIndirectMotionSelect = 0x0E08;
constexpr ULONG kIndirectSignalLoss = 0x0E20;       // a bit per input
constexpr ULONG kIndirectMotionStatus = 0x0E80;     // 24 bytes, step 4, of the selected input
constexpr ULONG kIndirectMotionMask = 0x0F80;       // 24 bytes, step 4, of the input selected below
constexpr ULONG kIndirectMotionMaskSelect = 0x0FF8;

// --- Serial devices ----------------------------------------------------------------------------
constexpr UCHAR kEepromWrite = 0xA0;
constexpr UCHAR kEepromRead = 0xA1;
constexpr UCHAR kDecoderWrite = 0x50;
constexpr UCHAR kDecoderRead = 0x51;
constexpr UCHAR kMicrocontroller = 0xA2;
constexpr UCHAR kMicrocontrollerArm = 0x10;
constexpr UCHAR kMicrocontrollerDuration = 0x11;
constexpr UCHAR kMicrocontrollerKick = 0x12;
constexpr UCHAR kWatchdogMagic = 0x5A;

// --- Layout of the DMA buffers ------------------------------------------------------------------
constexpr ULONG kCommonBufferBytes = 0x100000;         // encoder output, DMA bases and audio blocks
constexpr ULONG kSecondDmaBaseOffset = 0xF0000;
constexpr ULONG kPreviewFrameBufferBytes = 0x97E00;    // one 720 x 576 planar 4:2:0 picture
constexpr ULONG kHalfBufferOffset = 0x25F80;           // the second half of a shared frame buffer

}  // namespace tw5864
