/*
 * Reads and writes single values of a card's driver key, opening and closing the key for each
 * value, and maps a whole RegistrySettings block to and from that key. Narrow value names are
 * widened to counted wide strings before each call. Loading walks the scalar, timing, per-channel
 * and per-stream tables, and writes each field at its table offset, from the registry or from the
 * table default. Saving walks the same tables, skips load-only entries, masks each value by its
 * rule and writes it back. Per-channel, per-stream and timing names carry a letter suffix for
 * their index; index 0 is also stored under the plain name.
 */
#include "driver/core/registry_access.h"

#include <cstdio>
#include <cstring>

#include "driver/hw/board.h"
#include "platform/kernel/wdm.h"

// Copied into the settings when the directory value cannot be read or there is no physical device
// object.
const WCHAR g_szDefaultDeviceInfoDirectory[] = u"\\??\\C:\\WINDOWS\\TW5864\\";

namespace {

constexpr ULONG kDriverTag = POOL_TAG("Wdm ");
// Longest narrow or wide name buffer; Widen and snprintf cut longer names to 127 characters.
constexpr int kMaxNameChars = 128;

// Counts WCHARs up to the terminator; the query buffers are sized from it.
ULONG WideLength(PCWSTR text) {
  ULONG length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// The counted string points at the caller's text, so that text must outlive the returned name.
UNICODE_STRING Counted(PCWSTR text) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, text);
  return name;
}

// Narrow names are plain ASCII; widening them needs no table.
void Widen(const char* narrow, WCHAR (&wide)[kMaxNameChars]) {
  // Each byte is zero-extended to one WCHAR and the result is always terminated: "Gain" becomes
  // the wide "Gain", and a 200-character name keeps its first 127.
  int i = 0;
  for (; narrow[i] != 0 && i < kMaxNameChars - 1; ++i) wide[i] = static_cast<WCHAR>(static_cast<unsigned char>(narrow[i]));
  wide[i] = 0;
}

}  // namespace

ULONG RegistryReadDword(PDEVICE_OBJECT PhysicalDeviceObject, PCWSTR ValueName, ULONG Default) {
  if (PhysicalDeviceObject == nullptr) return 0;
  HANDLE key = nullptr;
  if (!NT_SUCCESS(IoOpenDeviceRegistryKey(PhysicalDeviceObject, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &key))) {
    return Default;
  }
  // The name's bytes plus 30: a 10-character name gives a 50-byte buffer.
  ULONG size = 2 * WideLength(ValueName) + 30;
  auto* information = static_cast<PKEY_VALUE_FULL_INFORMATION>(ExAllocatePoolWithTag(NonPagedPool, size, kDriverTag));
  if (information == nullptr) {
    ZwClose(key);
    return Default;
  }
  UNICODE_STRING name = Counted(ValueName);
  ULONG returned = 0;
  ULONG result = Default;
  NTSTATUS status = ZwQueryValueKey(key, &name, KeyValueFullInformation, information, size, &returned);
  // Only an exact STATUS_SUCCESS copies data; any other status, including a value too large for
  // the buffer, returns Default.
  if (status == STATUS_SUCCESS) {
    // The first four bytes of the data, whatever the value's type.
    std::memcpy(&result, reinterpret_cast<PUCHAR>(information) + information->DataOffset, sizeof result);
  }
  ExFreePoolWithTag(information, kDriverTag);
  ZwClose(key);
  return result;
}

NTSTATUS RegistryWriteValue(PDEVICE_OBJECT PhysicalDeviceObject, PCWSTR ValueName, PVOID Data, ULONG Size,
                            ULONG Type) {
  // No physical device object writes nothing and reports success; otherwise the status of the key
  // open or of the write is returned.
  if (PhysicalDeviceObject == nullptr) return STATUS_SUCCESS;
  HANDLE key = nullptr;
  NTSTATUS status = IoOpenDeviceRegistryKey(PhysicalDeviceObject, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &key);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING name = Counted(ValueName);
  status = ZwSetValueKey(key, &name, 0, Type, Data, Size);
  ZwClose(key);
  return status;
}

NTSTATUS RegistryWriteDword(PDEVICE_OBJECT PhysicalDeviceObject, PCWSTR ValueName, ULONG Value) {
  return RegistryWriteValue(PhysicalDeviceObject, ValueName, &Value, sizeof Value, REG_DWORD);
}

