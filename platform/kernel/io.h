// Driver and device objects, I/O request packets, hardware resource lists, DMA adapters and
// device properties.
#pragma once

#include "platform/kernel/nt_status.h"
#include "platform/kernel/nt_types.h"

// Forward declarations that let the dispatch and callback pointer types below name these
// structures before they are defined.
struct DEVICE_OBJECT;
struct DRIVER_OBJECT;
struct IRP;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PIRP = IRP*;

using PDRIVER_DISPATCH = NTSTATUS (*)(PDEVICE_OBJECT DeviceObject, PIRP Irp);
using PDRIVER_ADD_DEVICE = NTSTATUS (*)(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject);
using PDRIVER_UNLOAD = void (*)(PDRIVER_OBJECT DriverObject);
using PDRIVER_INITIALIZE = NTSTATUS (*)(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

// Major function codes index DRIVER_OBJECT::MajorFunction and are stored in
// IO_STACK_LOCATION::MajorFunction.
constexpr int IRP_MJ_CREATE = 0x00;
constexpr int IRP_MJ_CLOSE = 0x02;
constexpr int IRP_MJ_READ = 0x03;
constexpr int IRP_MJ_DEVICE_CONTROL = 0x0E;
constexpr int IRP_MJ_POWER = 0x16;
constexpr int IRP_MJ_SYSTEM_CONTROL = 0x17;
constexpr int IRP_MJ_PNP = 0x1B;
// This equals IRP_MJ_PNP, the highest code, so MajorFunction has 0x1B + 1 = 28 entries, indexed 0
// through 0x1B.
constexpr int IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

// Minor codes for IRP_MJ_PNP, carried in IO_STACK_LOCATION::MinorFunction.
constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
constexpr UCHAR IRP_MN_CANCEL_REMOVE_DEVICE = 0x03;
constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
constexpr UCHAR IRP_MN_QUERY_STOP_DEVICE = 0x05;
constexpr UCHAR IRP_MN_CANCEL_STOP_DEVICE = 0x06;
constexpr UCHAR IRP_MN_QUERY_CAPABILITIES = 0x09;
constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;
// These are minor codes of IRP_MJ_POWER. They reuse 0x02 and 0x03, the values of the PnP
// REMOVE_DEVICE and CANCEL_REMOVE_DEVICE codes, so a minor code means something only after the
// major code is checked.
constexpr UCHAR IRP_MN_SET_POWER = 0x02;
constexpr UCHAR IRP_MN_QUERY_POWER = 0x03;

enum DEVICE_POWER_STATE {
  PowerDeviceUnspecified = 0,
  // Counting from Unspecified as 0, D0 through D3 are 1 through 4, and PowerDeviceMaximum (5) is a
  // count, not a state.
  PowerDeviceD0,
  PowerDeviceD1,
  PowerDeviceD2,
  PowerDeviceD3,
  PowerDeviceMaximum
};
enum SYSTEM_POWER_STATE {
  PowerSystemUnspecified = 0,
  PowerSystemWorking,
  PowerSystemSleeping1,
  PowerSystemSleeping2,
  PowerSystemSleeping3,
  PowerSystemHibernate,
  PowerSystemShutdown,
  // PowerSystemMaximum (7) sizes DEVICE_CAPABILITIES::DeviceState, one entry per system state
  // value 0 through 6.
  PowerSystemMaximum
};
enum POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState };
// Which member holds the value is given by the POWER_STATE_TYPE beside it, as in
// Parameters.Power.Type.
union POWER_STATE {
  SYSTEM_POWER_STATE SystemState;
  DEVICE_POWER_STATE DeviceState;
};

