// ICustomProperty over the door: values and records reach the driver's custom set on the filter
// the handler was aggregated into, failures come back unchanged and leave the caller's preset, and
// the component's debug print keeps to its line.
#include "proppage/client/debug_output.h"
#include "tests/proppage/page_fixture.h"

namespace cfgpage_test {
namespace {

class CustomPropertyClientTest : public MachinePageTest {
 protected:
  void SetUp() override {
    MachinePageTest::SetUp();
    ASSERT_EQ(proxy_->QueryInterface(IID_ICustomProperty, reinterpret_cast<void**>(&custom_)), S_OK);
  }
  void TearDown() override {
    if (custom_ != nullptr) custom_->Release();
    MachinePageTest::TearDown();
  }
  ICustomProperty* custom_ = nullptr;
};

TEST_F(CustomPropertyClientTest, ValuesTravelAsGetsAndSetsOfTheCustomSet) {
  DWORD value = 0;
  EXPECT_EQ(custom_->AccessValue(0, &value, FALSE), S_OK);
  EXPECT_EQ(value, 0x58641797u) << "the default board's product code";
  value = 2;
  EXPECT_EQ(custom_->AccessValue(19, &value, TRUE), S_OK);
  EXPECT_EQ(GetWord(19), 2u) << "the set reached the driver";
  value = 200;
  EXPECT_EQ(custom_->AccessValue(251, &value, TRUE), S_OK);
  value = 0;
  EXPECT_EQ(custom_->AccessValue(251, &value, FALSE), S_OK);
  EXPECT_EQ(value, 200u);
}

// The request's flags: a set of a read-only id and a get of a write-only id are refused by the
// class driver, so a get is sent as a get and a set as a set.
TEST_F(CustomPropertyClientTest, RefusedRequestsReturnTheDoorsResultAndLeaveThePreset) {
  struct Case {
    ULONG id;
    BOOL set;
  } cases[] = {{0, TRUE}, {950, FALSE}, {3, FALSE}, {22, TRUE}};
  for (const Case& c : cases) {
    DWORD value = 0xA5A5A5A5;
    EXPECT_TRUE(FAILED(custom_->AccessValue(c.id, &value, c.set))) << c.id;
    EXPECT_EQ(value, 0xA5A5A5A5u) << c.id;
  }
  BYTE short_record[8] = {};
  EXPECT_TRUE(FAILED(custom_->AccessBuffer(390, short_record, sizeof short_record, FALSE))) << "below MinData";
}

TEST_F(CustomPropertyClientTest, RecordsTravelWithTheirSize) {
  custom_property::CropRecord crop = {8, 16, 640, 360};
  EXPECT_EQ(custom_->AccessBuffer(390, &crop, sizeof crop, TRUE), S_OK);
  custom_property::CropRecord back = {};
  EXPECT_EQ(custom_->AccessBuffer(390, &back, sizeof back, FALSE), S_OK);
  EXPECT_EQ(back.X, 8u);
  EXPECT_EQ(back.W, 640u);
  EXPECT_EQ(back.H, 360u);

  // Select, then read: entry (1, 3) of the timing tables.
  custom_property::TimingEntry entry = {1, 3, 1280, 720, 110, 5, 40, 5, 1650, 750, 1, 1, 60};
  EXPECT_EQ(custom_->AccessBuffer(372, &entry, sizeof entry, TRUE), S_OK);
  custom_property::TimingEntry select = {static_cast<std::int16_t>(0x8001), static_cast<std::int16_t>(0x8003)};
  EXPECT_EQ(custom_->AccessBuffer(372, &select, sizeof select, TRUE), S_OK);
  EXPECT_EQ(custom_->AccessBuffer(372, &select, sizeof select, FALSE), S_OK);
  EXPECT_EQ(select.Table, 1);
  EXPECT_EQ(select.Entry, 3);
  EXPECT_EQ(select.ActiveX, 1280);
  EXPECT_EQ(select.RefreshRate, 60);
}

TEST(DebugOutputTest, LinesCarryThePrefixAndAreCutToTheirBuffer) {
  win32host::ClearDebugOutput();
  DebugOutput(u"GET SOFTWARE SHOW VALUE : %d , dwSerialNumber : [%08X]", 2, 0x58641797u);
  std::u16string long_text(400, u'x');
  DebugOutput(u"%s", long_text.c_str());
  std::u16string fits(249, u'y');  // prefix + 249 + "\n" = 255 characters
  DebugOutput(u"%s", fits.c_str());
  auto lines = win32host::DebugOutput();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], u"[QV] GET SOFTWARE SHOW VALUE : 2 , dwSerialNumber : [58641797]\n");
  EXPECT_EQ(lines[1].size(), 255u) << "prefix and text fill the 256-character buffer with its terminator";
  EXPECT_EQ(lines[1].substr(0, 5), u"[QV] ");
  EXPECT_NE(lines[1].back(), u'\n');
  EXPECT_EQ(lines[2], u"[QV] " + fits + u"\n");
}

}  // namespace
}  // namespace cfgpage_test
