// The control tool on the card's custom set, run as a separate program on a machine of its own:
// values by the contract's names and aliases, each stream settings index its own, records as
// comma-separated numbers, a value that survives the tool's restart, and bad input refused with
// one line and exit code 2.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shared/custom_property_contract.h"
#include "tests/tools/child_process.h"

namespace {

using test_support::ChildProcess;

struct Outcome {
  int code;
  std::string output;
};

class CtlToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = std::filesystem::temp_directory_path() /
             ("capdrv-ctl-tool-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(state_);
  }
  void TearDown() override { std::filesystem::remove_all(state_); }

  // The tool on the test's registry folder, so a value saved at close is there for the next run.
  Outcome Ctl(std::vector<std::string> args) {
    args.insert(args.begin(), {CTL_BINARY, "--state", state_.string()});
    ChildProcess child(args);
    Outcome run;
    run.code = child.Wait();
    run.output = child.Output();
    return run;
  }

  static bool Has(const Outcome& run, const std::string& text) { return run.output.find(text) != std::string::npos; }

  // jq's answer to `filter` on a document written to a file of the test; jq is a judge nobody
  // here wrote, so a document it takes is valid JSON.
  Outcome Jq(const std::string& filter, const std::string& document) {
    const std::filesystem::path file = state_.string() + ".json";
    std::ofstream(file) << document;
    ChildProcess jq({kJq, "-c", filter, file.string()});
    Outcome run;
    run.code = jq.Wait();
    run.output = jq.Output();
    std::filesystem::remove(file);
    if (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
    return run;
  }

  static constexpr const char* kJq = "/usr/bin/jq";

  std::filesystem::path state_;
};

TEST_F(CtlToolTest, ValuesByAliasAndFullNameSurviveARestartPerStreamIndex) {
  Outcome set = Ctl({"--input", "2", "--set", "gop=10", "--set", "CustomEncoderVideoBitRateProperty=2000000"});
  ASSERT_EQ(set.code, 0) << set.output;
  EXPECT_TRUE(Has(set, "gop = 10")) << set.output;
  EXPECT_TRUE(Has(set, "bitrate = 2000000")) << set.output;
  // The secondary stream of input 2 is stream settings index 10: a value of its own.
  Outcome secondary = Ctl({"--input", "2", "--secondary", "--set", "gop=12"});
  ASSERT_EQ(secondary.code, 0) << secondary.output;

  Outcome main_values = Ctl({"--input", "2", "--get", "CUSTOM.gop", "--get", "bitrate"});
  ASSERT_EQ(main_values.code, 0) << main_values.output;
  EXPECT_TRUE(Has(main_values, "gop = 10")) << "saved when the filter closed: " << main_values.output;
  EXPECT_TRUE(Has(main_values, "bitrate = 2000000")) << main_values.output;
  Outcome secondary_values = Ctl({"--input", "2", "--secondary", "--get", "customencodervideogopproperty"});
  EXPECT_TRUE(Has(secondary_values, "gop = 12")) << secondary_values.output;
  Outcome other_input = Ctl({"--input", "1", "--get", "gop"});
  EXPECT_TRUE(Has(other_input, "gop = 30")) << "input 1 keeps the default: " << other_input.output;
}

TEST_F(CtlToolTest, RecordsTextAndTransformsGoThroughAsTheCardTakesThem) {
  // The crop is not kept in the registry: read back within the run.
  Outcome set = Ctl({"--set", "encodercrop=8,16,640,448", "--get", "encodercrop", "--set", "switchtable=0x03020100,0,1",
                     "--set", "customsize=0x02D101E3", "--set", "osdregion=2", "--set", "osdtext=GATE 7 NORTH"});
  ASSERT_EQ(set.code, 0) << set.output;
  EXPECT_TRUE(Has(set, "encodercrop = 8,16,640,448")) << set.output;
  EXPECT_TRUE(Has(set, "osdtext = GATE 7 NORTH")) << set.output;
  Outcome get = Ctl({"--get", "switchtable", "--get", "customsize"});
  ASSERT_EQ(get.code, 0) << get.output;
  EXPECT_TRUE(Has(get, "switchtable = 50462976,0,1")) << get.output;
  // Width 721 and height 483 are stored as 720 and 482.
  EXPECT_TRUE(Has(get, "customsize = " + std::to_string((720u << 16) | 482u))) << get.output;
}

TEST_F(CtlToolTest, ListShowsNamesDirectionsAndCurrentValues) {
  Outcome list = Ctl({"--input", "1", "--list"});
  ASSERT_EQ(list.code, 0) << list.output;
  EXPECT_TRUE(Has(list, "custom properties of input 1:")) << list.output;
  auto Row = [&](const std::string& name) {
    const std::size_t at = list.output.find(" " + name + " ");
    if (at == std::string::npos) return std::string();
    const std::size_t end = list.output.find('\n', at);
    return list.output.substr(at, end - at);
  };
  const std::string gop = Row("CustomEncoderVideoGopProperty");
  EXPECT_NE(gop.find("gop"), std::string::npos) << gop;
  EXPECT_NE(gop.find("get/set"), std::string::npos) << gop;
  EXPECT_EQ(gop.substr(gop.size() - 3), " 30") << gop;
  const std::string master = Row("CustomDeviceMasterNoProperty");
  EXPECT_NE(master.find(" get "), std::string::npos) << master;
  EXPECT_NE(master.find(std::to_string(0x17975864u)), std::string::npos) << master;
  const std::string key_frame = Row("CustomEncoderVideoKeyFrameProperty");
  EXPECT_NE(key_frame.find(" set"), std::string::npos) << key_frame;
  EXPECT_EQ(key_frame.substr(key_frame.size() - 3), "set") << "nothing to read: " << key_frame;
}

TEST_F(CtlToolTest, DumpIsOneJsonDocumentWithEveryReadableIdOfTheCustomSetOnTheFiltersOwnStream) {
  if (!std::filesystem::exists(kJq)) {
    if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") FAIL() << "jq is missing";
    GTEST_SKIP() << "jq is missing (scripts/setup.sh installs it)";
  }
  ASSERT_EQ(Ctl({"--input", "1", "--set", "gop=10"}).code, 0);
  ASSERT_EQ(Ctl({"--input", "1", "--secondary", "--set", "gop=12"}).code, 0);
  // A pin's creation resets the switch table, so it is set in the run that dumps (its line first),
  // and the dump reads it before it opens the H.264 pin the compression properties need.
  Outcome main_dump = Ctl({"--input", "1", "--set", "switchtable=0x03020100,0,1", "--dump"});
  Outcome secondary_dump = Ctl({"--input", "1", "--secondary", "--dump"});
  ASSERT_EQ(main_dump.code, 0) << main_dump.output;
  ASSERT_EQ(secondary_dump.code, 0) << secondary_dump.output;
  const std::string set_line = "switchtable = 50462976,0,1\n";
  ASSERT_EQ(main_dump.output.substr(0, set_line.size()), set_line) << main_dump.output;
  main_dump.output.erase(0, set_line.size());

  // Names from the contract, every readable id once, in the table's order, and no set-only id.
  std::string readable;
  for (const custom_property::PropertyInfo& info : custom_property::kProperties) {
    if (info.CanGet()) readable += std::string(readable.empty() ? "" : ",") + info.Name;
  }
  Outcome names = Jq(".custom | keys_unsorted | join(\",\")", main_dump.output);
  ASSERT_EQ(names.code, 0) << "not JSON: " << main_dump.output;
  EXPECT_EQ(names.output, "\"" + readable + "\"");
  // Words are numbers, records arrays of numbers, text strings; a refusal is its status.
  Outcome forms = Jq(".custom | to_entries | map(select(.value | (type == \"number\") or (type == \"string\") or "
                     "(type == \"array\" and all(type == \"number\")) or "
                     "(type == \"object\" and (.error | test(\"^0x[0-9A-F]{8}$\"))) | not) | .key)",
                     main_dump.output);
  EXPECT_EQ(forms.output, "[]") << "values of no known form";

  // Stream values are the filter's own stream's; device values are the board's.
  const std::string master = std::to_string(0x17975864u);
  EXPECT_EQ(Jq("[.input, .stream, .custom.CustomEncoderVideoGopProperty, .custom.CustomDeviceMasterNoProperty,"
               " .custom.CustomAnalogVideoSwitchChannelTableProperty]",
               main_dump.output).output,
            "[1,\"main\",10," + master + ",[50462976,0,1]]");
  Outcome secondary =
      Jq("[.input, .stream, .custom.CustomEncoderVideoGopProperty, .custom.CustomDeviceMasterNoProperty]", secondary_dump.output);
  ASSERT_EQ(secondary.code, 0) << "not JSON: " << secondary_dump.output;
  EXPECT_EQ(secondary.output, "[1,\"secondary\",12," + master + "]");
}

TEST_F(CtlToolTest, BadNamesAndValuesAreRefusedWithOneLineAndExitCodeTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {{"--get", "nosuch"}, "unknown or ambiguous property 'nosuch'"},
      {{"--set", "nosuch=1"}, "unknown or ambiguous property 'nosuch'"},
      {{"--set", "gop=ten"}, "'ten' is not a value of gop"},
      {{"--set", "gop=0x100000000"}, "is not a value of gop"},
      {{"--set", "gop="}, "is not a value of gop"},
      {{"--set", "master=1"}, "master cannot be set"},
      {{"--get", "keyframe"}, "keyframe cannot be read"},
      {{"--set", "encodercrop=1,2,3"}, "(4 comma-separated numbers (X,Y,W,H))"},
      {{"--set", "osdtext0=seventeen chars..."}, "a text of at most 16 characters"},
      {{"--set", "osdtext=" + std::string(64, 'x')}, "at most 63 characters"},
      {{"--support", "gop"}, "gop has no range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    Outcome run = Ctl(c.args);
    EXPECT_EQ(run.code, 2) << run.output;
    EXPECT_TRUE(Has(run, "ctl: ")) << run.output;
    EXPECT_TRUE(Has(run, c.said)) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  }
}

}  // namespace
