// State the page's windows share in the process (one page is shown at a time): the language,
// the main and sub-page windows for relabelling, and which interfaces belong to a main window.
#pragma once

#include <streams.h>

#include "proppage/client/custom_property.h"

// Windows language identifiers of the captions.
#define PAGE_LANGUAGE_ENG 0
#define PAGE_LANGUAGE_CHS 2052
#define PAGE_LANGUAGE_CHT 1028

struct PageWindows {
  HWND hMainPage;
  HWND hDevicePage;
  HWND hReceiverPage;
  HWND hDriverPage;
  HWND hEncoderPage;
};

extern LANGID g_nCurrentLanguage;
extern PageWindows g_PageWindows;

// The association holds a reference on each interface, so a page disconnected while its window
// lives (or the reverse) never reaches a released interface.
void AssociatePageInterfaces(HWND hMainPage, ICustomProperty* pCustomProperty, IKsPropertySet* pReceiverPropertySet);
void ForgetPageInterfaces(HWND hMainPage);
// The interface of a main window, or of the main window a sub-page belongs to; null when none.
ICustomProperty* PageCustomProperty(HWND hwnd);
IKsPropertySet* PageReceiverPropertySet(HWND hwnd);