struct DEVICE_CAPABILITIES {
  USHORT Size;
  USHORT Version;
  ULONG Flags;  // DeviceD1, DeviceD2, LockSupported, ... as bits
  ULONG Address;
  ULONG UINumber;
  // Indexed by SYSTEM_POWER_STATE: entry i is the device power state used while the system is in
  // state i.
  DEVICE_POWER_STATE DeviceState[PowerSystemMaximum];
  SYSTEM_POWER_STATE SystemWake;
  DEVICE_POWER_STATE DeviceWake;
  ULONG D1Latency;
  ULONG D2Latency;
  ULONG D3Latency;
};
using PDEVICE_CAPABILITIES = DEVICE_CAPABILITIES*;

// Hardware resources.
enum INTERFACE_TYPE { InterfaceTypeUndefined = -1, Internal = 0, Isa = 1, PCIBus = 5 };
// Type selects the member of CM_PARTIAL_RESOURCE_DESCRIPTOR::u to read: Port and Memory share the
// Start/Length layout, and Interrupt has its own.
constexpr UCHAR CmResourceTypeNull = 0;
constexpr UCHAR CmResourceTypePort = 1;
constexpr UCHAR CmResourceTypeInterrupt = 2;
constexpr UCHAR CmResourceTypeMemory = 3;
constexpr UCHAR CmResourceShareUndetermined = 0;
constexpr UCHAR CmResourceShareDeviceExclusive = 1;
constexpr UCHAR CmResourceShareDriverExclusive = 2;
constexpr UCHAR CmResourceShareShared = 3;
// The meaning of Flags depends on Type, so equal values such as CM_RESOURCE_MEMORY_READ_WRITE and
// CM_RESOURCE_PORT_MEMORY (both 0) are told apart only by Type.
constexpr USHORT CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE = 0;
constexpr USHORT CM_RESOURCE_INTERRUPT_LATCHED = 1;
constexpr USHORT CM_RESOURCE_MEMORY_READ_WRITE = 0;
constexpr USHORT CM_RESOURCE_PORT_MEMORY = 0;
constexpr USHORT CM_RESOURCE_PORT_IO = 1;

#pragma pack(push, 4)
struct CM_PARTIAL_RESOURCE_DESCRIPTOR {
  UCHAR Type;
  UCHAR ShareDisposition;
  USHORT Flags;
  union {
    struct {
      PHYSICAL_ADDRESS Start;
      ULONG Length;
    } Generic, Port, Memory;
    struct {
      USHORT Level;
      USHORT Group;
      ULONG Vector;
      KAFFINITY Affinity;
    } Interrupt;
  } u;
};
struct CM_PARTIAL_RESOURCE_LIST {
  USHORT Version;
  USHORT Revision;
  ULONG Count;
  // A trailing array that holds Count descriptors in one allocation; entries after the first are
  // reached past the declared bound of 1.
  CM_PARTIAL_RESOURCE_DESCRIPTOR PartialDescriptors[1];
};
// A full descriptor has no fixed size, because its partial list does not. In a CM_RESOURCE_LIST
// with more than one entry, each next full descriptor starts after the last partial descriptor of
// the one before, so List[i] for i > 0 is not a valid way to reach it.
struct CM_FULL_RESOURCE_DESCRIPTOR {
  INTERFACE_TYPE InterfaceType;
  ULONG BusNumber;
  CM_PARTIAL_RESOURCE_LIST PartialResourceList;
};
struct CM_RESOURCE_LIST {
  ULONG Count;
  CM_FULL_RESOURCE_DESCRIPTOR List[1];
};
#pragma pack(pop)
// With 4-byte packing the 4-byte header is followed directly by the 16-byte union: Interrupt is 2
// + 2 + 4 + an 8-byte KAFFINITY, larger than the 12-byte Start/Length form. Natural alignment
// would pad the union to offset 8 and make the descriptor 24 bytes.
static_assert(sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR) == 20);
using PCM_PARTIAL_RESOURCE_DESCRIPTOR = CM_PARTIAL_RESOURCE_DESCRIPTOR*;
using PCM_RESOURCE_LIST = CM_RESOURCE_LIST*;

