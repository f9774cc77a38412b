// Kernel-streaming objects, descriptors, dispatch tables and automation tables, with their
// Windows x64 layouts.
#pragma once

#include <atomic>

#include <type_traits>

#include "platform/kernel/io.h"
#include "platform/ks/ks_structs.h"

// Forward declarations let the pointer aliases and tables below refer to types that are defined
// later or not at all in this header.
struct KSDEVICE;
struct KSFILTERFACTORY;
struct KSFILTER;
struct KSPIN;
struct KSSTREAM_POINTER;
struct KSDEVICE_DESCRIPTOR;
struct KSFILTER_DESCRIPTOR;
struct KSPIN_DESCRIPTOR_EX;
struct KSAUTOMATION_TABLE;
struct KSPROCESSPIN_INDEXENTRY;
struct KSCLOCK_DISPATCH;
struct KSALLOCATOR_DISPATCH;
struct KSATTRIBUTE_LIST;
struct KSFASTPROPERTY_ITEM;
struct KSFASTMETHOD_ITEM;
struct KSEVENT_ENTRY;
using PKSDEVICE = KSDEVICE*;
using PKSFILTERFACTORY = KSFILTERFACTORY*;
using PKSFILTER = KSFILTER*;
using PKSPIN = KSPIN*;
using PKSSTREAM_POINTER = KSSTREAM_POINTER*;
using PKSPROCESSPIN_INDEXENTRY = KSPROCESSPIN_INDEXENTRY*;
using KSOBJECT_BAG = PVOID;
using PSECURITY_DESCRIPTOR = PVOID;
using ADAPTER_OBJECT = DMA_ADAPTER;
using PADAPTER_OBJECT = DMA_ADAPTER*;

// Numbered from 0 in order; the value reaches a minidriver as the Action argument of a QueryPower
// callback.
enum POWER_ACTION {
  PowerActionNone = 0,
  PowerActionReserved,
  PowerActionSleep,
  PowerActionHibernate,
  PowerActionShutdown,
  PowerActionShutdownReset,
  PowerActionShutdownOff,
  PowerActionWarmEject
};

// Automation: property, method and event tables.
using PFNKSHANDLER = NTSTATUS (*)(PIRP Irp, PKSIDENTIFIER Request, PVOID Data);

// PropertyId and RelationsCount are each followed by 4 bytes of padding before a pointer, and
// SerializedSize by 4 bytes of tail padding, giving 72.
struct KSPROPERTY_ITEM {
  ULONG PropertyId;
  union {
    // The handler and the BOOLEAN flag share storage. DEFINE_KSPROPERTY_ITEM always initializes
    // the handler member, so a table built with it never writes GetSupported directly.
    PFNKSHANDLER GetPropertyHandler;
    BOOLEAN GetSupported;
  };
  ULONG MinProperty;
  ULONG MinData;
  union {
    PFNKSHANDLER SetPropertyHandler;
    BOOLEAN SetSupported;
  };
  const KSPROPERTY_VALUES* Values;
  ULONG RelationsCount;
  const KSPROPERTY* Relations;
  PFNKSHANDLER SupportHandler;
  ULONG SerializedSize;
};
using PKSPROPERTY_ITEM = KSPROPERTY_ITEM*;

// 40 bytes: each ULONG count is padded to 8 before the pointer that follows it.
struct KSPROPERTY_SET {
  const GUID* Set;
  ULONG PropertiesCount;
  const KSPROPERTY_ITEM* PropertyItem;
  ULONG FastIoCount;
  const KSFASTPROPERTY_ITEM* FastIoTable;
};

struct KSMETHOD_ITEM {
  ULONG MethodId;
  union {
    PFNKSHANDLER MethodHandler;
    BOOLEAN MethodSupported;
  };
  ULONG MinMethod;
  ULONG MinData;
  PFNKSHANDLER SupportHandler;
  ULONG Flags;
};
struct KSMETHOD_SET {
  const GUID* Set;
  ULONG MethodsCount;
  const KSMETHOD_ITEM* MethodItem;
  ULONG FastIoCount;
  const KSFASTMETHOD_ITEM* FastIoTable;
};

