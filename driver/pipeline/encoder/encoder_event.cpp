// The encoder's share of every event of the board: completion, tick, watchdog, then the next
// picture.
#include "driver/pipeline/encoder/encoder_board.h"
#include "driver/pipeline/encoder/encoder_completion.h"
#include "driver/pipeline/encoder/encoder_scheduler.h"
#include "driver/core/shared_words.h"
#include "driver/pipeline/encoder_control.h"
#include "platform/kernel/wdm.h"

namespace {

constexpr ULONG kStallTicks = 60;

// An encode that has not finished after 60 ticks is abandoned; its stream starts over with an
// IDR picture and the engine is free for the next one at once.
void CheckEncoderWatchdog(CDevice* Device, EncoderWorkArea& Area) {
  if (LoadShared(Area.TickCount) < kStallTicks) return;
  DbgPrint("[%02d] [CH0X] [H264] [HARDWARE.RESET]\n", Device->m_nDeviceNumber);
  const ULONG Number = LoadShared(Area.CurrentPicture) & kCurrentPictureStream;
  if (Number >= 1 && Number <= kEncoderStreams) {
    EncoderStream& Stalled = Area.Streams[Number - 1];
    Stalled.PendingInputFrame = kNoInputFrame;
    Stalled.GopPosition = 0;
  }
  StoreShared<ULONG>(Area.CurrentPicture, 0);
  StoreShared<ULONG>(Area.TickCount, 0);
}

}  // namespace

void TW5864_OnEncoderEvent(const InterruptWork& Work, ULONG Status, ULONG Value) {
  CDevice* Device = Work.Device;
  if (Device == nullptr || Device->m_pChipWorkArea == nullptr) return;
  EncoderWorkArea& Area = EncoderAreaOf(Device);
  if ((Status & tw5864::kEventEncoder) != 0) TW5864_CompleteEncoderPicture(Work, Value);
  if ((Status & tw5864::kEventTick) != 0 && LoadShared(Area.CurrentPicture) != 0) AddShared<ULONG>(Area.TickCount, 1);
  CheckEncoderWatchdog(Device, Area);
  if (LoadShared(Area.CurrentPicture) == 0) TW5864_ScheduleEncoder(Work);
}