NTSTATUS RegistryReadBinary(PDEVICE_OBJECT PhysicalDeviceObject, PCWSTR ValueName, PVOID Destination, ULONG Size) {
  // Without a physical device object this reports success and leaves Destination untouched, which
  // is why the directory loader checks for that case itself.
  if (PhysicalDeviceObject == nullptr) return STATUS_SUCCESS;
  HANDLE key = nullptr;
  NTSTATUS status = IoOpenDeviceRegistryKey(PhysicalDeviceObject, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &key);
  if (!NT_SUCCESS(status)) return status;
  // Room for Size data bytes, the name and 26 bytes more: a 512-byte destination and a
  // 33-character name give 604 bytes.
  ULONG size = Size + 2 * WideLength(ValueName) + 26;
  auto* information = static_cast<PKEY_VALUE_FULL_INFORMATION>(ExAllocatePoolWithTag(NonPagedPool, size, kDriverTag));
  if (information == nullptr) {
    ZwClose(key);
    return STATUS_NO_MEMORY;
  }
  UNICODE_STRING name = Counted(ValueName);
  ULONG returned = 0;
  status = ZwQueryValueKey(key, &name, KeyValueFullInformation, information, size, &returned);
  if (NT_SUCCESS(status)) {
    // Copy only what the value holds: a short value must not drag in the buffer's tail.
    ULONG available = information->DataLength < Size ? information->DataLength : Size;
    // Zero-filling first leaves a short string value terminated; on any failure Destination is not
    // touched.
    std::memset(Destination, 0, Size);
    std::memcpy(Destination, reinterpret_cast<PUCHAR>(information) + information->DataOffset, available);
  }
  ExFreePoolWithTag(information, kDriverTag);
  ZwClose(key);
  return status;
}

ULONG RegistryReadDwordA(PDEVICE_OBJECT PhysicalDeviceObject, const char* ValueName, ULONG Default) {
  WCHAR wide[kMaxNameChars];
  Widen(ValueName, wide);
  return RegistryReadDword(PhysicalDeviceObject, wide, Default);
}

NTSTATUS RegistryWriteDwordA(PDEVICE_OBJECT PhysicalDeviceObject, const char* ValueName, ULONG Value) {
  WCHAR wide[kMaxNameChars];
  Widen(ValueName, wide);
  return RegistryWriteDword(PhysicalDeviceObject, wide, Value);
}

