// Classes the system provides without a registry entry: the DirectShow filter mappers.
#pragma once

#include "platform/win32/objbase.h"

namespace win32::com {

// The class factory of a built-in class (not reference counted), or null.
IClassFactory* BuiltinClassFactory(REFCLSID clsid);

}  // namespace win32::com
