// Mapping and releasing the application's sections. The section is opened with the requesting
// application's rights checked and read access only; the view is mapped and locked read-only, in
// the requesting process, which is recorded so the view is unmapped there whoever releases it.
#include <cstring>

#include "driver/core/lock_guards.h"
#include "driver/ks/virtual_camera/virtual_camera.h"
#include "platform/kernel/wdm.h"

namespace {

constexpr ULONG kNameTag = POOL_TAG("Vcam");
constexpr char16_t kVideoPrefix[] = u"\\BaseNamedObjects\\ORBA.VCAM.V.SHARE.MEMORY.";
constexpr char16_t kAudioPrefix[] = u"\\BaseNamedObjects\\ORBA.VCAM.A.SHARE.MEMORY.";
// Both prefixes have the same length, so one count serves either; the -1 drops the terminator from
// the count.
constexpr ULONG kPrefixLength = sizeof kVideoPrefix / sizeof(char16_t) - 1;
// The two extra characters hold the index digits.
constexpr ULONG kNameLength = kPrefixLength + 2;

// The section's name with the two-digit index, in a counted string of non-paged pool.
bool BuildName(VirtualDirection direction, ULONG index, UNICODE_STRING* name) {
  // There is room for a terminator; VirtualCamera_Map frees the buffer with the same tag once the
  // open is done.
  auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPool, (kNameLength + 1) * sizeof(WCHAR), kNameTag));
  if (buffer == nullptr) return false;
  std::memcpy(buffer, direction == VirtualDirection::kVideo ? kVideoPrefix : kAudioPrefix,
              kPrefixLength * sizeof(WCHAR));
  // Only the last two decimal digits of index are used: 7 becomes "07" and 123 becomes "23".
  buffer[kPrefixLength] = static_cast<WCHAR>(u'0' + index / 10 % 10);
  buffer[kPrefixLength + 1] = static_cast<WCHAR>(u'0' + index % 10);
  buffer[kNameLength] = 0;
  RtlInitUnicodeString(name, buffer);
  return true;
}

// Header fields are copied out with memcpy, so the reads need no alignment.
ULONG HeaderWord(const UCHAR* header, ULONG offset) {
  ULONG word;
  std::memcpy(&word, header + offset, sizeof word);
  return word;
}

LONGLONG HeaderQuad(const UCHAR* header, ULONG offset) {
  LONGLONG quad;
  std::memcpy(&quad, header + offset, sizeof quad);
  return quad;
}

// Copies the header once from the system mapping and prints fixed fields for video or audio; with
// no system mapping it prints zeros.
void LogHeader(VirtualDirection direction, const VirtualSection& section) {
  UCHAR header[kVirtualCameraHeaderSize] = {};
  if (section.SystemAddress != nullptr) std::memcpy(header, section.SystemAddress, sizeof header);
  const auto view = static_cast<LONGLONG>(reinterpret_cast<ULONG_PTR>(section.View));
  const auto system = static_cast<LONGLONG>(reinterpret_cast<ULONG_PTR>(section.SystemAddress));
  if (direction == VirtualDirection::kVideo) {
    DbgPrint("AV_VCAM_INFO( %08X, %d, %d, %d, %lld, %lld, %lld )\n", HeaderWord(header, 0), HeaderWord(header, 4),
             HeaderWord(header, 8), HeaderWord(header, 12), HeaderQuad(header, 24), view, system);
  } else {
    DbgPrint("AV_VCAM_INFO( %d, %d, %d, %lld, %lld )\n", HeaderWord(header, 40), HeaderWord(header, 44),
             HeaderWord(header, 48), view, system);
  }
}

