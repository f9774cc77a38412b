// Device information: product code and the product table, board and bus numbers, driver version
// and date, the page's user-interface words, and the digital tuner values (answered by tuner
// filters only).
#include "driver/ks/custom/custom_handler_table.h"
#include "driver/ks/virtual_camera/virtual_camera.h"
#include "platform/kernel/wdm.h"

namespace {

constexpr ULONG kDriverVersion = 0x1100BA00;  // 1.1.0.186
constexpr ULONG kDriverDate = 0x07E30717;     // 2019-07-23
// The fixed word answered by id 4.
constexpr ULONG kDeviceInfo4 = 255;

// Board models: the first row with (product code AND mask) = value answers.
struct ProductRow {
  // A product code matches a row when (code AND Mask) equals Value.
  ULONG Value;
  ULONG Mask;
  ULONG ClassCode;
  ULONG AudioInputConfig;
};
// Row order matters. A code of 0x58641797 also has low byte 0x97 and would match the third row,
// but the full-mask first row wins, giving class 17 and config 0x1F.
constexpr ProductRow kProductTable[] = {
    {0x58641797, 0xFFFFFFFF, 17, 0x1F},  // four-input board, identity of the chip maker
    {0x000000B8, 0x000000FF, 18, 3},     // eight-input boards
    {0x00000097, 0x000000FF, 17, 2},     // other four-input boards
};

// SubsystemId fills the upper 16 bits, SubVendorHigh bits 8..15 and SubVendorLow the low byte.
// Example: 0x5864, 0x17 and 0x97 give 0x58641797. Callers must check m_pPciIdentity first, since
// it is dereferenced here.
ULONG ProductCode(const CDevice* device) {
  const PciIdentity& id = *device->m_pPciIdentity;
  return (static_cast<ULONG>(id.SubsystemId) << 16) | (static_cast<ULONG>(id.SubVendorHigh) << 8) | id.SubVendorLow;
}

// Returns nullptr both without a PCI identity and when no row matches; callers then answer 0.
const ProductRow* FindProduct(const CDevice* device) {
  if (device->m_pPciIdentity == nullptr) return nullptr;
  const ULONG code = ProductCode(device);
  for (const ProductRow& row : kProductTable) {
    if ((code & row.Mask) == row.Value) return &row;
  }
  return nullptr;
}

// Without a PCI identity the buffer stays as sent.
NTSTATUS GetSerialNo(const CustomRequest& r) {
  if (r.Device->m_pPciIdentity != nullptr) r.PutWord(ProductCode(r.Device));
  return STATUS_SUCCESS;
}

NTSTATUS SetProcessorTechnology(const CustomRequest& r) {
  ULONG& word = r.Device->m_nCustomProcessorTechnologyProperty;
  // Keeps the upper 16 bits already stored and takes only the low 16 from the request. Example:
  // stored 0x00120005 and sent 0xFFFF1234 give 0x00121234.
  StoreSetting(word, (ReadSetting(word) & 0xFFFF0000) | (r.Word() & 0xFFFF));
  return STATUS_SUCCESS;
}

NTSTATUS GetBusNo(const CustomRequest& r) {
  r.PutWord(r.Device->m_nBoardIndex);
  return STATUS_SUCCESS;
}

NTSTATUS GetDeviceInfo4(const CustomRequest& r) {
  r.PutWord(kDeviceInfo4);
  return STATUS_SUCCESS;
}

// Reads the same tuner-type word that id 6 binds.
NTSTATUS GetTopology(const CustomRequest& r) {
  const ULONG value = ReadSetting(r.Device->m_nCustomSiliconTunerTypeProperty);
  DbgPrint("CDevice::OnGetCustomDeviceTopologyProperty( %08X )\n", value);
  r.PutWord(value);
  return STATUS_SUCCESS;
}

NTSTATUS GetDeviceClass(const CustomRequest& r) {
  const ProductRow* row = FindProduct(r.Device);
  r.PutWord(row != nullptr ? row->ClassCode : 0);
  return STATUS_SUCCESS;
}

NTSTATUS GetAudioInputConfig(const CustomRequest& r) {
  const ProductRow* row = FindProduct(r.Device);
  const ULONG value = row != nullptr ? row->AudioInputConfig : 0;
  DbgPrint("CDevice::OnGetCustomDeviceAudioInputConfigProperty( %08X )\n", value);
  r.PutWord(value);
  return STATUS_SUCCESS;
}

// VendorId in the upper 16 bits and DeviceId in the lower; without an identity the buffer stays as
// sent.
NTSTATUS GetMasterNo(const CustomRequest& r) {
  if (r.Device->m_pPciIdentity == nullptr) return STATUS_SUCCESS;
  r.PutWord((static_cast<ULONG>(r.Device->m_pPciIdentity->VendorId) << 16) | r.Device->m_pPciIdentity->DeviceId);
  return STATUS_SUCCESS;
}

NTSTATUS GetHardwareVersion(const CustomRequest&) {
  DbgPrint("CDevice::OnGetCustomHardwareVersionProperty()\n");
  return STATUS_SUCCESS;
}

NTSTATUS GetDriverVersion(const CustomRequest& r) {
  r.PutWord(kDriverVersion);
  return STATUS_SUCCESS;
}

NTSTATUS GetDriverDate(const CustomRequest& r) {
  r.PutWord(kDriverDate);
  return STATUS_SUCCESS;
}

// Tuner A answers a tuner filter whose stream slot is 0, tuner B one whose slot is 1.
ULONG* TunerWord(const CustomRequest& r, ULONG* a, ULONG* b) {
  // Any other stream slot gives nullptr, and callers then leave the buffer untouched. r.Filter
  // must be present, since it is dereferenced.
  if (r.Filter->StreamSlot == 0) return a;
  if (r.Filter->StreamSlot == 1) return b;
  return nullptr;
}

// The template arguments pick the tuner A and tuner B members, so one function serves ids 300 and
// 302..304.
template <ULONG RegistrySettings::*A, ULONG RegistrySettings::*B>
NTSTATUS GetTunerWord(const CustomRequest& r) {
  ULONG* word = TunerWord(r, &(r.Device->*A), &(r.Device->*B));
  if (word != nullptr) r.PutWord(ReadSetting(*word));
  return STATUS_SUCCESS;
}

NTSTATUS GetTunerFrequency(const CustomRequest& r) {
  CDevice* d = r.Device;
  if (r.Filter->StreamSlot == 0) {
    // Answers the current frequency multiplied by its multiplier, for tuner A or tuner B by slot;
    // other slots leave the buffer as sent.
    r.PutWord(d->m_nDigitalTunerCurrentFrequencyProperty * d->m_nDigitalTunerFrequencyMultiplierProperty);
  } else if (r.Filter->StreamSlot == 1) {
    r.PutWord(d->m_nDigitalTunerCurrentFrequencyPropertyB * d->m_nDigitalTunerFrequencyMultiplierPropertyB);
  }
  return STATUS_SUCCESS;
}

ULONG* TunerKeys(const CustomRequest& r) {
  CDevice* d = r.Device;
  // Returns key 0 of the slot's tuner, which the callers index as four consecutive words.
  return TunerWord(r, &d->m_nDigitalTunerEncryptKey0, &d->m_nDigitalTunerEncryptKey0B);
}

NTSTATUS GetTunerKey(const CustomRequest& r) {
  if (ULONG* keys = TunerKeys(r)) {
    for (ULONG i = 0; i < 4; ++i) r.PutWord(keys[i], i);
  }
  return STATUS_SUCCESS;
}

NTSTATUS SetTunerKey(const CustomRequest& r) {
  if (ULONG* keys = TunerKeys(r)) {
    // The four words go straight into the key fields, without StoreSetting.
    for (ULONG i = 0; i < 4; ++i) keys[i] = r.Word(i);
  }
  return STATUS_SUCCESS;
}

// The four-word key loops rely on key 3 lying three words (12 bytes) past key 0 for each tuner;
// these asserts check that layout.
static_assert(offsetof(RegistrySettings, m_nDigitalTunerEncryptKey3) - offsetof(RegistrySettings, m_nDigitalTunerEncryptKey0) == 12);
static_assert(offsetof(RegistrySettings, m_nDigitalTunerEncryptKey3B) - offsetof(RegistrySettings, m_nDigitalTunerEncryptKey0B) == 12);

// Row 1 is written out in full so that its settings offset names the processor-technology word
// alongside the masking set handler.
constexpr CustomHandlerEntry kEntries[] = {
    CP_HANDLERS(0, GetSerialNo, nullptr),
    {1, nullptr, SetProcessorTechnology, WordHome::kSettings, WordShape::kDevice, kRuleNone,
     static_cast<ULONG>(offsetof(RegistrySettings, m_nCustomProcessorTechnologyProperty)), 1, nullptr, nullptr},
    CP_HANDLERS(2, GetBusNo, nullptr),
    CP_HANDLERS(4, GetDeviceInfo4, nullptr),
    CP_HANDLERS(5, GetTopology, nullptr),
    CP_SETTING(6, m_nCustomSiliconTunerTypeProperty, kRuleNone),
    CP_HANDLERS(8, GetDeviceClass, nullptr),
    CP_HANDLERS(9, GetAudioInputConfig, nullptr),
    CP_SETTING(10, m_nCustomMunaulUsbPipeSelectProperty, kRuleNone),
    CP_UNCHANGED(11),
    CP_SETTING_LOG(13, m_nCustomPrintDebugInfoProperty, kLogPlain, "CDevice::OnGetCustomPrintDebugInfoProperty()\n",
                   "CDevice::OnSetCustomPrintDebugInfoProperty()\n"),
    CP_HANDLERS(14, GetMasterNo, nullptr),
    CP_HANDLERS(15, GetHardwareVersion, nullptr),
    CP_UNCHANGED(16),
    CP_UNCHANGED(17),
    CP_SETTING(18, m_nCustomSoftwareUIProperty, kRuleNone),
    CP_SETTING(19, m_nCustomSoftwareUILanguageProperty, kRuleNone),
    CP_HANDLERS(20, GetDriverVersion, nullptr),
    CP_HANDLERS(21, GetDriverDate, nullptr),
    CP_HANDLERS(300, (GetTunerWord<&RegistrySettings::m_nDigitalTunerBandwidthProperty,
                                   &RegistrySettings::m_nDigitalTunerBandwidthPropertyB>),
                nullptr),
    CP_HANDLERS(301, GetTunerFrequency, nullptr),
    CP_HANDLERS(302, (GetTunerWord<&RegistrySettings::m_nDigitalTunerSignalSnrProperty,
                                   &RegistrySettings::m_nDigitalTunerSignalSnrPropertyB>),
                nullptr),
    CP_HANDLERS(303, (GetTunerWord<&RegistrySettings::m_nDigitalTunerSignalBerProperty,
                                   &RegistrySettings::m_nDigitalTunerSignalBerPropertyB>),
                nullptr),
    CP_HANDLERS(304, (GetTunerWord<&RegistrySettings::m_nDigitalTunerSignalPerProperty,
                                   &RegistrySettings::m_nDigitalTunerSignalPerPropertyB>),
                nullptr),
    CP_HANDLERS(310, GetTunerKey, SetTunerKey),
    CP_SETTING(500, m_nCustomCloneFiltersProperty, kRuleNone),
    // The virtual capture device: the switch here, the pushes with the shared sections.
    CP_SETTING(600, m_nCustomVirtualCaptureDeviceProperty, kRuleNone),
    CP_HANDLERS(601, nullptr, VirtualCamera_OnVideoProperty),
    CP_HANDLERS(602, nullptr, VirtualCamera_OnAudioProperty),
};

}  // namespace

// GroupOf(kEntries) builds this table's group, which kGroups searches first.
const CustomHandlerGroup g_DeviceInfoHandlers = GroupOf(kEntries);
