// The sub-pages of the main dialog: modeless child dialogs created with the page object as their
// creation parameter. Each relabels itself for a language.
#pragma once

#include <windows.h>

INT_PTR CALLBACK DevicePageProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ReceiverPageProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DriverPageProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK EncoderPageProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SimplePageProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

void RelabelDevicePage(HWND hwnd, LANGID nLanguage);
void RelabelReceiverPage(HWND hwnd, LANGID nLanguage);
void RelabelDriverPage(HWND hwnd, LANGID nLanguage);
void RelabelEncoderPage(HWND hwnd, LANGID nLanguage);

// The main page's tooltips of the simple page's controls.
void AddSimplePageTooltips(HWND hSimplePage);
