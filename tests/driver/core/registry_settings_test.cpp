/*
 * Exercises the driver's registry settings against the driver key of an enumerated test device.
 * Raw values are written through IoOpenDeviceRegistryKey and ZwSetValueKey, LoadRegistrySettings
 * then fills a RegistrySettings, and SaveRegistrySettings writes one back for a fresh object to
 * load. The tests cover defaults, name suffixes and value types, marks dropped on save, a null
 * physical device, and the terminator of the directory path.
 */
#include "driver/core/registry_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "driver/hw/board.h"
#include "platform/kernel/io_registry.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/registry/registry.h"
#include "tests/platform/kernel/test_device.h"
#include "tests/support/kernel_fixture.h"

namespace {

class RegistrySettingsTest : public testing_support::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // Each test gets its own device node, whose physical device object keys every registry call
    // below.
    pnp_ = std::make_unique<ksim::PnpManager>();
    node_ = pnp_->Enumerate(machine().pci().Plug(std::make_shared<testing_support::TestDevice>()), nullptr);
    settings_ = std::make_unique<RegistrySettings>();
  }
  void TearDown() override {
    pnp_.reset();
    KernelTest::TearDown();
  }

  PDEVICE_OBJECT pdo() { return node_->pdo; }

  // Writes one value of any type straight into the driver key, past the driver's own code, so the
  // load sees exactly these bytes.
  void SetRaw(const char16_t* name, ULONG type, const void* data, ULONG size) {
    HANDLE key;
    ASSERT_EQ(IoOpenDeviceRegistryKey(pdo(), PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &key), STATUS_SUCCESS);
    UNICODE_STRING value_name;
    RtlInitUnicodeString(&value_name, name);
    ASSERT_EQ(ZwSetValueKey(key, &value_name, 0, type, const_cast<void*>(data), size), STATUS_SUCCESS);
    ZwClose(key);
  }
  void SetDword(const char16_t* name, ULONG value) { SetRaw(name, REG_DWORD, &value, sizeof value); }

  std::unique_ptr<ksim::PnpManager> pnp_;
  ksim::DeviceNode* node_ = nullptr;
  std::unique_ptr<RegistrySettings> settings_;
};

TEST_F(RegistrySettingsTest, MissingValuesTakeTheirDefaults) {
  // The third argument becomes the default of CustomProcessorTechnologyProperty, as the
  // expectation below shows.
  LoadRegistrySettings(pdo(), settings_.get(), 0x7F0003);
  EXPECT_EQ(settings_->m_nCustomOsdTextEnableProperty, 1u);
  EXPECT_EQ(settings_->m_nCustomSoftwareWatchdogDurationProperty, 180u);
  // The default of -500000 is held as a ULONG.
  EXPECT_EQ(settings_->m_nAnalogAudioVolumeLevelProperty0, static_cast<ULONG>(-500000));
  EXPECT_EQ(settings_->m_nCustomAnalogVideoColorRangeProperty, 0x10000u);
  EXPECT_EQ(settings_->m_nCustomProcessorTechnologyProperty, 0x7F0003u);
  EXPECT_EQ(settings_->m_nDigitalTunerEncryptKey0, 0u);  // no built-in key
  EXPECT_EQ(settings_->m_nAnalogVideoProcAmpContrastProperty[15], 100u);
  EXPECT_EQ(settings_->m_nCustomEncoderVideoBitRateProperty[31], 4000000u);
  EXPECT_EQ(settings_->m_nCustomEncoderVideoGopProperty[0], 30u);
  EXPECT_EQ(std::u16string(settings_->m_szDeviceInfoDirectory), u"\\??\\C:\\WINDOWS\\TW5864\\");
}

TEST_F(RegistrySettingsTest, ValuesFollowTheNamingAndTypeRules) {
  SetDword(u"CustomAnalogVideoCropXProperty", 5);
  // The value with the A suffix wins over the plain name for channel 0.
  SetDword(u"CustomAnalogVideoCropXPropertyA", 7);
  SetDword(u"CustomAnalogVideoCropYProperty", 5);
  SetDword(u"CustomEncoderVideoBitRateProperty\\", 1234567);  // stream 27
  SetDword(u"CustomProcessorTechnologyProperty", 0x5);
  const char16_t text[] = u"7";  // a REG_SZ of four bytes: '7', 0, 0, 0
  SetRaw(u"CustomOsdTextEnableProperty", REG_SZ, text, sizeof text);

  LoadRegistrySettings(pdo(), settings_.get(), 0x7F0003);
  EXPECT_EQ(settings_->m_nCustomAnalogVideoCropXProperty[0], 7u);  // suffix A overrides the plain name
  EXPECT_EQ(settings_->m_nCustomAnalogVideoCropYProperty[0], 5u);
  // The plain name fills only channel 0.
  EXPECT_EQ(settings_->m_nCustomAnalogVideoCropYProperty[1], 0u);
  EXPECT_EQ(settings_->m_nCustomEncoderVideoBitRateProperty[27], 1234567u);
  // The stored 5 takes the place of the 3 in the passed 0x7F0003, keeping 0x7F0000.
  EXPECT_EQ(settings_->m_nCustomProcessorTechnologyProperty, 0x7F0005u);
  EXPECT_EQ(settings_->m_nCustomOsdTextEnableProperty, 0x37u);  // a string's first four bytes
}