// Locks the view's pages for reading and maps them into system space; nothing kept on failure.
NTSTATUS LockView(VirtualSection* section) {
  // A view that cannot hold the header carries no payload size to read.
  if (section->ViewSize < kVirtualCameraHeaderSize || section->ViewSize > 0xFFFFFFFFu) return STATUS_INVALID_VIEW_SIZE;
  // The size check above keeps the view within a ULONG, so this cast loses nothing.
  PMDL mdl = IoAllocateMdl(section->View, static_cast<ULONG>(section->ViewSize), FALSE, FALSE, nullptr);
  if (mdl == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // The pages are probed as user-mode memory with read access only, matching the read-only view.
  MmProbeAndLockPages(mdl, UserMode, IoReadAccess);
  if ((mdl->MdlFlags & MDL_PAGES_LOCKED) == 0) {
    IoFreeMdl(mdl);
    return STATUS_ACCESS_VIOLATION;
  }
  // The system-space mapping lets the payload be read without being in the owner process, where
  // the view itself lives.
  PVOID system = MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, NormalPagePriority);
  if (system == nullptr) {
    // This failure path undoes the lock and frees the MDL, leaving Mdl and SystemAddress unset.
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // Mdl and SystemAddress are only ever set together, which VirtualCamera_Release and
  // VirtualCamera_Payload test for.
  section->Mdl = mdl;
  section->SystemAddress = system;
  return STATUS_SUCCESS;
}

void LockCamera(CDevice* device) {
  // m_VirtualCameraLock is a semaphore used as a mutex: it is waited on here without a timeout and
  // released by one count in UnlockCamera.
  KeWaitForSingleObject(&device->m_VirtualCameraLock, Executive, KernelMode, FALSE, nullptr);
}

void UnlockCamera(CDevice* device) { KeReleaseSemaphore(&device->m_VirtualCameraLock, 0, 1, FALSE); }

// The view exists in the process that mapped it. A release from any other process attaches to the
// owner first, so ZwCurrentProcess names the right address space, and then detaches.
void UnmapViewInOwner(VirtualSection* section) {
  PEPROCESS owner = section->Owner;
  const bool attach = owner != nullptr && owner != PsGetCurrentProcess();
  KAPC_STATE state{};
  if (attach) KeStackAttachProcess(owner, &state);
  ZwUnmapViewOfSection(ZwCurrentProcess(), section->View);
  if (attach) KeUnstackDetachProcess(&state);
}

}  // namespace

VirtualSection* VirtualCamera_Section(CDevice* Device, VirtualDirection Direction) {
  return Direction == VirtualDirection::kVideo ? &Device->m_VirtualVideoSection : &Device->m_VirtualAudioSection;
}

// Unmaps the system mapping and unlocks the pages before unmapping the view they describe, then
// closes the handle and zeroes every field, so a second call on the same section does nothing.
void VirtualCamera_Release(VirtualSection* Section) {
  if (Section->Mdl != nullptr && Section->SystemAddress != nullptr) {
    MmUnmapLockedPages(Section->SystemAddress, Section->Mdl);
    MmUnlockPages(Section->Mdl);
    IoFreeMdl(Section->Mdl);
  }
  if (Section->View != nullptr) UnmapViewInOwner(Section);
  if (Section->Section != nullptr) ZwClose(Section->Section);
  std::memset(static_cast<void*>(Section), 0, sizeof *Section);
}

NTSTATUS VirtualCamera_Map(CDevice* Device, VirtualDirection Direction, ULONG Index, PVOID Filter) {
  VirtualSection* section = VirtualCamera_Section(Device, Direction);
  VirtualCamera_Release(section);  // a second map replaces the first instead of leaking it

  UNICODE_STRING name;
  // This is the only early return; every later path reaches the free of the name buffer.
  if (!BuildName(Direction, Index, &name)) return STATUS_INSUFFICIENT_RESOURCES;
  OBJECT_ATTRIBUTES attributes;
  // A kernel handle keeps the section handle out of the application's handle table.
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE | OBJ_FORCE_ACCESS_CHECK,
                             nullptr, nullptr);
  HANDLE handle = nullptr;
  NTSTATUS status = ZwOpenSection(&handle, SECTION_MAP_READ, &attributes);
  DbgPrint("ZwOpenSection( \"%ws\", %08X, %08X )\n", name.Buffer, status,
           static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(handle)));
  if (NT_SUCCESS(status)) {
    PVOID view = nullptr;
    SIZE_T viewSize = 0;
    // A view size of 0 on input maps the whole section and returns the size actually mapped; the
    // commit size asks for at least the header.
    status = ZwMapViewOfSection(handle, ZwCurrentProcess(), &view, 0, kVirtualCameraHeaderSize, nullptr, &viewSize,
                                ViewShare, 0, PAGE_READONLY);
    DbgPrint("ZwMapViewOfSection( %08X, %08X, %d, %d )\n", status,
             static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(view)), kVirtualCameraHeaderSize,
             static_cast<ULONG>(viewSize));
    if (!NT_SUCCESS(status)) {
      ZwClose(handle);
    } else {
      section->Section = handle;
      section->View = view;
      section->ViewSize = viewSize;
      // Owner is the process that issued the request, which UnmapViewInOwner attaches to later;
      // OwnerFilter lets VirtualCamera_ReleaseFilter pick out this filter's sections.
      section->Owner = PsGetCurrentProcess();
      section->OwnerFilter = Filter;
      status = LockView(section);
      // The header is logged whether or not the lock succeeded; without a system address it prints
      // zeros.
      LogHeader(Direction, *section);
      // A view that cannot be read is no mapping: the application hears so and nothing stays.
      if (!NT_SUCCESS(status)) VirtualCamera_Release(section);
    }
  }
  ExFreePoolWithTag(name.Buffer, kNameTag);
  return status;
}