using PFNKSADDEVENT = NTSTATUS (*)(PIRP Irp, KSEVENT* EventData, KSEVENT_ENTRY* EventEntry);
using PFNKSREMOVEEVENT = void (*)(PFILE_OBJECT FileObject, KSEVENT_ENTRY* EventEntry);
struct KSEVENT_ITEM {
  ULONG EventId;
  ULONG DataInput;
  ULONG ExtraEntryData;
  PFNKSADDEVENT AddHandler;
  PFNKSREMOVEEVENT RemoveHandler;
  PFNKSHANDLER SupportHandler;
};
struct KSEVENT_SET {
  const GUID* Set;
  ULONG EventsCount;
  const KSEVENT_ITEM* EventItem;
};

// Three (count, item size, pointer) triples of 16 bytes each, 48 in all. The DEFINE_KSAUTOMATION_*
// macros set each item size to sizeof the item type.
struct KSAUTOMATION_TABLE {
  ULONG PropertySetsCount;
  ULONG PropertyItemSize;
  const KSPROPERTY_SET* PropertySets;
  ULONG MethodSetsCount;
  ULONG MethodItemSize;
  const KSMETHOD_SET* MethodSets;
  ULONG EventSetsCount;
  ULONG EventItemSize;
  const KSEVENT_SET* EventSets;
};

// Handlers of any signature, or null, as a property item holds them.
template <class F>
PFNKSHANDLER KsHandlerCast(F handler) {
  // A literal 0 or NULL arrives as an integer and nullptr as std::nullptr_t, and both become a
  // null handler. Any integral argument does, even a nonzero one, so TRUE also yields null.
  if constexpr (std::is_null_pointer_v<F> || std::is_integral_v<F>) {
    return nullptr;
  } else {
    // Other function pointers are converted through void (*)() into the single handler type the
    // table stores.
    return reinterpret_cast<PFNKSHANDLER>(reinterpret_cast<void (*)()>(handler));  // handlers name their own argument types
  }
}

// Each union is brace-initialized, which sets its first member, the handler. SerializedSize is
// cast to ULONG so an expression of another integer type, such as a sizeof result, is accepted in
// the braced initializer.
#define DEFINE_KSPROPERTY_ITEM(PropertyId, GetHandler, MinProperty, MinData, SetHandler, Values, RelationsCount, \
                               Relations, SupportHandler, SerializedSize)                                       \
  {(PropertyId),                                                                                                \
   {KsHandlerCast(GetHandler)},                                                                \
   (MinProperty),                                                                                               \
   (MinData),                                                                                                   \
   {KsHandlerCast(SetHandler)},                                                                \
   (Values),                                                                                                    \
   (RelationsCount),                                                                                            \
   (Relations),                                                                                                 \
   KsHandlerCast(SupportHandler),                                                              \
   static_cast<ULONG>(SerializedSize)}
#define DEFINE_KSPROPERTY_TABLE(tablename) const KSPROPERTY_ITEM tablename[] =
#define DEFINE_KSPROPERTY_SET(Set, PropertiesCount, PropertyItem, FastIoCount, FastIoTable) \
  {(Set), (PropertiesCount), (PropertyItem), (FastIoCount), (FastIoTable)}
#define DEFINE_KSPROPERTY_SET_TABLE(tablename) const KSPROPERTY_SET tablename[] =
#define DEFINE_KSAUTOMATION_TABLE(table) const KSAUTOMATION_TABLE table =
// Fills the count, item size and pointer of one triple, in KSAUTOMATION_TABLE order. The _NULL
// forms keep the item size but give a count of 0 and a null table.
#define DEFINE_KSAUTOMATION_PROPERTIES(table) SIZEOF_ARRAY(table), sizeof(KSPROPERTY_ITEM), (table)
#define DEFINE_KSAUTOMATION_PROPERTIES_NULL 0, sizeof(KSPROPERTY_ITEM), nullptr
#define DEFINE_KSAUTOMATION_METHODS_NULL 0, sizeof(KSMETHOD_ITEM), nullptr
#define DEFINE_KSAUTOMATION_EVENTS_NULL 0, sizeof(KSEVENT_ITEM), nullptr

// Device.
using PFNKSDEVICECREATE = NTSTATUS (*)(PKSDEVICE Device);
using PFNKSDEVICEPNPSTART = NTSTATUS (*)(PKSDEVICE Device, PIRP Irp, PCM_RESOURCE_LIST TranslatedResourceList,
                                         PCM_RESOURCE_LIST UntranslatedResourceList);
