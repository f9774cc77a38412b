/*
 * Keeps process-wide page state: the caption language, the current page windows, and a map from a
 * main page window to the two interfaces it uses, holding one reference on each. Sub-page
 * procedures find their interfaces through their parent window, so they need no pointer of their
 * own.
 */
#include "proppage/pages/page_state.h"

#include <map>

LANGID g_nCurrentLanguage = PAGE_LANGUAGE_ENG;
PageWindows g_PageWindows = {};

namespace {

struct PageInterfaces {
  ICustomProperty* pCustomProperty;
  IKsPropertySet* pReceiverPropertySet;
};

std::map<HWND, PageInterfaces>& Associations() {
  static std::map<HWND, PageInterfaces> associations;
  return associations;
}

void ReleaseInterfaces(const PageInterfaces& entry) {
  if (entry.pCustomProperty != nullptr) entry.pCustomProperty->Release();
  if (entry.pReceiverPropertySet != nullptr) entry.pReceiverPropertySet->Release();
}

const PageInterfaces* FindInterfaces(HWND hwnd) {
  auto& associations = Associations();
  // A sub-page is a child of the main page, so its parent's entry is tried after its own.
  for (HWND hWindow : {hwnd, GetParent(hwnd)}) {
    auto found = associations.find(hWindow);
    if (hWindow != nullptr && found != associations.end()) return &found->second;
  }
  return nullptr;
}

}  // namespace

void AssociatePageInterfaces(HWND hMainPage, ICustomProperty* pCustomProperty, IKsPropertySet* pReceiverPropertySet) {
  // References are taken before the old entry is released, so re-associating the same interface
  // never drops its count to zero.
  if (pCustomProperty != nullptr) pCustomProperty->AddRef();
  if (pReceiverPropertySet != nullptr) pReceiverPropertySet->AddRef();
  ForgetPageInterfaces(hMainPage);
  Associations()[hMainPage] = {pCustomProperty, pReceiverPropertySet};
}

void ForgetPageInterfaces(HWND hMainPage) {
  auto& associations = Associations();
  auto found = associations.find(hMainPage);
  if (found == associations.end()) return;
  PageInterfaces entry = found->second;
  associations.erase(found);
  ReleaseInterfaces(entry);
}

ICustomProperty* PageCustomProperty(HWND hwnd) {
  const PageInterfaces* entry = FindInterfaces(hwnd);
  return entry != nullptr ? entry->pCustomProperty : nullptr;
}

IKsPropertySet* PageReceiverPropertySet(HWND hwnd) {
  const PageInterfaces* entry = FindInterfaces(hwnd);
  return entry != nullptr ? entry->pReceiverPropertySet : nullptr;
}
