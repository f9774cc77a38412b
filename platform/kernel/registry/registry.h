// The registry calls of the kernel services layer, with the Windows names, argument orders,
// constants, status codes and x64 structure layouts. Keys live in ksim::RegistryStore::Current().
//
// Handles are kernel handles of ObjectType::kRegistryKey; close them with ZwClose. As for a kernel
// caller on Windows, the desired access is recorded nowhere and checked nowhere.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/kernel/nt_status.h"
#include "platform/kernel/nt_types.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/section/object_attributes.h"  // OBJECT_ATTRIBUTES, RtlInitUnicodeString

// Value types.
constexpr ULONG REG_NONE = 0;
constexpr ULONG REG_SZ = 1;
constexpr ULONG REG_EXPAND_SZ = 2;
constexpr ULONG REG_BINARY = 3;
constexpr ULONG REG_DWORD = 4;
constexpr ULONG REG_DWORD_LITTLE_ENDIAN = 4;
constexpr ULONG REG_DWORD_BIG_ENDIAN = 5;
constexpr ULONG REG_LINK = 6;
constexpr ULONG REG_MULTI_SZ = 7;
constexpr ULONG REG_RESOURCE_LIST = 8;
constexpr ULONG REG_FULL_RESOURCE_DESCRIPTOR = 9;
constexpr ULONG REG_RESOURCE_REQUIREMENTS_LIST = 10;
constexpr ULONG REG_QWORD = 11;
constexpr ULONG REG_QWORD_LITTLE_ENDIAN = 11;

// Key access rights.
constexpr ACCESS_MASK KEY_QUERY_VALUE = 0x0001;
constexpr ACCESS_MASK KEY_SET_VALUE = 0x0002;
constexpr ACCESS_MASK KEY_CREATE_SUB_KEY = 0x0004;
constexpr ACCESS_MASK KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr ACCESS_MASK KEY_NOTIFY = 0x0010;
constexpr ACCESS_MASK KEY_CREATE_LINK = 0x0020;
constexpr ACCESS_MASK KEY_READ = 0x20019;
constexpr ACCESS_MASK KEY_WRITE = 0x20006;
constexpr ACCESS_MASK KEY_EXECUTE = KEY_READ;
constexpr ACCESS_MASK KEY_ALL_ACCESS = 0xF003F;

// ZwCreateKey options and dispositions.
constexpr ULONG REG_OPTION_NON_VOLATILE = 0x0;
constexpr ULONG REG_OPTION_VOLATILE = 0x1;
constexpr ULONG REG_OPTION_CREATE_LINK = 0x2;
constexpr ULONG REG_OPTION_BACKUP_RESTORE = 0x4;
constexpr ULONG REG_OPTION_OPEN_LINK = 0x8;
constexpr ULONG REG_CREATED_NEW_KEY = 1;
constexpr ULONG REG_OPENED_EXISTING_KEY = 2;

enum KEY_VALUE_INFORMATION_CLASS {
  KeyValueBasicInformation,
  KeyValueFullInformation,
  KeyValuePartialInformation,
  KeyValueFullInformationAlign64,
  KeyValuePartialInformationAlign64,
  KeyValueLayerInformation,
  MaxKeyValueInfoClass
};

struct KEY_VALUE_BASIC_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG NameLength;  // bytes
  WCHAR Name[1];     // not terminated
};
using PKEY_VALUE_BASIC_INFORMATION = KEY_VALUE_BASIC_INFORMATION*;

// The data follows the name at DataOffset, which on x64 rounds the end of the name up to an
// eight-byte boundary.
struct KEY_VALUE_FULL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataOffset;  // from the start of this structure
  ULONG DataLength;
  ULONG NameLength;  // bytes
  WCHAR Name[1];     // not terminated
};
using PKEY_VALUE_FULL_INFORMATION = KEY_VALUE_FULL_INFORMATION*;

struct KEY_VALUE_PARTIAL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataLength;
  UCHAR Data[1];
};
using PKEY_VALUE_PARTIAL_INFORMATION = KEY_VALUE_PARTIAL_INFORMATION*;

static_assert(sizeof(KEY_VALUE_BASIC_INFORMATION) == 16 && offsetof(KEY_VALUE_BASIC_INFORMATION, Name) == 12);
static_assert(sizeof(KEY_VALUE_FULL_INFORMATION) == 24 && offsetof(KEY_VALUE_FULL_INFORMATION, Name) == 20);
static_assert(sizeof(KEY_VALUE_PARTIAL_INFORMATION) == 16 && offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) == 12);

// Object names are absolute ("\Registry\Machine\...") or, with RootDirectory set to a key handle,
// relative to that key. A missing key gives STATUS_OBJECT_NAME_NOT_FOUND, a malformed name
// STATUS_OBJECT_NAME_INVALID, a name outside \Registry STATUS_OBJECT_PATH_NOT_FOUND, and any call
// made while no store is open (ksim::RegistryStore::Open) STATUS_DEVICE_NOT_READY.
NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes);
// Creates the key when missing (its parent must exist). Only non-volatile keys are supported.
NTSTATUS ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                     ULONG TitleIndex, PUNICODE_STRING Class, ULONG CreateOptions, PULONG Disposition);
// Supports the basic, full and partial classes. A buffer shorter than the class's fixed part gives
// STATUS_BUFFER_TOO_SMALL; one that holds the fixed part but not all gives STATUS_BUFFER_OVERFLOW
// with the fixed part (and what fits of the rest) filled in. ResultLength is always the full size.
NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation,
                         ULONG Length, PULONG ResultLength);
NTSTATUS ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG TitleIndex, ULONG Type, PVOID Data,
                       ULONG DataSize);
NTSTATUS ZwDeleteValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName);
// Forces the store's journal to disk.
NTSTATUS ZwFlushKey(HANDLE KeyHandle);

namespace ksim {

// Opens (or, with `create`, creates along with any missing ancestors) the key at an absolute path,
// for IoOpenDeviceRegistryKey.
NTSTATUS OpenRegistryKeyByPath(std::u16string_view path, HANDLE* handle, bool create);

}  // namespace ksim
