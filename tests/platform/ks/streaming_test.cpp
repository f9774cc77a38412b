// Streaming through the door: reads complete with the header fields the driver set, Process runs
// by the rules of pin-centric processing, and closes, stops, cancels and surprise removals
// complete every read in flight.
#include <thread>

#include "platform/kernel/dpc.h"

#include "tests/platform/ks/ks_fixture.h"

namespace kstest {
namespace {

using Entries = std::vector<std::string>;

// Fixture for the streaming tests: a started device and one open filter. Capture pins are created
// per test.
class StreamingTest : public KsTest {
 protected:
  void SetUp() override {
    KsTest::SetUp();
    StartDevice();
    filter_ = OpenFilter();
  }

  // Sets auto_complete before the pin exists and runs it. With true, the driver finishes each
  // frame inside Process. With false, it holds the buffer clones until the test releases them with
  // CompleteOldest.
  HANDLE Running(bool auto_complete) {
    testdriver::state().config.auto_complete = auto_complete;
    HANDLE pin = CreateCapturePin(filter_);
    EXPECT_EQ(SetState(pin, KSSTATE_RUN), S_OK);
    return pin;
  }

  // Reads the count of buffer clones the driver still holds through a pin property. A failed
  // request records a test failure and returns 0.
  static ULONG HeldClones(HANDLE pin) {
    ULONG held = 0;
    EXPECT_EQ(GetULong(pin, testdriver::kPinSet, testdriver::kHeldClones, &held), S_OK);
    return held;
  }

