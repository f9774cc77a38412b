// ICustomProperty: the page's way to the driver's custom property set. Its IID is the set's GUID,
// taken from the contract both deliverables share.
#pragma once

#include <objbase.h>

#include "shared/custom_property_contract.h"

inline constexpr GUID ContractGuid(const custom_property::SetGuid& g) {
  return GUID{g.Data1, g.Data2, g.Data3, {g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]}};
}

// D1E5209F-68FD-4529-BEE0-5E7A1F47921D: the set, the IID of ICustomProperty and the CLSID of its
// interface handler.
inline constexpr GUID PROPSETID_CUSTOM = ContractGuid(custom_property::kSetGuid);
inline constexpr GUID IID_ICustomProperty = PROPSETID_CUSTOM;
inline constexpr GUID CLSID_CustomPropertyInterfaceHandler = PROPSETID_CUSTOM;
// 15E3F6CE-F3DD-454A-8DEA-E4A380FCCB1D
inline constexpr GUID CLSID_CustomPropertyPage = {0x15E3F6CE, 0xF3DD, 0x454A, {0x8D, 0xEA, 0xE4, 0xA3, 0x80, 0xFC, 0xCB, 0x1D}};

struct ICustomProperty : IUnknown {
  // One 32-bit value: written to *pValue by a get, read from it by a set.
  virtual HRESULT AccessValue(ULONG nPropertyId, PVOID pValue, BOOL bSet) = 0;
  // A record of nSize bytes.
  virtual HRESULT AccessBuffer(ULONG nPropertyId, PVOID pBuffer, ULONG nSize, BOOL bSet) = 0;

 protected:
  ~ICustomProperty() = default;
};