namespace {

// Table offsets are byte offsets into the settings block.
PUCHAR Base(RegistrySettings* settings) { return reinterpret_cast<PUCHAR>(settings); }
const UCHAR* Base(const RegistrySettings* settings) { return reinterpret_cast<const UCHAR*>(settings); }

// An 8-byte field gets the 32-bit registry value zero-extended (0xFFFFFFFF becomes
// 0x00000000FFFFFFFF); every other width stores 4 bytes.
void StoreScalar(RegistrySettings* settings, const ScalarSetting& setting, ULONG value) {
  if (setting.Width == 8) {
    ULONGLONG wide = value;
    std::memcpy(Base(settings) + setting.Offset, &wide, sizeof wide);
  } else {
    std::memcpy(Base(settings) + setting.Offset, &value, sizeof value);
  }
}

ULONG ScalarValue(const RegistrySettings* settings, const ScalarSetting& setting) {
  // The service thread clears the pending marks of some of these words with single stores while a
  // save reads them; for a counter this is its low half.
  return ReadULongAcquire(reinterpret_cast<const volatile ULONG*>(Base(settings) + setting.Offset));
}

// The index counts ULONGs, so element 3 lies 12 bytes past the setting's offset.
ULONG* Element(RegistrySettings* settings, const ArraySetting& setting, int index) {
  return reinterpret_cast<ULONG*>(Base(settings) + setting.Offset) + index;
}
const ULONG* Element(const RegistrySettings* settings, const ArraySetting& setting, int index) {
  return reinterpret_cast<const ULONG*>(Base(settings) + setting.Offset) + index;
}

// Low-byte rule: 0x1234 is saved as 0x34. Without-pending rule: only kSettingPendingBit is
// cleared. Other rules save the value unchanged.
ULONG ForSaving(ULONG value, SettingRule rule) {
  switch (rule) {
    case kSettingSavedLowByte: return value & 0xFF;
    case kSettingSavedWithoutPending: return value & ~kSettingPendingBit;
    default: return value;
  }
}

// Reads one indexed value: channel 0 honours the plain name first, the suffixed name overrides it.
ULONG LoadIndexed(PDEVICE_OBJECT pdo, const char* base, int index, ULONG fallback) {
  // For index 0 and base "Name": "Name" is read over the fallback, then "NameA" over that result,
  // so "NameA" wins, then "Name", then the fallback. Index 2 reads only "NameC".
  char name[kMaxNameChars];
  ULONG value = fallback;
  if (index == 0) {
    std::snprintf(name, sizeof name, "%s", base);
    value = RegistryReadDwordA(pdo, name, value);
  }
  std::snprintf(name, sizeof name, "%s%c", base, SettingSuffix(index));
  return RegistryReadDwordA(pdo, name, value);
}

// Writes one indexed value: the suffixed name, and for index 0 the plain name after it.
void SaveIndexed(PDEVICE_OBJECT pdo, const char* base, int index, ULONG value) {
  char name[kMaxNameChars];
  // Index 0 writes both names with the same value, so either name read back by LoadIndexed agrees.
  std::snprintf(name, sizeof name, "%s%c", base, SettingSuffix(index));
  RegistryWriteDwordA(pdo, name, value);
  if (index == 0) {
    std::snprintf(name, sizeof name, "%s", base);
    RegistryWriteDwordA(pdo, name, value);
  }
}

// The set's prefix joined to the field's name; LoadIndexed and SaveIndexed append the entry's
// letter.
void TimingName(char (&name)[kMaxNameChars], int set, int field) {
  std::snprintf(name, sizeof name, "%s%s", g_TimingSetPrefixes[set], g_TimingFieldNames[field]);
}

// The enumerators index a set's fields, so their order must follow the field order used by
// TimingName.
enum TimingField { kActiveX, kActiveY, kFrontPorchX, kFrontPorchY, kSyncX, kSyncY, kTotalX, kTotalY, kPolarityX,
                   kPolarityY, kRefreshRate };

void PrintDerivedTiming(const SHORT (&t)[kTimingFields]) {
  // Unset entries (refresh not positive or a zero active size) are not printed.
  if (t[kRefreshRate] <= 0 || t[kActiveX] == 0 || t[kActiveY] == 0) return;
  // X polarity goes to bit 1 and Y to bit 0: X 1 and Y 0 give 2.
  int polarity = (t[kPolarityX] >= 1 ? 2 : 0) + (t[kPolarityY] > 0 ? 1 : 0);
  // Offsets are total minus front porch minus active: total 2200, porch 88 and active 1920 give an
  // X offset of 192.
  DbgPrint(">>>>>>>>>>>>>> TX:%d TY:%d | XO:%d YO:%d | AX:%d AY:%d | FPS:%d P:%d | SX:%d SY:%d", t[kTotalX],
           t[kTotalY], t[kTotalX] - t[kFrontPorchX] - t[kActiveX], t[kTotalY] - t[kFrontPorchY] - t[kActiveY],
           t[kActiveX], t[kActiveY], t[kRefreshRate], polarity, t[kSyncX], t[kSyncY]);
}

// Every entry, set and field is read with a default of 0 and cut to SHORT; only set 1 of each
// entry is printed.
void LoadTimingTable(PDEVICE_OBJECT pdo, RegistrySettings* settings) {
  for (int entry = 0; entry < kTimingEntries; ++entry) {
    for (int set = 0; set < kTimingSets; ++set) {
      for (int field = 0; field < kTimingFields; ++field) {
        char name[kMaxNameChars];
        TimingName(name, set, field);
        settings->m_nCustomTiming[entry][set][field] = static_cast<SHORT>(LoadIndexed(pdo, name, entry, 0));
      }
    }
    PrintDerivedTiming(settings->m_nCustomTiming[entry][1]);
  }
}

void LoadDeviceInfoDirectory(PDEVICE_OBJECT pdo, RegistrySettings* settings) {
  WCHAR* directory = settings->m_szDeviceInfoDirectory;
  NTSTATUS status = RegistryReadBinary(pdo, u"CustomDeviceInfoDirectoryProperty", directory,
                                       sizeof settings->m_szDeviceInfoDirectory);
  // The pdo check is needed because RegistryReadBinary returns success without a device object and
  // writes nothing.
  if (status != STATUS_SUCCESS || pdo == nullptr) {
    std::memcpy(directory, g_szDefaultDeviceInfoDirectory, sizeof g_szDefaultDeviceInfoDirectory);
  }
  directory[kDeviceInfoDirectoryChars - 1] = 0;  // a value of 512 bytes or more is never left unterminated
}

}  // namespace

