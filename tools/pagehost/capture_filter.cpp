/*
 * Opens the Nth interface of the video capture category through the ksuser door, and closes its
 * handle on destruction.
 */
#include "tools/pagehost/capture_filter.h"

#include "platform/ks/user/ks_user.h"

namespace pagehost {

unsigned long UseMachineService(const std::string& socket) { return ksuser::UseMachine(socket); }

CaptureFilter::CaptureFilter(int index) {
  std::vector<ksuser::DeviceInterface> filters = ksuser::EnumerateDeviceInterfaces(KSCATEGORY_VIDEO);
  // An index outside the enumeration leaves no handle and sets ERROR_FILE_NOT_FOUND.
  if (index < 0 || index >= static_cast<int>(filters.size())) {
    error_ = ERROR_FILE_NOT_FOUND;
    return;
  }
  HANDLE handle = nullptr;
  error_ = ksuser::OpenDevice(filters[static_cast<std::size_t>(index)].path, &handle);
  // handle_ is set only on success, so the destructor closes only a handle that was actually
  // opened.
  if (error_ == ERROR_SUCCESS) handle_ = handle;
}

CaptureFilter::~CaptureFilter() {
  if (handle_ != nullptr) ksuser::CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace pagehost
