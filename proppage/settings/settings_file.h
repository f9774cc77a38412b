// The settings file of the page and the record between it and the pages. The pages call these
// hooks; the file itself is not written yet, so the hooks do nothing for now.
#pragma once

#include <windows.h>

// "<" and ">" of the main dialog: choose a file, then load it (and apply it to the pages) or save.
void LoadSettingsFile(HWND hMainPage);
void SaveSettingsFile(HWND hMainPage);

// Once a second each page copies its control states into the settings record.
void TakeDevicePageSettings(HWND hDevicePage);
void TakeReceiverPageSettings(HWND hReceiverPage);
void TakeDriverPageSettings(HWND hDriverPage);
void TakeEncoderPageSettings(HWND hEncoderPage);