VirtualPayload VirtualCamera_Payload(const VirtualSection* Section) {
  // Every field must be set and the view must hold the header, otherwise null data makes the
  // pushes return at once.
  if (Section->Section == nullptr || Section->View == nullptr || Section->Mdl == nullptr ||
      Section->SystemAddress == nullptr || Section->ViewSize < kVirtualCameraHeaderSize) {
    return {nullptr, 0, 0};
  }
  const auto* base = static_cast<const UCHAR*>(Section->SystemAddress);
  // Read once: the application may rewrite the header while the driver copies.
  const ULONG declared =
      std::atomic_ref<const ULONG>(*reinterpret_cast<const ULONG*>(base + kVirtualCameraPayloadSizeOffset))
          .load(std::memory_order_acquire);
  // room is the view past the header, and size is the declared size capped at room: a 4,096-byte
  // view declaring 10,000 gives a Size of 4,016 while DeclaredSize keeps 10,000.
  const SIZE_T room = Section->ViewSize - kVirtualCameraHeaderSize;
  const ULONG size = declared < room ? declared : static_cast<ULONG>(room < 0xFFFFFFFFu ? room : 0xFFFFFFFFu);
  return {base + kVirtualCameraHeaderSize, size, declared};
}

void VirtualCamera_ReleaseFilter(CDevice* Device, PVOID Filter) {
  LockCamera(Device);
  // Only sections mapped through this filter are released; a section mapped by another filter
  // stays mapped.
  for (VirtualSection* section : {&Device->m_VirtualVideoSection, &Device->m_VirtualAudioSection}) {
    if (section->Section != nullptr && section->OwnerFilter == Filter) VirtualCamera_Release(section);
  }
  UnlockCamera(Device);
}

void VirtualCamera_ReleaseAll(CDevice* Device) {
  LockCamera(Device);
  // Both directions are released whatever their owner filter, under the camera lock.
  VirtualCamera_Release(&Device->m_VirtualVideoSection);
  VirtualCamera_Release(&Device->m_VirtualAudioSection);
  UnlockCamera(Device);
}

namespace {

NTSTATUS OnProperty(const CustomRequest& request, VirtualDirection direction) {
  CDevice* device = request.Device;
  // While the virtual capture device setting is 0, every request succeeds without doing anything.
  if (ReadULongAcquire(&device->m_nCustomVirtualCaptureDeviceProperty) == 0) return STATUS_SUCCESS;
  const ULONG value = request.Word();
  NTSTATUS status = STATUS_SUCCESS;
  // The camera lock is held across the whole operation, so maps, pushes and unmaps of either
  // direction never overlap each other or ReleaseFilter and ReleaseAll.
  LockCamera(device);
  switch (value) {
    case kVirtualCameraMap:
      // The request's settings index selects the section name, and its filter becomes the owner
      // filter.
      status = VirtualCamera_Map(device, direction, request.SettingsIndex, request.Filter->KsFilter);
      break;
    case kVirtualCameraPush:
      if (direction == VirtualDirection::kVideo) {
        VirtualCamera_PushVideo(device);
      } else {
        VirtualCamera_PushAudio(device);
      }
      break;
    case kVirtualCameraUnmap:
      // Unmapping a section that holds nothing does nothing.
      VirtualCamera_Release(VirtualCamera_Section(device, direction));
      break;
    // Unknown values change nothing and succeed.
    default:
      break;
  }
  UnlockCamera(device);
  return status;
}

}  // namespace

NTSTATUS VirtualCamera_OnVideoProperty(const CustomRequest& Request) {
  return OnProperty(Request, VirtualDirection::kVideo);
}

NTSTATUS VirtualCamera_OnAudioProperty(const CustomRequest& Request) {
  return OnProperty(Request, VirtualDirection::kAudio);
}
