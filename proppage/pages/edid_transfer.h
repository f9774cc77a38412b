// EDID images between files and the receiver, one byte per property request: a row (HDMI, DVI,
// VGA) has its own access switch; files are raw 256-byte images.
#pragma once

#include <windows.h>

#define EDID_BYTES 256

enum EdidRow { EDID_ROW_HDMI, EDID_ROW_DVI, EDID_ROW_VGA, EDID_ROWS };

// Writes the row's file into the receiver and reads it back; tells the result in a message box
// owned by the main dialog. A file that cannot be opened, or is empty, changes nothing.
void UpdateEdidFromFile(HWND hReceiverPage, EdidRow nRow, LPCWSTR pszPath);
// Reads the receiver's EDID into the row's file (created or overwritten).
void ReadEdidToFile(HWND hReceiverPage, EdidRow nRow, LPCWSTR pszPath);
