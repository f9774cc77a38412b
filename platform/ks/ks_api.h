// The class driver services a kernel-streaming minidriver calls, under their Windows names.
#pragma once

#include "platform/ks/ks_clock.h"
#include "platform/ks/ks_objects.h"

// Driver and devices.
NTSTATUS KsInitializeDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPathName,
                            const KSDEVICE_DESCRIPTOR* Descriptor);
NTSTATUS KsAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject);
PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT FunctionalDeviceObject);
void KsAcquireDevice(PKSDEVICE Device);
void KsReleaseDevice(PKSDEVICE Device);
void KsDeviceRegisterAdapterObject(PKSDEVICE Device, PADAPTER_OBJECT AdapterObject, ULONG MaxMappingsByteCount,
                                   ULONG MappingTableStride);
// DataType value for KsDeviceGetBusData and KsDeviceSetBusData that selects the PCI configuration
// space. It is the only bus data type named among these declarations.
constexpr ULONG PCI_WHICHSPACE_CONFIG = 0x0;
// Bytes read from (written to) the device's bus configuration space.
ULONG KsDeviceGetBusData(PKSDEVICE Device, ULONG DataType, PVOID Buffer, ULONG Offset, ULONG Length);
ULONG KsDeviceSetBusData(PKSDEVICE Device, ULONG DataType, PVOID Buffer, ULONG Offset, ULONG Length);

// Filter factories and pin-less filters.
NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor, PCWSTR RefString,
                               PSECURITY_DESCRIPTOR SecurityDescriptor, ULONG CreateItemFlags,
                               PFNKSFILTERFACTORYPOWER SleepCallback, PFNKSFILTERFACTORYPOWER WakeCallback,
                               PKSFILTERFACTORY* FilterFactory);
NTSTATUS KsDeleteFilterFactory(PKSFILTERFACTORY FilterFactory);
NTSTATUS KsFilterFactorySetDeviceClassesState(PKSFILTERFACTORY FilterFactory, BOOLEAN NewState);
NTSTATUS KsRegisterFilterWithNoKSPins(PDEVICE_OBJECT DeviceObject, const GUID* InterfaceClassGUID, ULONG PinCount,
                                      BOOL* PinDirection, KSPIN_MEDIUM* MediumList, GUID* CategoryList);

// Objects and their relations.
PKSDEVICE KsGetDevice(PVOID Object);
// Returns a factory's device, a filter's factory or a pin's filter. A device or a stream pointer
// gets null.
PVOID KsGetParent(PVOID Object);
// Works for requests on a pin as well as on a filter, returning the pin's parent filter for the
// former; any other request gets null.
PKSFILTER KsGetFilterFromIrp(PIRP Irp);
PKSPIN KsGetPinFromIrp(PIRP Irp);
PKSFILTER KsPinGetParentFilter(PKSPIN Pin);
ULONG KsFilterGetChildPinCount(PKSFILTER Filter, ULONG PinId);
PKSPIN KsFilterGetFirstChildPin(PKSFILTER Filter, ULONG PinId);
PKSPIN KsPinGetNextSiblingPin(PKSPIN Pin);
void KsFilterAcquireControl(PKSFILTER Filter);
void KsFilterReleaseControl(PKSFILTER Filter);

// Object bags and private copies of descriptor fields.
NTSTATUS _KsEdit(KSOBJECT_BAG ObjectBag, PVOID* PointerToPointerToItem, ULONG NewSize, ULONG OldSize, ULONG Tag);
// Object must have a Bag member, as KSDEVICE, KSFILTERFACTORY, KSFILTER and KSPIN do. Both sizes
// are sizeof the pointed-to type, so for a const KSPIN_DESCRIPTOR_EX* field the call passes 136
// and 136 and the copy keeps its size. The cast chain drops const from the pointer-to-pointer, so
// fields declared as pointers to const descriptors can be passed.
#define KsEdit(Object, PointerToPointer, Tag)                                                             \
  _KsEdit((Object)->Bag, reinterpret_cast<PVOID*>(const_cast<void*>(static_cast<const void*>(PointerToPointer))), \
          sizeof(**(PointerToPointer)), sizeof(**(PointerToPointer)), (Tag))
// Like KsEdit but with sizes from the caller, so the copy can be larger than the original. For
// example, a range list grown from 2 to 3 pointers is NewSize 24 and OldSize 16 on x64.
#define KsEditSized(Object, PointerToPointer, NewSize, OldSize, Tag)                                       \
  _KsEdit((Object)->Bag, reinterpret_cast<PVOID*>(const_cast<void*>(static_cast<const void*>(PointerToPointer))), \
          (NewSize), (OldSize), (Tag))
NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, PFNKSFREE Free);
ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, BOOLEAN Free);

// Streaming.
PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN Pin, KSSTREAM_POINTER_STATE State);
NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER StreamPointer, PFNKSSTREAMPOINTER CancelCallback, ULONG ContextSize,
                              PKSSTREAM_POINTER* CloneStreamPointer);
NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER StreamPointer);
NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER StreamPointer, ULONG InUsed, ULONG OutUsed, BOOLEAN Eject);
NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER StreamPointer);
void KsStreamPointerUnlock(PKSSTREAM_POINTER StreamPointer, BOOLEAN Eject);
void KsStreamPointerDelete(PKSSTREAM_POINTER StreamPointer);
void KsStreamPointerSetStatusCode(PKSSTREAM_POINTER StreamPointer, NTSTATUS Status);
PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN Pin);
PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER StreamPointer);
void KsPinAttemptProcessing(PKSPIN Pin, BOOLEAN Asynchronous);
NTSTATUS KsPinGetReferenceClockInterface(PKSPIN Pin, PIKSREFERENCECLOCK* Interface);
