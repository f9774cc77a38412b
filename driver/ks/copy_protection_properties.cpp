// The Macrovision level, answered by the copy-protection set and by a one-item set alike. Boards
// of a few OEM subsystem identities never report protection; the two settings come from the
// registry only.
#include "driver/ks/property_access.h"
#include "driver/ks/standard_property_sets.h"

namespace {

constexpr ULONG kHighestLevel = 3;

struct SubVendor {
  UCHAR High;
  UCHAR Low;
};
constexpr SubVendor kUnprotectedBoards[] = {{28, 250}, {0, 3}, {0, 5}, {0, 7}, {0, 11}};

bool IsUnprotectedBoard(const CDevice* Device) {
  const PciIdentity* identity = Device->m_pPciIdentity;
  if (identity == nullptr) return false;
  for (const SubVendor& board : kUnprotectedBoards) {
    if (identity->SubVendorHigh == board.High && identity->SubVendorLow == board.Low) return true;
  }
  return false;
}

// A level outside 0..3 answers 0, as does a CGMS-A setting without a Macrovision level.
ULONG MacrovisionLevel(const CDevice* Device) {
  if (IsUnprotectedBoard(Device)) return 0;
  ULONG macrovision = Device->m_nAnalogCopyProtMacrovisionProperty;
  if (macrovision == 0 && Device->m_nAnalogCopyProtCgmsaProperty == 1) return kHighestLevel;
  return macrovision <= kHighestLevel ? macrovision : 0;
}

NTSTATUS GetMacrovisionLevel(PIRP Irp, PKSIDENTIFIER, PVOID Data) {
  CDevice* device = DeviceOfIrp(Irp);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  ULONG level = MacrovisionLevel(device);
  std::memcpy(Data, &level, sizeof level);
  Irp->IoStatus.Information = sizeof level;
  return STATUS_SUCCESS;
}

DEFINE_KSPROPERTY_TABLE(kCopyProtectionItems){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_COPY_MACROVISION, GetMacrovisionLevel, sizeof(KSPROPERTY), sizeof(ULONG),
                           nullptr, nullptr, 0, nullptr, nullptr, 0),
};

DEFINE_KSPROPERTY_TABLE(kMacrovisionLevelItems){
    DEFINE_KSPROPERTY_ITEM(0, GetMacrovisionLevel, sizeof(KSPROPERTY), sizeof(ULONG), nullptr, nullptr, 0, nullptr,
                           nullptr, 0),
};

}  // namespace

const KSPROPERTY_SET g_CopyProtectionPropertySet = DEFINE_KSPROPERTY_SET(
    &KSPROPSETID_CopyProt, SIZEOF_ARRAY(kCopyProtectionItems), kCopyProtectionItems, 0, nullptr);
const KSPROPERTY_SET g_MacrovisionLevelPropertySet = DEFINE_KSPROPERTY_SET(
    &PROPSETID_MACROVISION_LEVEL, SIZEOF_ARRAY(kMacrovisionLevelItems), kMacrovisionLevelItems, 0, nullptr);
