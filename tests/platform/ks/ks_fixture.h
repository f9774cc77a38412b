// A machine with the test minidriver loaded on a test PCI function, and the application's side
// of the door. Every test ends with its handles closed, the device removed, and nothing of the
// class driver, the pool or the kernel left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/kernel/pnp.h"
#include "platform/ks/door/handle_table.h"
#include "platform/ks/live_objects.h"
#include "platform/ks/user/ks_user.h"
#include "tests/platform/kernel/test_device.h"
#include "tests/platform/ks/test_minidriver.h"
#include "tests/support/kernel_fixture.h"

namespace kstest {

// Each test builds its device on a fresh machine from the kernel fixture. SetUp only loads the
// driver, so a test may change testdriver::state().config after SetUp and before AddDevice or
// StartDevice.
class KsTest : public testing_support::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // State is reset before DriverEntry runs, so the driver starts from this test's state rather
    // than the previous test's.
    testdriver::Reset();
    device_ = std::make_shared<testing_support::TestDevice>();
    // The PCI function is plugged before the PnP manager exists; it is enumerated only later, by
    // AddDevice.
    slot_ = machine().pci().Plug(device_, 2);
    pnp_ = std::make_unique<ksim::PnpManager>();
    ASSERT_EQ(pnp_->LoadDriver(testdriver::DriverEntry, u"ksmini"), STATUS_SUCCESS);
  }

  void TearDown() override {
    // Handles are closed first, in both processes a test may use, each under a ProcessScope that
    // makes it the current process; a device with an open filter refuses Stop, so this must come
    // before the device is removed.
    for (DWORD process : {ksuser::kDefaultProcessId, kOtherProcess}) {
      ksuser::ProcessScope scope(process);
      ksuser::CloseProcessHandles();
    }
    // Destroying the PnP manager tears the device down; only after that can the live-object,
    // handle and device-object counts be expected to reach zero.
    pnp_.reset();
    EXPECT_EQ(ksim::ks::LiveObjectsReport(), "");
    EXPECT_EQ(ksim::ks::door::OpenHandleCount(), 0u);
    EXPECT_EQ(ksim::LiveDeviceObjects(), 0u);
    KernelTest::TearDown();
  }

  ksim::DeviceNode* AddDevice() {
    NTSTATUS status;
    node_ = pnp_->Enumerate(slot_, &status);
    // The failure is recorded without stopping the caller, which still gets whatever node
    // Enumerate returned.
    EXPECT_EQ(status, STATUS_SUCCESS);
    return node_;
  }

  void StartDevice() {
    AddDevice();
    // A fatal ASSERT here returns only from StartDevice, not from the test that called it.
    ASSERT_EQ(pnp_->Start(node_), STATUS_SUCCESS);
  }

  HANDLE OpenFilter() {
    std::optional<ksuser::DeviceInterface> found =
        ksuser::FindDeviceInterface(KSCATEGORY_CAPTURE, testdriver::kFilterReference);
    EXPECT_TRUE(found.has_value());
    // Returns nullptr, after recording the failure, when the capture interface is not published.
    if (!found) return nullptr;
    HANDLE filter = nullptr;
    EXPECT_EQ(ksuser::OpenDevice(found->path, &filter), static_cast<DWORD>(ERROR_SUCCESS));
    return filter;
  }

  // KSPIN_CONNECT followed by a video format.
  struct PinRequest {
    KSPIN_CONNECT connect;
    // KsCreatePin is given only &connect and reads the format that follows it in memory, so this
    // field must stay directly after connect.
    KS_DATAFORMAT_VIDEOINFOHEADER format;
  };
  static PinRequest ConnectTo(ULONG pin_id, LONG width = 64, LONG height = 48) {
    PinRequest request{};
    // Standard streaming interface, any-instance medium and normal priority; tests change single
    // fields of the result to provoke a mismatch.
    request.connect.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
    request.connect.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
    request.connect.PinId = pin_id;
    request.connect.Priority = {KSPRIORITY_NORMAL, 1};
    request.format = testdriver::VideoFormat(width, height);
    return request;
  }

  DWORD CreatePin(HANDLE filter, ULONG pin_id, HANDLE* pin, LONG width = 64, LONG height = 48) {
    PinRequest request = ConnectTo(pin_id, width, height);
    return KsCreatePin(filter, &request.connect, 0, pin);
  }

  HANDLE CreateCapturePin(HANDLE filter) {
    HANDLE pin = nullptr;
    EXPECT_EQ(CreatePin(filter, testdriver::kCapturePin, &pin), static_cast<DWORD>(ERROR_SUCCESS));
    return pin;
  }

  static HRESULT SetState(HANDLE pin, KSSTATE state) {
    KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
    ULONG returned = 0;
    // The KSSTATE travels as the SET's data buffer; the returned byte count is discarded.
    return KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &state, sizeof state,
                                      &returned);
  }

  static HRESULT GetULong(HANDLE handle, const GUID& set, ULONG id, ULONG* value, ULONG* returned = nullptr) {
    KSPROPERTY property{set, id, KSPROPERTY_TYPE_GET};
    ULONG bytes = 0;
    HRESULT hr = KsSynchronousDeviceControl(handle, IOCTL_KS_PROPERTY, &property, sizeof property, value,
                                            sizeof *value, &bytes);
    // The byte count is passed back even when the call fails.
    if (returned != nullptr) *returned = bytes;
    return hr;
  }

  static HRESULT SetULong(HANDLE handle, const GUID& set, ULONG id, ULONG value) {
    KSPROPERTY property{set, id, KSPROPERTY_TYPE_SET};
    ULONG bytes = 0;
    return KsSynchronousDeviceControl(handle, IOCTL_KS_PROPERTY, &property, sizeof property, &value, sizeof value,
                                      &bytes);
  }

  // One read of `count` frames, each with its own data buffer.
  struct Read {
    // One KS_VIDEO_STREAM_HEADER per frame, contiguous, because the whole vector is the read's
    // output buffer.
    std::vector<KS_VIDEO_STREAM_HEADER> headers;
    std::vector<std::vector<std::uint8_t>> buffers;
    ksuser::OVERLAPPED overlapped{};
    HANDLE event = nullptr;

    explicit Read(std::size_t count = 1, ULONG extent = 4608) : headers(count), buffers(count) {
      for (std::size_t i = 0; i < count; ++i) {
        // The 0xEE fill marks every byte that a completion has not written.
        buffers[i].assign(extent, 0xEE);
        headers[i] = KS_VIDEO_STREAM_HEADER{};
        headers[i].StreamHeader.Size = sizeof(KS_VIDEO_STREAM_HEADER);
        headers[i].StreamHeader.FrameExtent = extent;
        headers[i].StreamHeader.Data = buffers[i].data();
      }
      event = ksuser::CreateEventW(true, false);
      overlapped.hEvent = event;
    }
    // A read must be over before its buffers go, as on Windows.
    ~Read() {
      EXPECT_TRUE(Done()) << "a read is still in flight while its buffers are freed";
      ksuser::CloseHandle(event);
    }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

    DWORD Submit(HANDLE pin) {
      // The output length counts the headers, frames × sizeof(KS_VIDEO_STREAM_HEADER), with no
      // input buffer.
      return ksuser::DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, headers.data(),
                                     static_cast<DWORD>(headers.size() * sizeof(KS_VIDEO_STREAM_HEADER)), nullptr,
                                     &overlapped);
    }
    // Waits up to the given machine time for completion, then gives its result.
    DWORD Finish(HANDLE pin, DWORD milliseconds = 1000) {
      // On timeout the overlapped result is not read and ERROR_IO_INCOMPLETE is returned; the read
      // may still be in flight.
      if (ksuser::WaitForSingleObject(event, milliseconds) != ksuser::kWaitObject0) return ERROR_IO_INCOMPLETE;
      DWORD bytes = 0;
      return ksuser::GetOverlappedResult(pin, &overlapped, &bytes, false);
    }
    // Internal holds STATUS_PENDING until the completion writes the final status, possibly from
    // another thread, hence the atomic read; atomic_ref needs a non-const reference, hence the
    // const_cast.
    bool Done() const { return std::atomic_ref<ULONG_PTR>(const_cast<ULONG_PTR&>(overlapped.Internal)).load() !=
                               static_cast<ULONG_PTR>(STATUS_PENDING); }
  };

  // A second process id, whose handles TearDown closes as well.
  static constexpr DWORD kOtherProcess = 2000;

  std::shared_ptr<testing_support::TestDevice> device_;
  sim::PciSlot slot_;
  std::unique_ptr<ksim::PnpManager> pnp_;
  // Set by AddDevice; null until then.
  ksim::DeviceNode* node_ = nullptr;
};

}  // namespace kstest
