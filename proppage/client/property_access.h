// The pages' calling conventions: preset, then get (a failed get leaves the preset); set without
// looking at the result. A page without an interface behaves as one whose every request fails.
#pragma once

#include "proppage/client/custom_property.h"

inline DWORD GetPropertyValue(ICustomProperty* pCustomProperty, ULONG nPropertyId, DWORD nPreset = 0) {
  DWORD nValue = nPreset;
  if (pCustomProperty != nullptr) pCustomProperty->AccessValue(nPropertyId, &nValue, FALSE);
  return nValue;
}

inline void SetPropertyValue(ICustomProperty* pCustomProperty, ULONG nPropertyId, DWORD nValue) {
  if (pCustomProperty != nullptr) pCustomProperty->AccessValue(nPropertyId, &nValue, TRUE);
}

inline void GetPropertyBuffer(ICustomProperty* pCustomProperty, ULONG nPropertyId, void* pBuffer, ULONG nSize) {
  if (pCustomProperty != nullptr) pCustomProperty->AccessBuffer(nPropertyId, pBuffer, nSize, FALSE);
}

inline void SetPropertyBuffer(ICustomProperty* pCustomProperty, ULONG nPropertyId, void* pBuffer, ULONG nSize) {
  if (pCustomProperty != nullptr) pCustomProperty->AccessBuffer(nPropertyId, pBuffer, nSize, TRUE);
}