// Status and Pointer share storage. Information carries the result a request reports beside its
// status, such as a byte count.
struct IO_STATUS_BLOCK {
  union {
    NTSTATUS Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

struct FILE_OBJECT {
  PDEVICE_OBJECT DeviceObject;
  PVOID FsContext;
  PVOID FsContext2;
  UNICODE_STRING FileName;
  FILE_OBJECT* RelatedFileObject;
};
using PFILE_OBJECT = FILE_OBJECT*;

// One entry for each driver layer an IRP passes through. The Parameters member to read follows
// from MajorFunction and MinorFunction: StartDevice for PnP start, Power for IRP_MJ_POWER,
// DeviceCapabilities for capability queries, DeviceIoControl for IRP_MJ_DEVICE_CONTROL, and Others
// otherwise.
struct IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  union {
    struct {
      PCM_RESOURCE_LIST AllocatedResources;
      PCM_RESOURCE_LIST AllocatedResourcesTranslated;
    } StartDevice;
    struct {
      ULONG SystemContext;
      POWER_STATE_TYPE Type;
      POWER_STATE State;
      ULONG ShutdownType;
    } Power;
    struct {
      PDEVICE_CAPABILITIES Capabilities;
    } DeviceCapabilities;
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
    struct {
      PVOID Argument1;
      PVOID Argument2;
      PVOID Argument3;
      PVOID Argument4;
    } Others;
  } Parameters;
  PDEVICE_OBJECT DeviceObject;
  PFILE_OBJECT FileObject;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

// Stack is a fixed array of this many entries, so an IRP here has room for at most 8 stack
// locations.
constexpr CCHAR kMaxIrpStack = 8;

struct IRP {
  IO_STATUS_BLOCK IoStatus;
  PVOID SystemBuffer;  // AssociatedIrp.SystemBuffer
  PVOID UserBuffer;
  BOOLEAN Cancel;
  BOOLEAN PendingReturned;
  CCHAR StackCount;
  CCHAR CurrentLocation;  // 1-based index into Stack, as the I/O manager counts
  PVOID DriverContext[4];
  // Link for keeping the IRP on a LIST_ENTRY queue while it waits.
  LIST_ENTRY ListEntry;
  IO_STACK_LOCATION Stack[kMaxIrpStack];
};

PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP Irp);
PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP Irp);
// A driver that passes an IRP down prepares the next stack location with
// IoSkipCurrentIrpStackLocation or IoCopyCurrentIrpStackLocationToNext before calling
// IoCallDriver.
void IoSkipCurrentIrpStackLocation(PIRP Irp);
void IoCopyCurrentIrpStackLocationToNext(PIRP Irp);
void IoMarkIrpPending(PIRP Irp);
PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota);
void IoFreeIrp(PIRP Irp);
NTSTATUS IoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
void IoCompleteRequest(PIRP Irp, CCHAR PriorityBoost);
// The priority boost given to IoCompleteRequest when no boost is wanted.
constexpr CCHAR IO_NO_INCREMENT_BOOST = 0;

struct DRIVER_EXTENSION {
  PDRIVER_OBJECT DriverObject;
  PDRIVER_ADD_DEVICE AddDevice;
  ULONG Count;
  UNICODE_STRING ServiceKeyName;
};

struct DRIVER_OBJECT {
  SHORT Type;
  SHORT Size;
  // Head of the driver's device objects, which are chained through DEVICE_OBJECT::NextDevice.
  PDEVICE_OBJECT DeviceObject;
  ULONG Flags;
  DRIVER_EXTENSION* DriverExtension;
  UNICODE_STRING DriverName;
  PDRIVER_UNLOAD DriverUnload;
  // Dispatch routines indexed by IRP_MJ_* code, 28 slots.
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
  PVOID DriverInternal;  // the layer's own bookkeeping
};

