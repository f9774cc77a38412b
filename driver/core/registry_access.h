// Reading and writing the values of a card's driver key, opened afresh for every value.
#pragma once

#include "driver/core/registry_settings.h"
#include "platform/kernel/wdm.h"

// With no physical device object: 0 (not the default).
ULONG RegistryReadDword(PDEVICE_OBJECT PhysicalDeviceObject, PCWSTR ValueName, ULONG Default);
NTSTATUS RegistryWriteDword(PDEVICE_OBJECT PhysicalDeviceObject, PCWSTR ValueName, ULONG Value);
// Copies Size bytes of the value's data; any non-zero status means the value is absent.
NTSTATUS RegistryReadBinary(PDEVICE_OBJECT PhysicalDeviceObject, PCWSTR ValueName, PVOID Destination, ULONG Size);
NTSTATUS RegistryWriteValue(PDEVICE_OBJECT PhysicalDeviceObject, PCWSTR ValueName, PVOID Data, ULONG Size,
                            ULONG Type);

// Narrow-name forms: the name is converted to a counted wide string for the call.
ULONG RegistryReadDwordA(PDEVICE_OBJECT PhysicalDeviceObject, const char* ValueName, ULONG Default);
NTSTATUS RegistryWriteDwordA(PDEVICE_OBJECT PhysicalDeviceObject, const char* ValueName, ULONG Value);

// Every setting of the card, with its defaults; ProcessorTechnology is the current technology word.
void LoadRegistrySettings(PDEVICE_OBJECT PhysicalDeviceObject, RegistrySettings* Settings, ULONG ProcessorTechnology);
// The saved settings, pending bits cleared; about 1,900 values.
void SaveRegistrySettings(PDEVICE_OBJECT PhysicalDeviceObject, const RegistrySettings* Settings);

// Suffix character of per-channel and per-stream names: 'A' + index (stream 27 is '\').
inline char SettingSuffix(int index) { return static_cast<char>('A' + index); }

extern const WCHAR g_szDefaultDeviceInfoDirectory[];
