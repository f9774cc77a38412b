// OLE controls: COM plus the property page interfaces, and the self-registration errors.
#pragma once

#include "platform/win32/objbase.h"
#include "platform/win32/ocidl.h"