using PFNKSDEVICE = NTSTATUS (*)(PKSDEVICE Device);
using PFNKSDEVICEIRP = NTSTATUS (*)(PKSDEVICE Device, PIRP Irp);
using PFNKSDEVICEIRPVOID = void (*)(PKSDEVICE Device, PIRP Irp);
using PFNKSDEVICEQUERYCAPABILITIES = NTSTATUS (*)(PKSDEVICE Device, PIRP Irp, PDEVICE_CAPABILITIES Capabilities);
using PFNKSDEVICEQUERYPOWER = NTSTATUS (*)(PKSDEVICE Device, PIRP Irp, DEVICE_POWER_STATE DeviceTo,
                                           DEVICE_POWER_STATE DeviceFrom, SYSTEM_POWER_STATE SystemTo,
                                           SYSTEM_POWER_STATE SystemFrom, POWER_ACTION Action);
using PFNKSDEVICESETPOWER = void (*)(PKSDEVICE Device, PIRP Irp, DEVICE_POWER_STATE To, DEVICE_POWER_STATE From);

// Fourteen function pointers, 112 bytes. The member order is the layout a minidriver's table is
// read with.
struct KSDEVICE_DISPATCH {
  PFNKSDEVICECREATE Add;
  PFNKSDEVICEPNPSTART Start;
  PFNKSDEVICE PostStart;
  PFNKSDEVICEIRP QueryStop;
  PFNKSDEVICEIRPVOID CancelStop;
  PFNKSDEVICEIRPVOID Stop;
  PFNKSDEVICEIRP QueryRemove;
  PFNKSDEVICEIRPVOID CancelRemove;
  PFNKSDEVICEIRPVOID Remove;
  PFNKSDEVICEQUERYCAPABILITIES QueryCapabilities;
  PFNKSDEVICEIRPVOID SurpriseRemoval;
  PFNKSDEVICEQUERYPOWER QueryPower;
  PFNKSDEVICESETPOWER SetPower;
  PFNKSDEVICEIRP QueryInterface;
};

// The count is padded by 4 bytes before FilterDescriptors, and Version and Flags share the last 8
// bytes, giving 32.
struct KSDEVICE_DESCRIPTOR {
  const KSDEVICE_DISPATCH* Dispatch;
  ULONG FilterDescriptorsCount;
  const KSFILTER_DESCRIPTOR* const* FilterDescriptors;
  ULONG Version;  // 0 in the oldest layout
  ULONG Flags;
};
constexpr ULONG KSDEVICE_DESCRIPTOR_VERSION = 0x100;

struct KSDEVICE {
  const KSDEVICE_DESCRIPTOR* Descriptor;
  // The device, filter factory, filter and pin types all carry a Bag as their second field; the
  // KsEdit macros read that member.
  KSOBJECT_BAG Bag;
  PVOID Context;
  PDEVICE_OBJECT FunctionalDeviceObject;
  PDEVICE_OBJECT PhysicalDeviceObject;
  PDEVICE_OBJECT NextDeviceObject;
  BOOLEAN Started;
  SYSTEM_POWER_STATE SystemPowerState;
  DEVICE_POWER_STATE DevicePowerState;
};

// Filter factories and filters.
using PFNKSFILTERFACTORYPOWER = NTSTATUS (*)(PKSFILTERFACTORY FilterFactory, DEVICE_POWER_STATE State);

struct KSFILTERFACTORY {
  const KSFILTER_DESCRIPTOR* FilterDescriptor;
  KSOBJECT_BAG Bag;
  PVOID Context;
};

using PFNKSFILTERIRP = NTSTATUS (*)(PKSFILTER Filter, PIRP Irp);
using PFNKSFILTERPROCESS = NTSTATUS (*)(PKSFILTER Filter, PKSPROCESSPIN_INDEXENTRY ProcessPinsIndex);
using PFNKSFILTERVOID = NTSTATUS (*)(PKSFILTER Filter);

struct KSFILTER_DISPATCH {
  PFNKSFILTERIRP Create;
  PFNKSFILTERIRP Close;
  PFNKSFILTERPROCESS Process;
  PFNKSFILTERVOID Reset;
};

struct KSNODE_DESCRIPTOR {
  const KSAUTOMATION_TABLE* AutomationTable;
  const GUID* Type;
  const GUID* Name;
};
#define DEFINE_KSNODE_DESCRIPTOR(automation, type, name) {(automation), (type), (name)}

