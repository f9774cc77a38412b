// Chooses the next picture for the board's one H.264 engine and starts it; runs at the end of
// every event while the engine is idle.
#pragma once

#include "driver/pipeline/interrupt_work.h"

void TW5864_ScheduleEncoder(const InterruptWork& Work);
