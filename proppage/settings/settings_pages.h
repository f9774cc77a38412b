// After a load, the record goes back onto the pages that exist, with the properties that follow.
#pragma once

#include <windows.h>

void ApplyDevicePageSettings(HWND hDevicePage);
void ApplyDriverPageSettings(HWND hDriverPage);
void ApplyEncoderPageSettings(HWND hEncoderPage);