  HANDLE filter_ = nullptr;
};

TEST_F(StreamingTest, ReadsCompleteWithTheHeaderFieldsAndTheBytesTheDriverWrote) {
  HANDLE pin = Running(true);
  std::vector<std::unique_ptr<Read>> reads;
  // All three reads are queued before any is finished, so completion order can be checked.
  for (int i = 0; i < 3; ++i) {
    reads.push_back(std::make_unique<Read>());
    EXPECT_EQ(reads.back()->Submit(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  }
  for (int i = 0; i < 3; ++i) {
    Read& read = *reads[i];
    ASSERT_EQ(read.Finish(pin), static_cast<DWORD>(ERROR_SUCCESS));
    const KS_VIDEO_STREAM_HEADER& header = read.headers[0];
    EXPECT_EQ(header.StreamHeader.DataUsed, 100u);
    EXPECT_EQ(header.StreamHeader.Data, read.buffers[0].data());  // the application's own pointer again
    EXPECT_EQ(header.StreamHeader.OptionsFlags, KSSTREAM_HEADER_OPTIONSF_TIMEVALID);
    EXPECT_EQ(header.FrameInfo.ExtendedHeaderSize, sizeof(KS_FRAME_INFO));
    // PictureNumber counts frames from 0 in submission order.
    EXPECT_EQ(header.FrameInfo.PictureNumber, i);
    // The driver fills each frame's 100 bytes, matching DataUsed, with 0x40 plus the frame index.
    EXPECT_EQ(read.buffers[0][0], 0x40 + i);
    EXPECT_EQ(read.buffers[0][99], 0x40 + i);
    EXPECT_EQ(read.buffers[0][100], 0xEE);  // past DataUsed nothing is copied
    DWORD bytes = 0;
    EXPECT_EQ(ksuser::GetOverlappedResult(pin, &read.overlapped, &bytes, true), static_cast<DWORD>(ERROR_SUCCESS));
    // The byte count is one header's size, because the read's output is the header array; the data
    // lives in the buffers the headers point to.
    EXPECT_EQ(bytes, sizeof(KS_VIDEO_STREAM_HEADER));
  }
  // The test driver counts bad clone contexts and Process calls at the wrong level; both must stay
  // zero.
  EXPECT_EQ(testdriver::state().bad_clone_contexts.load(), 0);
  EXPECT_EQ(testdriver::state().process_at_wrong_level.load(), 0);
  // The read's data buffer is locked, not copied: the driver filled the application's own bytes.
  EXPECT_EQ(testdriver::state().last_filled.load(), reads.back()->buffers[0].data());
}

TEST_F(StreamingTest, AProcessThatTakesOneBufferPerCallGetsEveryQueuedBuffer) {
  testdriver::state().config.auto_complete = false;
  HANDLE pin = CreateCapturePin(filter_);
  ASSERT_EQ(SetState(pin, KSSTATE_PAUSE), S_OK);
  // A single request carrying five frames.
  Read read(5);
  ASSERT_EQ(read.Submit(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(testdriver::state().process_calls.load(), 0);  // processing waits for the run state
  ASSERT_EQ(SetState(pin, KSSTATE_RUN), S_OK);
  // Once running, Process takes one buffer per call and is called again for each remaining frame:
  // five calls, five clones held.
  EXPECT_EQ(testdriver::state().process_calls.load(), 5);
  EXPECT_EQ(HeldClones(pin), 5u);
  PKSPIN ks_pin = testdriver::state().capture_pin;
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(read.Done());  // the request completes with its last frame
    // Frame i is released with 10 + i bytes, which the DataUsed checks below read back.
    EXPECT_TRUE(testdriver::CompleteOldest(ks_pin, 10 + i));
  }
  ASSERT_EQ(read.Finish(pin), static_cast<DWORD>(ERROR_SUCCESS));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(read.headers[i].StreamHeader.DataUsed, static_cast<ULONG>(10 + i));
    EXPECT_EQ(read.headers[i].FrameInfo.PictureNumber, i);
  }
}

TEST_F(StreamingTest, AfterAnotherStatusProcessWaitsForANewFrameOrAnAttempt) {
  // After it queues a frame, Process returns STATUS_PENDING. It is then not called again until a
  // new frame arrives or processing is attempted.
  testdriver::state().config.process_status_after_queue = STATUS_PENDING;
  HANDLE pin = Running(false);
  Read first(3);
  ASSERT_EQ(first.Submit(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  // Three frames were queued, yet only one Process call ran, because the pending status stopped
  // the loop.
  EXPECT_EQ(testdriver::state().process_calls.load(), 1);
  Read second;
  ASSERT_EQ(second.Submit(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(testdriver::state().process_calls.load(), 2);
  KsPinAttemptProcessing(testdriver::state().capture_pin, FALSE);
  EXPECT_EQ(testdriver::state().process_calls.load(), 3);
  // An asynchronous attempt runs at dispatch level in a deferred call.
  KsPinAttemptProcessing(testdriver::state().capture_pin, TRUE);
  // Runs the queued deferred call before the count is read.
  KeFlushQueuedDpcs();
  EXPECT_EQ(testdriver::state().process_calls.load(), 4);
  // Four calls each took one clone: three from the first read and one from the second.
  EXPECT_EQ(HeldClones(pin), 4u);
  EXPECT_EQ(testdriver::state().process_at_wrong_level.load(), 0);
  ksuser::CloseHandle(pin);  // completes the reads while their buffers exist
  EXPECT_TRUE(first.Done() && second.Done());
}

TEST_F(StreamingTest, BadReadsAreRefusedAtOnce) {
  HANDLE pin = CreateCapturePin(filter_);
  Read stopped;
  EXPECT_EQ(stopped.Submit(pin), static_cast<DWORD>(ERROR_BAD_COMMAND));  // a stopped pin takes no reads
  ASSERT_EQ(SetState(pin, KSSTATE_RUN), S_OK);
  Read short_headers;
  // This header's Size is shorter than the size the pin requires.
  short_headers.headers[0].StreamHeader.Size = sizeof(KSSTREAM_HEADER);  // the pin asks for 128 bytes
  EXPECT_EQ(short_headers.Submit(pin), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  Read on_filter;
  EXPECT_EQ(on_filter.Submit(filter_), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  // No refused read reached Process.
  EXPECT_EQ(testdriver::state().process_calls.load(), 0);
}

TEST_F(StreamingTest, ClosingAPinCompletesItsReadsInFlight) {
  HANDLE pin = Running(false);
  Read held;
  Read queued;
  ASSERT_EQ(held.Submit(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  // From here, Process returns STATUS_PENDING after it queues a frame.
  testdriver::state().config.process_status_after_queue = STATUS_PENDING;
  ASSERT_EQ(queued.Submit(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(ksuser::CloseHandle(pin), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(held.Finish(pin, 0), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(queued.Finish(pin, 0), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  // Closing takes the pin down through a state change before the close itself.
  EXPECT_TRUE(testdriver::state().log.Contains("state 1 -> 0"));
  EXPECT_TRUE(testdriver::state().log.Contains("pin close"));
}

TEST_F(StreamingTest, StoppingHandsBackWhatTheDriverHeldAndFlushesTheRest) {
  HANDLE pin = Running(false);
  Read held(2);
  ASSERT_EQ(held.Submit(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  // In pause no processing runs, so the next read is queued where the driver never sees it.
  ASSERT_EQ(SetState(pin, KSSTATE_PAUSE), S_OK);
  Read unprocessed;
  ASSERT_EQ(unprocessed.Submit(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_EQ(SetState(pin, KSSTATE_STOP), S_OK);
  // The driver completes its buffers empty when it stops; KS cancels what it never saw.
  EXPECT_EQ(held.Finish(pin, 0), static_cast<DWORD>(ERROR_SUCCESS));
  // The driver's stop completes its held frames with no data.
  EXPECT_EQ(held.headers[1].StreamHeader.DataUsed, 0u);
  EXPECT_EQ(unprocessed.Finish(pin, 0), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

TEST_F(StreamingTest, CancelIoCompletesTheReadsOfTheHandle) {
  HANDLE pin = Running(false);
  Read read(2);
  ASSERT_EQ(read.Submit(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  // CancelIo itself succeeds, but it cannot complete buffers the driver still holds.
  EXPECT_EQ(ksuser::CancelIo(pin), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(read.Done());  // the driver still holds the buffers: they complete when it lets go
  PKSPIN ks_pin = testdriver::state().capture_pin;
  // Releases every held clone; CompleteOldest returns false once none is left.
  while (testdriver::CompleteOldest(ks_pin, 5)) {
  }
  // The read completes as aborted even though the driver filled its frames.
  EXPECT_EQ(read.Finish(pin, 0), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

TEST_F(StreamingTest, ASurpriseRemovalCompletesReadsAndRemovalFollowsTheLastClose) {
  HANDLE pin = Running(false);
  Read first;
  Read second;
  ASSERT_EQ(first.Submit(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_EQ(second.Submit(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  // Clears earlier entries so the log shows only what the removal causes.
  testdriver::state().log.Clear();
  EXPECT_EQ(pnp_->SurpriseRemove(node_), STATUS_SUCCESS);
  EXPECT_EQ(first.Finish(pin, 100), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(second.Finish(pin, 100), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  // The pin steps down from run (3) through pause and acquire to stop (0) before any handle
  // closes.
  EXPECT_EQ(testdriver::state().log.Entries(),
            (Entries{"surprise removal", "state 3 -> 2", "state 2 -> 1", "state 1 -> 0"}));
  ULONG value;
  // Requests on a handle opened before the removal now fail.
  EXPECT_EQ(GetULong(filter_, testdriver::kTestSet, testdriver::kValue, &value), static_cast<HRESULT>(0x80070651));
  Read late;
  EXPECT_EQ(late.Submit(pin), static_cast<DWORD>(ERROR_DEVICE_REMOVED));
  // The device's capture interface is no longer listed.
  EXPECT_TRUE(ksuser::EnumerateDeviceInterfaces(KSCATEGORY_CAPTURE).empty());

  // Plug and Play removes the device once its handles are closed.
  std::thread removal([this] { pnp_->Remove(node_); });
  // A timed wait on an event that is never set lets the removal thread run. Nothing may be removed
  // while handles stay open.
  HANDLE never = ksuser::CreateEventW(true, false);
  ksuser::WaitForSingleObject(never, 50);
  ksuser::CloseHandle(never);
  EXPECT_FALSE(testdriver::state().log.Contains("remove"));
  ksuser::CloseHandle(pin);
  ksuser::CloseHandle(filter_);
  removal.join();
  // stop and remove come only after both the pin and the filter are closed.
  EXPECT_EQ(testdriver::state().log.Entries(),
            (Entries{"surprise removal", "state 3 -> 2", "state 2 -> 1", "state 1 -> 0", "pin close", "filter close",
                     "stop", "remove"}));
}

TEST_F(StreamingTest, APassivePinProcessesAtPassiveLevelAndAsynchronouslyOnAWorker) {
  HANDLE pin = nullptr;
  ASSERT_EQ(CreatePin(filter_, testdriver::kPassivePin, &pin), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(SetState(pin, KSSTATE_PAUSE), S_OK);  // this pin processes in pause too
  Read now;
  ASSERT_EQ(now.Submit(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(now.Finish(pin, 0), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(now.headers[0].StreamHeader.DataUsed, 100u);

  ASSERT_EQ(SetULong(filter_, testdriver::kTestSet, testdriver::kValue, 1), S_OK);  // the pin holds back
  Read later;
  ASSERT_EQ(later.Submit(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_FALSE(later.Done());
  ASSERT_EQ(SetULong(filter_, testdriver::kTestSet, testdriver::kValue, 0), S_OK);
  // For this passive pin, an asynchronous attempt runs Process on a worker, so Finish has to wait
  // for it.
  KsPinAttemptProcessing(testdriver::state().passive_pin, TRUE);
  EXPECT_EQ(later.Finish(pin), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(testdriver::state().process_at_wrong_level.load(), 0);
}

TEST_F(StreamingTest, AStreamOfReadsStampedByTheMasterClock) {
  testdriver::state().config.auto_complete = true;
  HANDLE pin = CreateCapturePin(filter_);
  HANDLE clock;
  // The clock is set as the pin's master clock before the run state, so every frame is stamped by
  // it.
  ASSERT_EQ(ksuser::CreateClock(&clock), static_cast<DWORD>(ERROR_SUCCESS));
  KSPROPERTY master{KSPROPSETID_Stream, KSPROPERTY_STREAM_MASTERCLOCK, KSPROPERTY_TYPE_SET};
  ASSERT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &master, sizeof master, &clock, sizeof clock, nullptr),
            S_OK);
  ASSERT_EQ(SetState(pin, KSSTATE_RUN), S_OK);
  // Starting at -1 lets a first stamp of 0 pass.
  LONGLONG previous = -1;
  for (int i = 0; i < 20; ++i) {
    Read read;
    ASSERT_EQ(read.Submit(pin), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_EQ(read.Finish(pin), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(read.headers[0].FrameInfo.PictureNumber, i);
    // Stamps never go backwards and never run ahead of the simulated clock.
    EXPECT_GE(read.headers[0].StreamHeader.PresentationTime.Time, previous);
    EXPECT_LE(read.headers[0].StreamHeader.PresentationTime.Time, sim::CurrentClock().Now());
    previous = read.headers[0].StreamHeader.PresentationTime.Time;
  }
}

TEST_F(StreamingTest, AReadOnAnotherApplicationThreadWaitsOnTheMachineClock) {
  HANDLE pin = Running(false);
  Read read;
  ASSERT_EQ(read.Submit(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  DWORD result = 0;
  // A second application thread blocks in GetOverlappedResult on the same read.
  std::thread waiter([&] {
    DWORD bytes = 0;
    result = ksuser::GetOverlappedResult(pin, &read.overlapped, &bytes, true);
  });
  // Machine time moves on while both application threads wait.
  HANDLE never = ksuser::CreateEventW(true, false);
  // The 20 ms wait times out, so machine time has moved on while the waiter blocks.
  EXPECT_EQ(ksuser::WaitForSingleObject(never, 20), ksuser::kWaitTimeout);
  ksuser::CloseHandle(never);
  // Releasing the held frame completes the read and wakes the waiter.
  EXPECT_TRUE(testdriver::CompleteOldest(testdriver::state().capture_pin, 1));
  waiter.join();
  EXPECT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
}  // namespace kstest