// Fills scalars first, then timings, channels, streams and the directory.
void LoadRegistrySettings(PDEVICE_OBJECT PhysicalDeviceObject, RegistrySettings* Settings, ULONG ProcessorTechnology) {
  for (ULONG i = 0; i < g_nScalarSettings; ++i) {
    const ScalarSetting& setting = g_ScalarSettings[i];
    // The processor-technology value is read with the current word as its default, and the current
    // high 16 bits are always forced in: registry 0x00000003 with current 0x00020001 stores
    // 0x00020003.
    if (std::strcmp(setting.Name, kProcessorTechnologySetting) == 0) {
      ULONG value = RegistryReadDwordA(PhysicalDeviceObject, setting.Name, ProcessorTechnology);
      StoreScalar(Settings, setting, value | (ProcessorTechnology & 0xFFFF0000));
      continue;
    }
    StoreScalar(Settings, setting,
                RegistryReadDwordA(PhysicalDeviceObject, setting.Name, static_cast<ULONG>(setting.Default)));
  }
  LoadTimingTable(PhysicalDeviceObject, Settings);
  for (ULONG i = 0; i < g_nChannelSettings; ++i) {
    // Each of the kSettingChannels values goes through LoadIndexed, so only channel 0 also honours
    // the plain name.
    for (int channel = 0; channel < kSettingChannels; ++channel) {
      *Element(Settings, g_ChannelSettings[i], channel) =
          LoadIndexed(PhysicalDeviceObject, g_ChannelSettings[i].Name, channel,
                      static_cast<ULONG>(g_ChannelSettings[i].Default));
    }
  }
  for (ULONG i = 0; i < g_nStreamSettings; ++i) {
    for (int stream = 0; stream < kSettingStreams; ++stream) {
      *Element(Settings, g_StreamSettings[i], stream) =
          LoadIndexed(PhysicalDeviceObject, g_StreamSettings[i].Name, stream,
                      static_cast<ULONG>(g_StreamSettings[i].Default));
    }
  }
  LoadDeviceInfoDirectory(PhysicalDeviceObject, Settings);
}

// Load-only scalars and stream settings are skipped; channel settings are all written, each masked
// by its rule.
void SaveRegistrySettings(PDEVICE_OBJECT PhysicalDeviceObject, const RegistrySettings* Settings) {
  for (ULONG i = 0; i < g_nScalarSettings; ++i) {
    const ScalarSetting& setting = g_ScalarSettings[i];
    if (setting.Rule == kSettingLoadOnly) continue;
    RegistryWriteDwordA(PhysicalDeviceObject, setting.Name, ForSaving(ScalarValue(Settings, setting), setting.Rule));
  }
  for (int entry = 0; entry < kTimingEntries; ++entry) {
    for (int set = 0; set < kTimingSets; ++set) {
      for (int field = 0; field < kTimingFields; ++field) {
        char name[kMaxNameChars];
        TimingName(name, set, field);
        // Each SHORT is sign-extended before widening, so -1 is saved as 0xFFFFFFFF and loads back
        // as -1 after the cut to SHORT.
        SaveIndexed(PhysicalDeviceObject, name, entry,
                    static_cast<ULONG>(static_cast<LONG>(Settings->m_nCustomTiming[entry][set][field])));
      }
    }
  }
  for (ULONG i = 0; i < g_nChannelSettings; ++i) {
    for (int channel = 0; channel < kSettingChannels; ++channel) {
      SaveIndexed(PhysicalDeviceObject, g_ChannelSettings[i].Name, channel,
                  ForSaving(*Element(Settings, g_ChannelSettings[i], channel), g_ChannelSettings[i].Rule));
    }
  }
  for (ULONG i = 0; i < g_nStreamSettings; ++i) {
    if (g_StreamSettings[i].Rule == kSettingLoadOnly) continue;
    for (int stream = 0; stream < kSettingStreams; ++stream) {
      SaveIndexed(PhysicalDeviceObject, g_StreamSettings[i].Name, stream,
                  ForSaving(*Element(Settings, g_StreamSettings[i], stream), g_StreamSettings[i].Rule));
    }
  }
}