TEST_F(RegistrySettingsTest, SaveStripsPendingMarksAndIsReadBackAtTheNextLoad) {
  LoadRegistrySettings(pdo(), settings_.get(), 0x7F0003);
  settings_->m_nAnalogVideoProcAmpBrightnessProperty[0] = 200 | kSettingPendingBit;
  settings_->m_nAnalogVideoProcAmpBrightnessProperty[3] = 90;
  // A set top bit is dropped too: 180 | 0x80000000 reads back as 180.
  settings_->m_nCustomSoftwareWatchdogDurationProperty = 180 | 0x80000000;
  settings_->m_nAnalogCrossbarVideoInputProperty = 2 | kSettingPendingBit;
  settings_->m_nCustomEncoderVideoBitRateProperty[27] = 777 | kSettingPendingBit;
  settings_->m_nCustomEncoderVideoFrameCountsProperty[0] = 99;  // not saved
  settings_->m_nCustomTiming[2][1][10] = -60;
  SaveRegistrySettings(pdo(), settings_.get());

  // A fresh object, so only what was saved can show up.
  auto reloaded = std::make_unique<RegistrySettings>();
  LoadRegistrySettings(pdo(), reloaded.get(), 0x7F0003);
  EXPECT_EQ(reloaded->m_nAnalogVideoProcAmpBrightnessProperty[0], 200u);
  EXPECT_EQ(reloaded->m_nAnalogVideoProcAmpBrightnessProperty[3], 90u);
  EXPECT_EQ(reloaded->m_nCustomSoftwareWatchdogDurationProperty, 180u);
  EXPECT_EQ(reloaded->m_nAnalogCrossbarVideoInputProperty, 2u);
  EXPECT_EQ(reloaded->m_nCustomEncoderVideoBitRateProperty[27], 777u);
  EXPECT_EQ(reloaded->m_nCustomEncoderVideoFrameCountsProperty[0], 0u);
  EXPECT_EQ(reloaded->m_nCustomTiming[2][1][10], -60);
  EXPECT_EQ(RegistryReadDword(pdo(), u"AnalogVideoProcAmpBrightnessProperty", 0), 200u);  // channel 0 plain too
  EXPECT_EQ(RegistryReadDword(pdo(), u"CustomEncoderVideoBitRateProperty\\", 0), 777u);
  // Timing element [2][1][10] is saved under this name as a DWORD, so -60 reads back in its ULONG
  // form.
  EXPECT_EQ(RegistryReadDword(pdo(), u"#01#RefreshRateC", 0), static_cast<ULONG>(-60));
}

TEST_F(RegistrySettingsTest, WithoutAPhysicalDeviceEveryValueReadsZeroAndNothingIsWritten) {
  // With a null physical device no defaults apply and every field stays 0.
  LoadRegistrySettings(nullptr, settings_.get(), 0x7F0003);
  EXPECT_EQ(settings_->m_nCustomOsdTextEnableProperty, 0u);
  EXPECT_EQ(settings_->m_nAnalogVideoProcAmpContrastProperty[0], 0u);
  EXPECT_EQ(RegistryWriteDword(nullptr, u"CustomOsdTextEnableProperty", 5), STATUS_SUCCESS);
  // The write reported success but stored nothing, so the real device reads the default 42.
  EXPECT_EQ(RegistryReadDword(pdo(), u"CustomOsdTextEnableProperty", 42), 42u);
}

TEST_F(RegistrySettingsTest, DeviceInfoDirectoryIsAlwaysTerminated) {
  std::u16string long_path(kDeviceInfoDirectoryChars, u'x');  // 512 bytes, no terminator
  SetRaw(u"CustomDeviceInfoDirectoryProperty", REG_BINARY, long_path.data(),
         static_cast<ULONG>(long_path.size() * sizeof(char16_t)));
  LoadRegistrySettings(pdo(), settings_.get(), 0x7F0003);
  // The load keeps one char for the terminator, leaving kDeviceInfoDirectoryChars - 1 x's.
  EXPECT_EQ(std::u16string(settings_->m_szDeviceInfoDirectory).size(), kDeviceInfoDirectoryChars - 1u);

  const char16_t path[] = u"\\??\\D:\\INFO\\";
  // sizeof path includes the terminator, so the shorter path replaces the earlier x's in full.
  SetRaw(u"CustomDeviceInfoDirectoryProperty", REG_BINARY, path, sizeof path);
  LoadRegistrySettings(pdo(), settings_.get(), 0x7F0003);
  EXPECT_EQ(std::u16string(settings_->m_szDeviceInfoDirectory), path);
}

}  // namespace
