#include "proppage/settings/settings_file.h"

void LoadSettingsFile(HWND) {}
void SaveSettingsFile(HWND) {}

void TakeDevicePageSettings(HWND) {}
void TakeReceiverPageSettings(HWND) {}
void TakeDriverPageSettings(HWND) {}
void TakeEncoderPageSettings(HWND) {}