struct KSCOMPONENTID {
  GUID Manufacturer;
  GUID Product;
  GUID Component;
  GUID Name;
  ULONG Version;
  ULONG Revision;
};

// ReferenceGuid at 24 and PinDescriptors at 40 are asserted below. Each count followed directly by
// a pointer is padded to 8, giving 104.
struct KSFILTER_DESCRIPTOR {
  const KSFILTER_DISPATCH* Dispatch;
  const KSAUTOMATION_TABLE* AutomationTable;
  ULONG Version;
  ULONG Flags;
  const GUID* ReferenceGuid;
  ULONG PinDescriptorsCount;
  // DEFINE_KSFILTER_PIN_DESCRIPTORS stores sizeof the table's element type here, which exceeds the
  // 136 bytes of KSPIN_DESCRIPTOR_EX when a table's elements are larger.
  ULONG PinDescriptorSize;
  const KSPIN_DESCRIPTOR_EX* PinDescriptors;
  ULONG CategoriesCount;
  const GUID* Categories;
  ULONG NodeDescriptorsCount;
  ULONG NodeDescriptorSize;
  const KSNODE_DESCRIPTOR* NodeDescriptors;
  ULONG ConnectionsCount;
  const KSTOPOLOGY_CONNECTION* Connections;
  const KSCOMPONENTID* ComponentId;
};
using PKSFILTER_DESCRIPTOR = KSFILTER_DESCRIPTOR*;
// All bits set, 0xFFFFFFFF.
constexpr ULONG KSFILTER_DESCRIPTOR_VERSION = static_cast<ULONG>(-1);
// Single-bit flags, so several can be ORed into Flags.
constexpr ULONG KSFILTER_FLAG_DISPATCH_LEVEL_PROCESSING = 0x00000001;
constexpr ULONG KSFILTER_FLAG_CRITICAL_PROCESSING = 0x00000002;
constexpr ULONG KSFILTER_FLAG_HYPERCRITICAL_PROCESSING = 0x00000004;
constexpr ULONG KSFILTER_FLAG_RECEIVE_ZERO_LENGTH_SAMPLES = 0x00000008;

#define DEFINE_KSFILTER_DESCRIPTOR(descriptor) const KSFILTER_DESCRIPTOR descriptor =
// These macros expand to consecutive field initializers in the order the descriptor declares them,
// count first. The _NULL and DEFAULT forms give a count of 0 and a null pointer.
#define DEFINE_KSFILTER_PIN_DESCRIPTORS(table) SIZEOF_ARRAY(table), sizeof((table)[0]), (table)
#define DEFINE_KSFILTER_CATEGORIES(table) SIZEOF_ARRAY(table), (table)
// Count 1 and the address of the one GUID, so category must be an lvalue that outlives the
// descriptor.
#define DEFINE_KSFILTER_CATEGORY(category) 1, &(category)
#define DEFINE_KSFILTER_CATEGORIES_NULL 0, nullptr
#define DEFINE_KSFILTER_NODE_DESCRIPTORS(table) SIZEOF_ARRAY(table), sizeof((table)[0]), (table)
#define DEFINE_KSFILTER_NODE_DESCRIPTORS_NULL 0, sizeof(KSNODE_DESCRIPTOR), nullptr
#define DEFINE_KSFILTER_CONNECTIONS(table) SIZEOF_ARRAY(table), (table)
#define DEFINE_KSFILTER_DEFAULT_CONNECTIONS 0, nullptr

struct KSFILTER {
  const KSFILTER_DESCRIPTOR* Descriptor;
  KSOBJECT_BAG Bag;
  PVOID Context;
};

// Pins.
using PFNKSPINIRP = NTSTATUS (*)(PKSPIN Pin, PIRP Irp);
using PFNKSPIN = NTSTATUS (*)(PKSPIN Pin);
using PFNKSPINVOID = void (*)(PKSPIN Pin);
using PFNKSPINSETDATAFORMAT = NTSTATUS (*)(PKSPIN Pin, PKSDATAFORMAT OldFormat, PKSMULTIPLE_ITEM OldAttributeList,
                                           const KSDATARANGE* DataRange, const KSATTRIBUTE_LIST* AttributeRange);
