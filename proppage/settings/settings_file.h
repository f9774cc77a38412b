// The settings file of the page: an INI file of four sections holding the settings record. The
// main page's "<" loads it (and applies it to the pages), its ">" saves it.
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
