#include "driver/hw/gpio_bus.h"

#include "driver/hw/register_access.h"
#include "driver/hw/tw5864_registers.h"

namespace {

constexpr LONGLONG kHalfBit = 125;  // 12.5 us in 100 ns units

// A busy wait measured with the performance counter, as the bus timing needs no scheduler.
void WaitHalfBit() {
  LARGE_INTEGER frequency;
  LONGLONG start = KeQueryPerformanceCounter(&frequency).QuadPart;
  for (;;) {
    LONGLONG elapsed = KeQueryPerformanceCounter(nullptr).QuadPart - start;
    if (elapsed * 10000000 / frequency.QuadPart >= kHalfBit) return;
  }
}

// Sets the clock and data lines, keeping bits 2-7 and the shadowed directions.
void SetLines(CDevice* device, bool clock, bool data) {
  ULONG current = TW5864_ReadRegister(device, tw5864::kGpio);
  ULONG value = (current & 0xFC) | (device->m_pChipWorkArea->GpioShadow & tw5864::kGpioDirectionMask) |
                (clock ? tw5864::kGpioBusClock : 0) | (data ? tw5864::kGpioBusData : 0);
  TW5864_WriteRegister(device, tw5864::kGpio, value);
  WaitHalfBit();
}

void ClockBit(CDevice* device, bool bit) {
  SetLines(device, false, bit);
  SetLines(device, true, bit);
  SetLines(device, false, bit);
}

}  // namespace

void TW5864_GpioBusStart(CDevice* Device) {
  SetLines(Device, true, true);
  SetLines(Device, true, false);
  SetLines(Device, false, false);
}

void TW5864_GpioBusStop(CDevice* Device) {
  SetLines(Device, false, false);
  SetLines(Device, true, false);
  SetLines(Device, true, true);
}

void TW5864_GpioBusWriteByte(CDevice* Device, UCHAR Value) {
  for (int bit = 7; bit >= 0; --bit) ClockBit(Device, ((Value >> bit) & 1) != 0);
  // Acknowledge: release the data line, clock once, read the level; it is not acted upon.
  SetLines(Device, false, true);
  SetLines(Device, true, true);
  (void)(TW5864_ReadRegister(Device, tw5864::kGpio) & tw5864::kGpioBusData);
  SetLines(Device, false, true);
}

void TW5864_MicrocontrollerWrite(CDevice* Device, UCHAR Register, UCHAR Value) {
  TW5864_GpioBusStart(Device);
  TW5864_GpioBusWriteByte(Device, tw5864::kMicrocontroller);
  TW5864_GpioBusWriteByte(Device, Register);
  TW5864_GpioBusWriteByte(Device, Value);
  TW5864_GpioBusStop(Device);
}