using PFNKSPINSETDEVICESTATE = NTSTATUS (*)(PKSPIN Pin, KSSTATE ToState, KSSTATE FromState);
using PFNKSINTERSECTHANDLEREX = NTSTATUS (*)(PVOID Context, PIRP Irp, PKSP_PIN Pin, PKSDATARANGE DataRange,
                                             PKSDATARANGE MatchingDataRange, ULONG DataBufferSize, PVOID Data,
                                             PULONG DataSize);

struct KSPIN_DISPATCH {
  PFNKSPINIRP Create;
  PFNKSPINIRP Close;
  PFNKSPIN Process;
  PFNKSPINVOID Reset;
  PFNKSPINSETDATAFORMAT SetDataFormat;
  PFNKSPINSETDEVICESTATE SetDeviceState;
  PFNKSPIN Connect;
  PFNKSPINVOID Disconnect;
  const KSCLOCK_DISPATCH* Clock;
  const KSALLOCATOR_DISPATCH* Allocator;
};

// Each count before a pointer is padded to 8. The trailing union is 16 bytes because its struct
// holds a ULONG padded before a pointer, so Reserved overlays only the count and its padding.
struct KSPIN_DESCRIPTOR {
  ULONG InterfacesCount;
  const KSPIN_INTERFACE* Interfaces;
  ULONG MediumsCount;
  const KSPIN_MEDIUM* Mediums;
  ULONG DataRangesCount;
  const PKSDATARANGE* DataRanges;
  KSPIN_DATAFLOW DataFlow;
  KSPIN_COMMUNICATION Communication;
  const GUID* Category;
  const GUID* Name;
  union {
    struct {
      ULONG ConstrainedDataRangesCount;
      PKSDATARANGE* ConstrainedDataRanges;
    };
    LONGLONG Reserved;
  };
};

// A minidriver may re-order a pin's range list while others negotiate formats by swapping the
// list pointer; readers take the pointer once per walk.
inline const PKSDATARANGE* KsLoadDataRanges(const KSPIN_DESCRIPTOR& pin) {
  // Pairs this acquire load with the release store of whoever swaps the list, so the entries of a
  // newly read list are visible. pin is const, so const_cast strips that const from the field to
  // form the atomic_ref; only a load is done through it.
  return std::atomic_ref<const PKSDATARANGE*>(const_cast<const PKSDATARANGE*&>(pin.DataRanges))
      .load(std::memory_order_acquire);
}

// Flags and the two instance counts end at 116, so 4 bytes of padding come before AllocatorFraming
// at the asserted offset 120.
struct KSPIN_DESCRIPTOR_EX {
  const KSPIN_DISPATCH* Dispatch;
  const KSAUTOMATION_TABLE* AutomationTable;
  KSPIN_DESCRIPTOR PinDescriptor;
  ULONG Flags;
  ULONG InstancesPossible;
  ULONG InstancesNecessary;
  const KSALLOCATOR_FRAMING_EX* AllocatorFraming;
  // IntersectPinRanges calls this handler, or a default one, for each pair of caller range and pin
  // range, until one answers something other than STATUS_NO_MATCH.
  PFNKSINTERSECTHANDLEREX IntersectHandler;
};
using PKSPIN_DESCRIPTOR_EX = KSPIN_DESCRIPTOR_EX*;

// One bit per flag: the lower group takes 0x1 to 0x200 and the rest take 0x10000 to 0x200000.
constexpr ULONG KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING = 0x00000001;
constexpr ULONG KSPIN_FLAG_CRITICAL_PROCESSING = 0x00000002;
constexpr ULONG KSPIN_FLAG_HYPERCRITICAL_PROCESSING = 0x00000004;
constexpr ULONG KSPIN_FLAG_ASYNCHRONOUS_PROCESSING = 0x00000008;
constexpr ULONG KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING = 0x00000010;
constexpr ULONG KSPIN_FLAG_INITIATE_PROCESSING_ON_EVERY_ARRIVAL = 0x00000020;
constexpr ULONG KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING = 0x00000040;
constexpr ULONG KSPIN_FLAG_ENFORCE_FIFO = 0x00000080;
constexpr ULONG KSPIN_FLAG_GENERATE_MAPPINGS = 0x00000100;
constexpr ULONG KSPIN_FLAG_DISTINCT_TRAILING_EDGE = 0x00000200;
constexpr ULONG KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY = 0x00010000;
constexpr ULONG KSPIN_FLAG_SPLITTER = 0x00020000;
constexpr ULONG KSPIN_FLAG_USE_STANDARD_TRANSPORT = 0x00040000;
constexpr ULONG KSPIN_FLAG_DO_NOT_USE_STANDARD_TRANSPORT = 0x00080000;
constexpr ULONG KSPIN_FLAG_FIXED_FORMAT = 0x00100000;
constexpr ULONG KSPIN_FLAG_GENERATE_EOS_EVENTS = 0x00200000;

