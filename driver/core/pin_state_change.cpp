// A capture pin's state change mapped onto its stream's operations. The class driver walks the
// states one step at a time, but every pair is handled so that a jump behaves the same.
#include "driver/core/stream_slots.h"

namespace {

enum class Step { Create, Start, Pause, Run, Stop, Destroy };

NTSTATUS RunStep(StreamContext* stream, PKSPIN pin, Step step) {
  const StreamPipeline* pipeline = stream->Pipeline;
  StreamOperation operation = nullptr;
  switch (step) {
    case Step::Create: operation = pipeline->Create; break;
    case Step::Start: operation = pipeline->Start; break;
    case Step::Pause: operation = pipeline->Pause; break;
    case Step::Run: operation = pipeline->Run; break;
    case Step::Stop: operation = pipeline->Stop; break;
    case Step::Destroy: operation = pipeline->Destroy; break;
  }
  // A null pipeline entry counts as success, so a pipeline supplies only the steps it needs.
  return operation == nullptr ? STATUS_SUCCESS : operation(stream, pin);
}

// Runs the steps in order and stops at the first failure: if Create fails, Start and Pause never
// run.
NTSTATUS RunSteps(StreamContext* stream, PKSPIN pin, std::initializer_list<Step> steps) {
  for (Step step : steps) {
    NTSTATUS status = RunStep(stream, pin, step);
    if (!NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS CPCIBaseDevice_OnPinStateChange(PKSPIN Pin, KSSTATE ToState, KSSTATE FromState) {
  StreamContext* stream = StreamOf(Pin);
  // The same state, no stream or no pipeline means nothing runs.
  if (ToState == FromState || stream == nullptr || stream->Pipeline == nullptr) return STATUS_SUCCESS;
  bool fromStop = FromState == KSSTATE_STOP;
  switch (ToState) {
    case KSSTATE_STOP:
      // Stop from any state runs Stop then Destroy, so the stream is torn down even when leaving
      // run directly.
      return RunSteps(stream, Pin, {Step::Stop, Step::Destroy});
    case KSSTATE_ACQUIRE:
    // Acquire and pause are handled alike. From stop the stream is created and started first; from
    // run, or between acquire and pause, only Pause runs.
    case KSSTATE_PAUSE:
      return fromStop ? RunSteps(stream, Pin, {Step::Create, Step::Start, Step::Pause})
                      : RunSteps(stream, Pin, {Step::Pause});
    case KSSTATE_RUN:
      return fromStop ? RunSteps(stream, Pin, {Step::Create, Step::Start, Step::Run})
                      : RunSteps(stream, Pin, {Step::Run});
  }
  return STATUS_SUCCESS;
}
