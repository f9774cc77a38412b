// The custom property set's item table, built from the contract: every id with its sizes, a get
// handler when the id can be read and a set handler when it can be written. Ids outside the
// contract have no item, so the class driver refuses them before the driver sees them.
#include "driver/ks/custom/custom_property_items.h"

#include <array>

#include "driver/ks/custom/custom_handler_table.h"

namespace {

using custom_property::kProperties;
using custom_property::kPropertyCount;
using custom_property::PropertyInfo;
using custom_property::Scope;

constexpr GUID ToGuid(const custom_property::SetGuid& g) {
  return GUID{g.Data1, g.Data2, g.Data3, {g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                                          g.Data4[6], g.Data4[7]}};
}

// Digital tuner filters end their reference GUID in C0 34 5A 00 00 1D or C0 34 5A 00 80 1D.
bool IsTunerReference(const GUID* reference) {
  if (reference == nullptr) return false;
  const UCHAR* tail = reference->Data4;
  return tail[2] == 0xC0 && tail[3] == 0x34 && tail[4] == 0x5A && tail[5] == 0x00 &&
         (tail[6] == 0x00 || tail[6] == 0x80) && tail[7] == 0x1D;
}

bool BuildRequest(PIRP irp, PVOID data, CustomRequest* request) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  if (filter == nullptr || filter->Context == nullptr) return false;
  CDevice* device = DeviceOfObject(filter);
  if (device == nullptr) return false;
  auto* context = FilterContextOf(filter);
  request->Irp = irp;
  request->Device = device;
  request->Filter = context;
  request->Channel = context->Channel;
  request->SettingsIndex = SettingsIndexOf(context);
  request->Value = static_cast<PUCHAR>(data);
  request->Length = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
  request->IsTunerFilter = IsTunerReference(filter->Descriptor->ReferenceGuid);
  return true;
}

NTSTATUS Dispatch(PIRP irp, PKSIDENTIFIER property, PVOID data, bool set) {
  const PropertyInfo* info = custom_property::FindProperty(property->Id);
  const CustomHandlerEntry* entry = FindCustomHandler(property->Id);
  if (info == nullptr || entry == nullptr) return STATUS_NOT_FOUND;
  // The class driver reports nothing returned unless told; a get of this set returns its value
  // buffer (handlers with another length say so), so the caller sees what the handler left there.
  if (!set) irp->IoStatus.Information = info->MinData;
  CustomRequest request{};
  if (!BuildRequest(irp, data, &request)) return STATUS_DEVICE_NOT_CONNECTED;
  // Tuner values are answered by tuner filters only; every other filter gets its buffer back.
  if (info->Where == Scope::kTuner && !request.IsTunerFilter) return STATUS_SUCCESS;
  CustomHandler handler = set ? entry->Set : entry->Get;
  if (handler != nullptr) return handler(request);
  return set ? CustomAccessorSet(*entry, request) : CustomAccessorGet(*entry, request);
}

NTSTATUS CustomProperty_Get(PIRP Irp, PKSIDENTIFIER Property, PVOID Data) { return Dispatch(Irp, Property, Data, false); }
NTSTATUS CustomProperty_Set(PIRP Irp, PKSIDENTIFIER Property, PVOID Data) { return Dispatch(Irp, Property, Data, true); }

constexpr std::array<KSPROPERTY_ITEM, kPropertyCount> BuildItems() {
  std::array<KSPROPERTY_ITEM, kPropertyCount> items{};
  for (std::size_t i = 0; i < kPropertyCount; ++i) {
    const PropertyInfo& info = kProperties[i];
    KSPROPERTY_ITEM& item = items[i];
    item.PropertyId = info.Id;
    item.GetPropertyHandler = info.CanGet() ? CustomProperty_Get : nullptr;
    item.MinProperty = info.MinProperty < sizeof(KSPROPERTY) ? static_cast<ULONG>(sizeof(KSPROPERTY)) : info.MinProperty;
    item.MinData = info.MinData;
    item.SetPropertyHandler = info.CanSet() ? CustomProperty_Set : nullptr;
    item.Values = nullptr;
    item.RelationsCount = 0;
    item.Relations = nullptr;
    item.SupportHandler = nullptr;
    item.SerializedSize = 0;
  }
  return items;
}

constexpr std::array<KSPROPERTY_ITEM, kPropertyCount> kItems = BuildItems();

}  // namespace

const GUID g_CustomPropertySetGuid = ToGuid(custom_property::kSetGuid);

const KSPROPERTY_SET g_CustomPropertySet =
    DEFINE_KSPROPERTY_SET(&g_CustomPropertySetGuid, static_cast<ULONG>(kItems.size()), kItems.data(), 0, nullptr);

bool CustomPropertyTableComplete() {
  for (const PropertyInfo& info : kProperties) {
    if (FindCustomHandler(info.Id) == nullptr) return false;
  }
  return true;
}