struct KSPIN {
  const KSPIN_DESCRIPTOR_EX* Descriptor;
  KSOBJECT_BAG Bag;
  PVOID Context;
  ULONG Id;
  KSPIN_COMMUNICATION Communication;
  BOOLEAN ConnectionIsExternal;
  KSPIN_INTERFACE ConnectionInterface;
  KSPIN_MEDIUM ConnectionMedium;
  KSPRIORITY ConnectionPriority;
  PKSDATAFORMAT ConnectionFormat;
  PKSMULTIPLE_ITEM AttributeList;
  ULONG StreamHeaderSize;
  KSPIN_DATAFLOW DataFlow;
  KSSTATE DeviceState;
  KSRESET ResetState;
  KSSTATE ClientState;
};

// Stream pointers.
struct KSMAPPING {
  // 16 bytes: the 8-byte physical address, then the byte count and the alignment.
  PHYSICAL_ADDRESS PhysicalAddress;
  ULONG ByteCount;
  ULONG Alignment;
};
using PKSMAPPING = KSMAPPING*;

// Data and Mappings share the first 8 bytes, so only one view of a given offset is meaningful.
// Count and Remaining follow, for 16 bytes in all.
struct KSSTREAM_POINTER_OFFSET {
  union {
    PUCHAR Data;
    PKSMAPPING Mappings;
  };
  ULONG Count;
  ULONG Remaining;
};
using PKSSTREAM_POINTER_OFFSET = KSSTREAM_POINTER_OFFSET*;

// 64 bytes: four pointers take 32, then OffsetIn sits at 32 and OffsetOut at 48, 16 bytes each.
struct KSSTREAM_POINTER {
  PVOID Context;
  PKSPIN Pin;
  PKSSTREAM_HEADER StreamHeader;
  PKSSTREAM_POINTER_OFFSET Offset;
  KSSTREAM_POINTER_OFFSET OffsetIn;
  KSSTREAM_POINTER_OFFSET OffsetOut;
};

// UNLOCKED is 0 and LOCKED is 1, as passed to KsPinGetLeadingEdgeStreamPointer.
enum KSSTREAM_POINTER_STATE { KSSTREAM_POINTER_STATE_UNLOCKED = 0, KSSTREAM_POINTER_STATE_LOCKED };
using PFNKSSTREAMPOINTER = void (*)(PKSSTREAM_POINTER StreamPointer);
using PFNKSFREE = void (*)(PVOID Data);

// Compile-time checks of the x64 sizes and offsets worked through above, so a field added or
// reordered by mistake stops the build.
static_assert(sizeof(KSPROPERTY_ITEM) == 72);
static_assert(sizeof(KSPROPERTY_SET) == 40);
static_assert(sizeof(KSAUTOMATION_TABLE) == 48);
static_assert(sizeof(KSDEVICE_DISPATCH) == 112);
static_assert(sizeof(KSDEVICE_DESCRIPTOR) == 32);
static_assert(sizeof(KSFILTER_DISPATCH) == 32);
static_assert(sizeof(KSPIN_DISPATCH) == 80);
static_assert(sizeof(KSNODE_DESCRIPTOR) == 24);
static_assert(sizeof(KSPIN_DESCRIPTOR) == 88);
static_assert(sizeof(KSPIN_DESCRIPTOR_EX) == 136);
static_assert(offsetof(KSPIN_DESCRIPTOR_EX, AllocatorFraming) == 120);
static_assert(sizeof(KSFILTER_DESCRIPTOR) == 104);
static_assert(offsetof(KSFILTER_DESCRIPTOR, ReferenceGuid) == 24);
static_assert(offsetof(KSFILTER_DESCRIPTOR, PinDescriptors) == 40);
static_assert(sizeof(KSSTREAM_POINTER_OFFSET) == 16);
static_assert(sizeof(KSSTREAM_POINTER) == 64);