// Bits combined in DEVICE_OBJECT::Flags.
constexpr ULONG DO_BUFFERED_IO = 0x00000004;
constexpr ULONG DO_DIRECT_IO = 0x00000010;
constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
constexpr ULONG DO_POWER_PAGABLE = 0x00002000;
// FILE_DEVICE_KS and FILE_DEVICE_BUS_EXTENDER are DeviceType values. FILE_DEVICE_SECURE_OPEN,
// despite its prefix, is a bit in Characteristics.
constexpr ULONG FILE_DEVICE_KS = 0x0000002F;
constexpr ULONG FILE_DEVICE_BUS_EXTENDER = 0x0000002A;
constexpr ULONG FILE_DEVICE_SECURE_OPEN = 0x00000100;

struct DEVICE_OBJECT {
  SHORT Type;
  USHORT Size;
  LONG ReferenceCount;
  PDRIVER_OBJECT DriverObject;
  PDEVICE_OBJECT NextDevice;
  // The device object stacked directly above this one, if any.
  PDEVICE_OBJECT AttachedDevice;
  ULONG Flags;
  ULONG Characteristics;
  PVOID DeviceExtension;
  ULONG DeviceType;
  // How many IRP stack locations a request sent to this device needs.
  CCHAR StackSize;
  PVOID DeviceInternal;  // the layer's own bookkeeping (the bus slot of a physical device)
};

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        ULONG DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject);
void IoDeleteDevice(PDEVICE_OBJECT DeviceObject);
// Returns the device that was at the top of the target's stack before the attach; the caller
// forwards IRPs to it.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice);
void IoDetachDevice(PDEVICE_OBJECT TargetDevice);

enum DEVICE_REGISTRY_PROPERTY {
  DevicePropertyDeviceDescription = 0,
  DevicePropertyBusTypeGuid = 0xC,
  DevicePropertyLegacyBusType = 0xD,
  DevicePropertyBusNumber = 0xE,
  DevicePropertyAddress = 0x10,
};
NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty,
                             ULONG BufferLength, PVOID PropertyBuffer, PULONG ResultLength);

// DMA adapters for bus masters.
enum DMA_WIDTH { Width8Bits, Width16Bits, Width32Bits, MaximumDmaWidth };
enum DMA_SPEED { Compatible, TypeA, TypeB, TypeC, TypeF, MaximumDmaSpeed };
// Describes a device's DMA needs to IoGetDmaAdapter; Version takes DEVICE_DESCRIPTION_VERSION.
struct DEVICE_DESCRIPTION {
  ULONG Version;
  BOOLEAN Master;
  BOOLEAN ScatterGather;
  BOOLEAN DemandMode;
  BOOLEAN AutoInitialize;
  BOOLEAN Dma32BitAddresses;
  BOOLEAN IgnoreCount;
  BOOLEAN Reserved1;
  BOOLEAN Dma64BitAddresses;
  ULONG BusNumber;
  ULONG DmaChannel;
  INTERFACE_TYPE InterfaceType;
  DMA_WIDTH DmaWidth;
  DMA_SPEED DmaSpeed;
  ULONG MaximumLength;
  ULONG DmaPort;
};
using PDEVICE_DESCRIPTION = DEVICE_DESCRIPTION*;
constexpr ULONG DEVICE_DESCRIPTION_VERSION = 0;

struct DMA_ADAPTER;
using PDMA_ADAPTER = DMA_ADAPTER*;
struct DMA_OPERATIONS {
  ULONG Size;
  // Releases an adapter that IoGetDmaAdapter returned; each one not yet released is counted by
  // OutstandingDmaAdapters.
  void (*PutDmaAdapter)(PDMA_ADAPTER DmaAdapter);
};
struct DMA_ADAPTER {
  USHORT Version;
  USHORT Size;
  DMA_OPERATIONS* DmaOperations;
};

PDMA_ADAPTER IoGetDmaAdapter(PDEVICE_OBJECT PhysicalDeviceObject, PDEVICE_DESCRIPTION DeviceDescription,
                             PULONG NumberOfMapRegisters);

namespace ksim {
// OutstandingDmaAdapters feeds the DMA line of OutstandingResourcesReport.
std::size_t OutstandingDmaAdapters();
std::size_t LiveDeviceObjects();
}  // namespace ksim
