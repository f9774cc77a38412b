// Registration of the class table under HKEY_CLASSES_ROOT (and with the filter mapper), and its
// removal.
#pragma once

#include <windows.h>

HRESULT RegisterComponent(BOOL bRegister);
