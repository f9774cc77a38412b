// The GUID family: instance numbers in BCD, the kind and class bytes.
#include "driver/ks/reference_guid.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ks/guid_text.h"

namespace {

std::u16string Text(const GUID& guid) { return ksim::ks::GuidToText(guid, true); }

TEST(ReferenceGuidTest, InstanceNumbersAreBcdWithTheHundredsInTheFourthByte) {
  EXPECT_EQ(Text(FilterReferenceGuid(0, kKindVideoCapture)), u"{6F814BE9-9AF6-43CF-9249-C0340100021D}");
  EXPECT_EQ(Text(FilterReferenceGuid(9, kKindVideoCapture)), u"{6F814BE9-9AF6-43CF-9249-C0341000021D}");
  EXPECT_EQ(Text(FilterReferenceGuid(99, kKindVideoCapture)), u"{6F814BE9-9AF6-43CF-9249-C0350000021D}");
  EXPECT_EQ(Text(FilterReferenceGuid(127, kKindVideoCapture)), u"{6F814BE9-9AF6-43CF-9249-C0352800021D}");
  EXPECT_EQ(Text(FilterReferenceGuid(128, kKindVideoCapture)), u"{6F814BE9-9AF6-43CF-9249-C0340100021D}");
  EXPECT_EQ(Text(FilterReferenceGuid(0, kKindAudioCapture)), u"{6F814BE9-9AF6-43CF-9249-C0340100031D}");
  // A virtual filter takes its input twin's instance, so every card's virtual filters differ.
  EXPECT_EQ(Text(FilterReferenceGuid(6, kKindVirtualVideoCapture)), u"{6F814BE9-9AF6-43CF-9249-C03407000A1D}");
  EXPECT_EQ(Text(FilterReferenceGuid(0, kKindVirtualAudioCapture)), u"{6F814BE9-9AF6-43CF-9249-C03401000B1D}");
  EXPECT_EQ(Text(FamilyTemplateGuid(GuidClass::kMedium, 0x01)), u"{6F814BE9-9AF6-43CF-9249-C0345A02011D}");
}

}  // namespace
