// Moving values between a page's controls and the settings record, by the record's rules: a check
// box is 1 or 0, a radio group is the index of its checked button, an edit is its decimal number
// (an empty or untranslatable edit leaves the record alone).
#pragma once

#include <windows.h>

#include "proppage/settings/settings_record.h"

void TakeCheck(HWND hPage, int nBoxId, SettingIndex nIndex);
// bZeroWhenNone: a group with nothing checked gives 0; otherwise the value stays.
void TakeRadio(HWND hPage, const int* pIds, int nIds, SettingIndex nIndex, BOOL bZeroWhenNone);
void TakeEdit(HWND hPage, int nEditId, SettingIndex nIndex);
// A label showing a number (possibly padded with blanks).
void TakeLabelNumber(HWND hPage, int nLabelId, SettingIndex nIndex);

void ApplyCheck(HWND hPage, int nBoxId, SettingIndex nIndex);
// Checks exactly the button of the stored value.
void ApplyRadio(HWND hPage, const int* pIds, int nIds, SettingIndex nIndex);
void ApplyEdit(HWND hPage, int nEditId, SettingIndex nIndex);
