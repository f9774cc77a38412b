// The TW5864 register map as the driver uses it (offsets in BAR 0).
#pragma once

#include "platform/kernel/nt_types.h"

namespace tw5864 {

constexpr ULONG kEncoderControl = 0x0004;
constexpr ULONG kEncoderAux = 0x0008;
constexpr ULONG kEncoderStart = 0x000C;
constexpr ULONG kEncoderMode = 0x0014;
constexpr ULONG kEncoderQp = 0x0018;
constexpr ULONG kEncoderRun = 0x0028;
constexpr ULONG kDdrPage = 0x0030;
constexpr ULONG kDdrPageTableLoad = 0x80;
constexpr ULONG kQuantTable = 0x0800;
constexpr ULONG kQuantTableEntries = 96;
constexpr ULONG kEncoderLength = 0x1004;
constexpr ULONG kEncoderTableLoad = 0x101C;
constexpr ULONG kEncoderTable = 0x2000;
constexpr ULONG kEncoderTable1Entries = 1024;
constexpr ULONG kEncoderTable2Entries = 2048;
constexpr ULONG kAudioBase = 0x4000;
constexpr ULONG kAudioEnable = 0x400C;
constexpr ULONG kAudioControl = 0x404C;
constexpr ULONG kClockReset = 0x801C;
constexpr ULONG kSerialEnableB = 0x800C;
constexpr ULONG kInterruptRoutingA = 0x8808;
constexpr ULONG kInterruptRoutingB = 0x880C;
constexpr ULONG kInterruptAcknowledge = 0x8814;
constexpr ULONG kInterruptRoutingC = 0x8820;
constexpr ULONG kGpio = 0x9800;
constexpr ULONG kDdrControllerA = 0xA000;
constexpr ULONG kDdrControllerB = 0xA800;
constexpr ULONG kDdrSettingA = 0xA01C;
constexpr ULONG kDdrSettingB = 0xA81C;
constexpr ULONG kChipRevision = 0xB004;
constexpr ULONG kIndirectControl = 0xB800;
constexpr ULONG kIndirectData = 0xB804;
constexpr ULONG kIndirectBusy = 0x80000000;
constexpr ULONG kIndirectRead = 0x02000000;
constexpr ULONG kIndirectWrite = 0x03000000;
constexpr ULONG kPreviewStatus = 0xC000;
constexpr ULONG kPreviewEnable = 0xC004;
constexpr ULONG kInterruptStatus = 0x18000;
constexpr ULONG kInterruptEnable = 0x18004;
constexpr ULONG kCompletionBits = 0x18008;
constexpr ULONG kBufferBits = 0x18010;
constexpr ULONG kSerialController = 0x18014;
constexpr ULONG kSerialStart = 0x01000000;
constexpr ULONG kSerialDone = 0x01000000;  // bit 24 of the read-back
constexpr ULONG kSerialEnableA = 0x18048;
constexpr ULONG kCustomerRouting = 0x1804C;
constexpr ULONG kDmaBase = 0x18080;
constexpr ULONG kDmaBaseCount = 32;
constexpr ULONG kDdrWindow = 0x80000;
constexpr ULONG kDdrWindowMask = 0x7FFFF;
constexpr ULONG kTableLoadSelect = 0x80044;
constexpr ULONG kEncoderTable2 = 0x82000;

constexpr ULONG kFirstNewRevision = 0xC012;
constexpr ULONG kPollLimit = 3000;

// Serial devices.
constexpr UCHAR kEepromWrite = 0xA0;
constexpr UCHAR kEepromRead = 0xA1;
constexpr UCHAR kDecoderWrite = 0x50;
constexpr UCHAR kDecoderRead = 0x51;
constexpr UCHAR kMicrocontroller = 0xA2;
constexpr UCHAR kMicrocontrollerArm = 0x10;
constexpr UCHAR kMicrocontrollerDuration = 0x11;
constexpr UCHAR kMicrocontrollerKick = 0x12;
constexpr UCHAR kWatchdogMagic = 0x5A;

constexpr UCHAR kEightInputBoard = 0xB8;

}  // namespace tw5864
