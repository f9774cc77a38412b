// Section names on the host: no name can leave the shared-memory namespace, distinct names stay
// distinct, and the prefix keeps test runs apart.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/platform/section/section_fixture.h"

namespace section_test {
namespace {

using namespace std::string_view_literals;

// Wraps ksim::PosixSectionName and records any failure in the calling test; a failed conversion
// leaves the result empty, which then also fails the prefix check.
std::string HostName(std::u16string_view name) {
  std::string host;
  EXPECT_EQ(ksim::PosixSectionName(name, &host), STATUS_SUCCESS);
  return host;
}

TEST_F(SectionTest, HostileNamesStayInsideTheNamespace) {
  // Every host name must start with a slash, the prefix and a dot.
  const std::string prefix = "/" + ksim::SharedMemoryPrefix() + ".";
  const std::u16string_view names[] = {
      u"\\BaseNamedObjects\\..\\..\\x"sv,
      u"\\..\\..\\..\\tmp\\capdrv-escape"sv,
      u"\\/tmp/capdrv-escape"sv,
      u"\\a/../../b"sv,
      u"\\."sv,
      u"\\embedded\0nul"sv,
      u"\\caf\u00e9 \u4e2d%s*?"sv,
  };
  for (std::u16string_view name : names) {
    const std::string host = HostName(name);
    SCOPED_TRACE(host);
    ASSERT_TRUE(host.starts_with(prefix));
    // No slash after the first, so the name stays a single entry of the shared-memory directory.
    EXPECT_EQ(host.find('/', 1), std::string::npos);
    // After the prefix only upper-case letters, lower-case a to f, digits and ._- may appear:
    // letters fold to upper case and other characters become _ with four hex digits, as the
    // expected name at the end shows.
    EXPECT_EQ(host.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef0123456789._-", prefix.size()),
              std::string::npos);

    ksim::NamedSection section = ksim::CreateNamedSection(name, 64);
    ASSERT_TRUE(section.ok()) << section.error();
    EXPECT_EQ(section.host_name(), host);
    // The host keeps shared memory objects in /dev/shm, so each must appear directly there as a
    // regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file("/dev/shm" + host));
  }
  // No name created a file outside the namespace.
  EXPECT_FALSE(std::filesystem::exists("/tmp/capdrv-escape"));
  EXPECT_EQ(HostName(u"\\BaseNamedObjects\\..\\x"), prefix + "_005cBASENAMEDOBJECTS_005c.._005cX");
}

TEST_F(SectionTest, EncodingIsOneToOneUpToCase) {
  EXPECT_EQ(HostName(u"\\Orba.Vcam"), HostName(u"\\ORBA.vcam"));
  // Text that looks like an escape must not encode to the same host name as the character it would
  // stand for.
  EXPECT_NE(HostName(u"\\aA"), HostName(u"\\a_0041"));
  EXPECT_NE(HostName(u"\\a.b"), HostName(u"\\a_002eb"));
  EXPECT_NE(HostName(u"\\a\\b"), HostName(u"\\a/b"));
  EXPECT_NE(HostName(u"\\\u00e9"), HostName(u"\\\u00c9"));  // only ASCII folds
}

TEST_F(SectionTest, NamesTheHostCannotHoldAreRefused) {
  std::string host = "unchanged";
  EXPECT_EQ(ksim::PosixSectionName(u"", &host), STATUS_OBJECT_NAME_INVALID);
  EXPECT_EQ(ksim::PosixSectionName(u"BaseNamedObjects\\x", &host), STATUS_OBJECT_PATH_SYNTAX_BAD);
  // Each slash becomes a five-character escape, so 60 of them are too long for the host, as 300
  // letters are.
  EXPECT_EQ(ksim::PosixSectionName(u"\\" + std::u16string(300, u'A'), &host), STATUS_OBJECT_NAME_INVALID);
  EXPECT_EQ(ksim::PosixSectionName(u"\\" + std::u16string(60, u'/'), &host), STATUS_OBJECT_NAME_INVALID);
  // A refused name leaves the output untouched.
  EXPECT_EQ(host, "unchanged");
}

TEST_F(SectionTest, PrefixMustBeAPlainName) {
  const std::string before = ksim::SharedMemoryPrefix();
  for (const char* bad : {"", "a/b", "a b", "\xA1\xD1", "../x"}) EXPECT_FALSE(ksim::SetSharedMemoryPrefix(bad)) << bad;
  // 65 characters is one too many for a prefix.
  EXPECT_FALSE(ksim::SetSharedMemoryPrefix(std::string(65, 'p')));
  EXPECT_EQ(ksim::SharedMemoryPrefix(), before);
}

// Not a fixture test: the prefix must be read fresh by a new process.
TEST(SharedMemoryPrefixEnvironment, VariableSetsThePrefix) {
  // The threadsafe style re-runs the test binary for each death test, so the child reads the
  // environment in a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("CAPDRV_SHM_PREFIX", "from-env.run_7", 1);
        std::_Exit(ksim::SharedMemoryPrefix() == "from-env.run_7" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // An invalid value is reported on stderr and the default prefix, starting with capdrv-u, is used
  // instead.
  EXPECT_EXIT(
      {
        ::setenv("CAPDRV_SHM_PREFIX", "bad/prefix", 1);
        std::_Exit(ksim::SharedMemoryPrefix().starts_with("capdrv-u") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "CAPDRV_SHM_PREFIX \"bad/prefix\" is not");
}

}  // namespace
}  // namespace section_test
