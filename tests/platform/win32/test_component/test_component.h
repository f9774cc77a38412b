// The test component's classes and the ids of its dialog, shared with the tests.
#pragma once

#include <objbase.h>

// The class with a value, aggregatable; and the property page.
DEFINE_GUID(CLSID_TestValue, 0x3A1F0C52, 0x7E44, 0x4B8A, 0x9C, 0x11, 0x52, 0x0D, 0x6B, 0x21, 0x90, 0x01);
DEFINE_GUID(CLSID_TestPage, 0x3A1F0C52, 0x7E44, 0x4B8A, 0x9C, 0x11, 0x52, 0x0D, 0x6B, 0x21, 0x90, 0x02);
DEFINE_GUID(IID_ITestValue, 0x3A1F0C52, 0x7E44, 0x4B8A, 0x9C, 0x11, 0x52, 0x0D, 0x6B, 0x21, 0x90, 0x03);

struct ITestValue : IUnknown {
  virtual HRESULT GetValue(LONG* value) = 0;

 protected:
  ~ITestValue() = default;
};

enum TestDialogIds {
  IDD_TEST_PAGE = 100,
  IDS_TEST_TITLE = 1,
  IDC_TEST_CHECK = 1001,
  IDC_TEST_RADIO_A = 1002,
  IDC_TEST_RADIO_B = 1003,
  IDC_TEST_RADIO_C = 1004,
  IDC_TEST_EDIT = 1005,
  IDC_TEST_NUMBER = 1006,
  IDC_TEST_READONLY = 1007,
  IDC_TEST_COMBO = 1008,
  IDC_TEST_SLIDER = 1009,
  IDC_TEST_SLIDER_LABEL = 1010,
  IDC_TEST_TICKS = 1011,
  IDC_TEST_BUTTON = 1012,
  IDC_TEST_HIDDEN = 1013,
  IDC_TEST_DISABLED = 1014,
  IDC_TEST_DEBUG_GROUP = 1015,
  IDC_TEST_MARKUP = 1016,
};
