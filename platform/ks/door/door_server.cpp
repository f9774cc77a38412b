// The class driver's side of the door: requests from applications are resolved through the
// handle table of their process and carried out in the calling thread, in that process.
#include <algorithm>
#include <cstring>

#include "platform/kernel/process/process_context.h"
#include "platform/ks/builtin_properties.h"
#include "platform/ks/clock_impl.h"
#include "platform/ks/device.h"
#include "platform/ks/door/door_request.h"
#include "platform/ks/door/handle_table.h"
#include "platform/ks/filter.h"
#include "platform/ks/interface_registry.h"
#include "platform/ks/ks_api.h"
#include "platform/ks/ks_ioctl.h"
#include "platform/ks/pin.h"
#include "platform/ks/property_dispatch.h"
#include "platform/ks/request_irp.h"
#include "platform/ks/stream_request.h"

namespace ksim::ks::door {

namespace {

// A reply carrying only a status; the handle, output and information stay zero or empty.
Reply WithStatus(NTSTATUS status) {
  Reply reply;
  reply.status = status;
  return reply;
}

Reply Open(Request& request) {
  FilterFactoryImpl* factory = nullptr;
  // BeginOpen resolves the path to a filter factory and admits the open against a removal. A
  // filter whose Create fails is released rather than given a handle.
  NTSTATUS status = InterfaceRegistry::Instance().BeginOpen(request.path, &factory);
  if (!NT_SUCCESS(status)) return WithStatus(status);
  auto* filter = new FilterImpl(factory);
  status = filter->Create();
  if (!NT_SUCCESS(status)) {
    filter->Release();
    return WithStatus(status);
  }
  Reply reply;
  reply.handle = InsertHandle(request.process_id, std::make_shared<FilterFile>(filter));
  return reply;
}

Reply CreatePin(Request& request) {
  std::shared_ptr<KernelFile> file = LookupHandle(request.process_id, request.handle);
  // Pins are created only through a filter handle, and the request is refused with the device's
  // status once it was removed by surprise. The input is the KSPIN_CONNECT followed by its
  // KSDATAFORMAT.
  if (file == nullptr || file->kind() != KernelFile::Kind::kFilter) return WithStatus(STATUS_INVALID_HANDLE);
  FilterImpl* filter = static_cast<FilterFile*>(file.get())->filter;
  NTSTATUS status = filter->device()->AdmitRequest();
  if (!NT_SUCCESS(status)) return WithStatus(status);
  PinImpl* pin = nullptr;
  status = filter->CreatePin(request.input, &pin);
  if (!NT_SUCCESS(status)) return WithStatus(status);
  Reply reply;
  reply.handle = InsertHandle(request.process_id, std::make_shared<PinFile>(pin));
  return reply;
}

Reply Property(FilterImpl* filter, PFILE_OBJECT object, const AutomationScope& scope, Request& request) {
  // The property runs through an IRP on the target file object that carries the control code. The
  // filter's control lock is held around the dispatch.
  RequestIrp irp(filter->file()->DeviceObject, object, IRP_MJ_DEVICE_CONTROL);
  irp.stack()->Parameters.DeviceIoControl.IoControlCode = request.io_control;
  filter->AcquireControl();
  NTSTATUS status = DispatchProperty(scope, irp.get(), request.input, request.output);
  filter->ReleaseControl();
  Reply reply;
  reply.status = status;
  reply.information = irp.get()->IoStatus.Information;
  // NT_ERROR holds only for error severity, so a warning such as STATUS_BUFFER_OVERFLOW still
  // returns its data. On an error only the status and information go back. A 64-byte buffer with
  // 16 bytes reported returns 16 bytes.
  if (!NT_ERROR(status)) {
    // Only what the handler reports returned goes back, and never more than the caller's buffer.
    std::size_t returned = std::min<std::size_t>(reply.information, request.output.size());
    request.output.resize(returned);
    reply.output = std::move(request.output);
  }
  return reply;
}

// A clock object answers the time an application reads it by, with the size rules of any
// property: no output buffer asks for the size, a short one is refused.
Reply ClockProperty(ClockImpl* clock, const Request& request) {
  if (request.io_control != IOCTL_KS_PROPERTY) return WithStatus(STATUS_INVALID_DEVICE_REQUEST);
  KSPROPERTY property{};
  if (request.input.size() < sizeof property) return WithStatus(STATUS_INVALID_BUFFER_SIZE);
  std::memcpy(&property, request.input.data(), sizeof property);
  // Only the clock property set is served, and only a plain get; flags with any other bit set are
  // refused with STATUS_NOT_FOUND.
  if (property.Set != KSPROPSETID_Clock) return WithStatus(STATUS_PROPSET_NOT_FOUND);
  if (property.Flags != KSPROPERTY_TYPE_GET) return WithStatus(STATUS_NOT_FOUND);
  LONGLONG time = 0;
  switch (property.Id) {
    case KSPROPERTY_CLOCK_TIME: time = clock->GetTime(); break;
    case KSPROPERTY_CLOCK_PHYSICALTIME: time = clock->GetPhysicalTime(); break;
    default: return WithStatus(STATUS_NOT_FOUND);
  }
  Reply reply;
  if (request.output.size() < sizeof time) {
    // No output buffer gives STATUS_BUFFER_OVERFLOW with information 8, the size of the time. 1 to
    // 7 bytes give STATUS_BUFFER_TOO_SMALL with information 0. 8 or more bytes get the 8-byte
    // time.
    reply.status = request.output.empty() ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
    reply.information = request.output.empty() ? sizeof time : 0;
    return reply;
  }
  reply.information = sizeof time;
  reply.output.resize(sizeof time);
  std::memcpy(reply.output.data(), &time, sizeof time);
  return reply;
}

Reply DeviceControl(Request& request, Completion& completion) {
  std::shared_ptr<KernelFile> file = LookupHandle(request.process_id, request.handle);
  if (file == nullptr) return WithStatus(STATUS_INVALID_HANDLE);
  // A clock handle is answered before any device check, since it belongs to no device. A pin
  // handle is served through its filter, and any other kind is refused.
  if (file->kind() == KernelFile::Kind::kClock) return ClockProperty(static_cast<ClockFile*>(file.get())->clock, request);
  FilterImpl* filter = nullptr;
  PinImpl* pin = nullptr;
  if (file->kind() == KernelFile::Kind::kFilter) {
    filter = static_cast<FilterFile*>(file.get())->filter;
  } else if (file->kind() == KernelFile::Kind::kPin) {
    pin = static_cast<PinFile*>(file.get())->pin;
    filter = pin->filter();
  } else {
    return WithStatus(STATUS_INVALID_DEVICE_REQUEST);
  }
  NTSTATUS status = filter->device()->AdmitRequest();
  if (!NT_SUCCESS(status)) return WithStatus(status);

  switch (request.io_control) {
    case IOCTL_KS_PROPERTY: {
      // The scope gives DispatchProperty the filter descriptor, the pin's or filter's own
      // automation table, and the built-in table for that kind of object.
      AutomationScope scope;
      scope.filter = filter->ks()->Descriptor;
      if (pin != nullptr) {
        scope.own = pin->descriptor()->AutomationTable;
        scope.builtin = BuiltinPinAutomation();
        return Property(filter, pin->file(), scope, request);
      }
      scope.own = filter->ks()->Descriptor->AutomationTable;
      scope.builtin = BuiltinFilterAutomation();
      return Property(filter, filter->file(), scope, request);
    }
    case IOCTL_KS_READ_STREAM:
    case IOCTL_KS_WRITE_STREAM: {
      if (pin == nullptr) return WithStatus(STATUS_INVALID_DEVICE_REQUEST);
      // Stream I/O needs a pin handle and a completion to report through; a caller of Submit
      // without one is refused.
      if (!completion) return WithStatus(STATUS_INVALID_PARAMETER);
      bool read = request.io_control == IOCTL_KS_READ_STREAM;
      std::unique_ptr<StreamRequest> stream;
      // The output holds the stream headers; payloads carry a write's data and locked carries a
      // read's spans. The file identifies the handle, which is what CancelIo later passes to
      // Cancel.
      status = StreamRequest::Build(std::move(request.output), std::move(request.payloads), std::move(request.locked),
                                    pin->header_size(), read, file.get(), std::move(completion), &stream);
      if (!NT_SUCCESS(status)) return WithStatus(status);
      // Its status is the whole reply; when that status is STATUS_PENDING, the completion delivers
      // the result later.
      return WithStatus(pin->SubmitStream(std::move(stream), read));
    }
    default:
      return WithStatus(STATUS_INVALID_DEVICE_REQUEST);
  }
}

Reply CancelIo(Request& request) {
  std::shared_ptr<KernelFile> file = LookupHandle(request.process_id, request.handle);
  if (file == nullptr) return WithStatus(STATUS_INVALID_HANDLE);
  // Only pins carry I/O to cancel; any other valid handle succeeds with no effect.
  if (file->kind() == KernelFile::Kind::kPin) static_cast<PinFile*>(file.get())->pin->Cancel(file.get());
  return WithStatus(STATUS_SUCCESS);
}

Reply EventOperation(Request& request) {
  std::shared_ptr<KernelFile> file = LookupHandle(request.process_id, request.handle);
  if (file == nullptr || file->kind() != KernelFile::Kind::kEvent) return WithStatus(STATUS_INVALID_HANDLE);
  PKEVENT event = &static_cast<EventFile*>(file.get())->event;
  switch (request.operation) {
    case Operation::kSetEvent: KeSetEvent(event, 0, FALSE); return WithStatus(STATUS_SUCCESS);
    case Operation::kResetEvent: KeResetEvent(event); return WithStatus(STATUS_SUCCESS);
    default: {
      LARGE_INTEGER timeout;
      // The timeout goes to the kernel as a relative time: 10,000,000 (one second in 100 ns units)
      // becomes -10,000,000. Any negative value waits without limit, and the wait's status, such
      // as STATUS_TIMEOUT, is the reply.
      timeout.QuadPart = -request.timeout;
      return WithStatus(KeWaitForSingleObject(event, UserRequest, UserMode, FALSE,
                                              request.timeout < 0 ? nullptr : &timeout));
    }
  }
}

Reply Close(Request& request) {
  // The handle leaves the table first, so no later lookup can find it.
  std::shared_ptr<KernelFile> file = RemoveHandle(request.process_id, request.handle);
  if (file == nullptr) return WithStatus(STATUS_INVALID_HANDLE);
  file.reset();  // closes the object unless a request on it is still running
  return WithStatus(STATUS_SUCCESS);
}

}  // namespace

Reply Submit(Request&& request, Completion completion) {
  // The work runs with the requesting process as the current one for as long as this call lasts.
  ProcessContext process(request.process_id);
  switch (request.operation) {
    case Operation::kEnumerateInterfaces: {
      Reply reply;
      // Enumeration needs no handle; it lists the registry's interfaces of one category.
      reply.interfaces = InterfaceRegistry::Instance().Enumerate(request.category);
      return reply;
    }
    case Operation::kOpen: return Open(request);
    case Operation::kClose: return Close(request);
    case Operation::kCreatePin: return CreatePin(request);
    case Operation::kDeviceControl: return DeviceControl(request, completion);
    case Operation::kCancelIo: return CancelIo(request);
    case Operation::kCreateEvent: {
      Reply reply;
      reply.handle = InsertHandle(request.process_id,
                                  std::make_shared<EventFile>(request.manual_reset, request.initial_state));
      return reply;
    }
    case Operation::kSetEvent:
    case Operation::kResetEvent:
    case Operation::kWait: return EventOperation(request);
    case Operation::kCreateClock: {
      Reply reply;
      reply.handle = InsertHandle(request.process_id, std::make_shared<ClockFile>());
      return reply;
    }
    case Operation::kCloseProcess: {
      std::vector<std::shared_ptr<KernelFile>> files = RemoveProcessHandles(request.process_id);
      // As at a process's end: its pending I/O is cancelled first, then its handles close.
      for (const std::shared_ptr<KernelFile>& file : files) {
        if (file->kind() == KernelFile::Kind::kPin) static_cast<PinFile*>(file.get())->pin->Cancel(file.get());
      }
      // Cleared only after every pin was cancelled, so no handle of the process is released before
      // all its pins' I/O was cancelled.
      files.clear();
      return WithStatus(STATUS_SUCCESS);
    }
  }
  // An operation value outside the enum falls through to here.
  return WithStatus(STATUS_INVALID_PARAMETER);
}

}  // namespace ksim::ks::door
