// OLE: COM plus the property page interfaces.
#pragma once

#include "platform/win32/objbase.h"
#include "platform/win32/ocidl.h"
