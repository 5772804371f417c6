/*
 * Checks how environment variables are looked up, how the conventional configuration paths are
 * derived from them, and how the running program finds its own file. The environment is state
 * shared by the whole process, so the tests change it through tEnvironmentOverride, whose scope
 * decides what a lookup sees. An override must be built before the calls it is meant to affect,
 * and it ends with its block.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/test_platform.h"

namespace {

// Sets or unsets an environment variable for the life of the object and
// puts back what was there before.
class tEnvironmentOverride {
 public:
  tEnvironmentOverride(const char* name, const char* value) : name_(name) {
    // Copied before the change, since getenv's pointer may not outlive it. A variable that was
    // unset leaves saved_ without a value, so the destructor unsets it again; one that was empty
    // comes back empty.
    if (const char* old = std::getenv(name)) saved_ = old;
    platform::testing::setEnvironment(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  ~tEnvironmentOverride() {
    platform::testing::setEnvironment(name_, saved_);
  }
  tEnvironmentOverride(const tEnvironmentOverride&) = delete;
  tEnvironmentOverride& operator=(const tEnvironmentOverride&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

TEST(Environment, ConventionalConfigurationFilesFollowXdgThenSysconfdir) {
  if (!platform::testing::isPosix()) {
    GTEST_SKIP() << "POSIX conventions; windows_rules_win32_test.cpp has the Windows ones";
  }
  // The program's own directory in SYSCONFDIR before SYSCONFDIR itself.
  const std::string packaged = std::string(TARNWICK_SYSCONFDIR) + "/tool/tool.cfg";
  const std::string system = std::string(TARNWICK_SYSCONFDIR) + "/tool.cfg";
  struct tCase {
    const char* configHome;
    const char* home;
    std::vector<std::string> expected;
  };
  // An empty or relative XDG_CONFIG_HOME counts as unset, so "relative" gives way to
  // /home/sysop/.config. Without a usable HOME either, only the two SYSCONFDIR paths remain.
  const tCase cases[] = {
      {"/xdg", "/home/sysop", {"/xdg/tool/tool.cfg", packaged, system}},
      {nullptr, "/home/sysop", {"/home/sysop/.config/tool/tool.cfg", packaged, system}},
      {"", "/home/sysop", {"/home/sysop/.config/tool/tool.cfg", packaged, system}},
      {"relative", "/home/sysop", {"/home/sysop/.config/tool/tool.cfg", packaged, system}},
      {nullptr, nullptr, {packaged, system}},
      {nullptr, "", {packaged, system}},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.configHome ? c.configHome : "(unset)") << " " << (c.home ? c.home : "(unset)"));
    tEnvironmentOverride configHome("XDG_CONFIG_HOME", c.configHome);
    tEnvironmentOverride home("HOME", c.home);
    EXPECT_EQ(platform::conventionalConfigurationFiles("tool", "tool.cfg"), c.expected);
  }
}

TEST(Environment, NamesMatchIgnoringCase) {
  tEnvironmentOverride mixed("QrvAppsPath_Probe", "/opt/quorvale");
  EXPECT_EQ(platform::environmentValue("QrvAppsPath_Probe"), "/opt/quorvale");
  EXPECT_EQ(platform::environmentValue("QRVAPPSPATH_PROBE"), "/opt/quorvale");
  EXPECT_EQ(platform::environmentValue("qrvappspath_probe"), "/opt/quorvale");
  // One character short and, below, one too many: the whole name must match, not a prefix.
  EXPECT_EQ(platform::environmentValue("QRVAPPSPATH_PROB"), std::nullopt);
  EXPECT_EQ(platform::environmentValue("QRVAPPSPATH_PROBE2"), std::nullopt);
}

TEST(Environment, ExactCaseComesFirst) {
  if (!platform::testing::isPosix()) GTEST_SKIP() << "Windows keeps one variable per name whatever its letter case";
  // Set in both orders, so the exact name wins wherever it stands.
  for (bool upperFirst : {true, false}) {
    SCOPED_TRACE(upperFirst ? "upper set first" : "lower set first");
    // Optionals let emplace build the overrides in place, as they cannot be copied, and keep both
    // alive through the lookups.
    std::optional<tEnvironmentOverride> first, second;
    first.emplace(upperFirst ? "TW_CASE_PROBE" : "tw_case_probe", upperFirst ? "upper" : "lower");
    second.emplace(upperFirst ? "tw_case_probe" : "TW_CASE_PROBE", upperFirst ? "lower" : "upper");
    EXPECT_EQ(platform::environmentValue("TW_CASE_PROBE"), "upper");
    EXPECT_EQ(platform::environmentValue("tw_case_probe"), "lower");
    // This spelling matches neither name exactly, so either value is accepted.
    std::optional<std::string> other = platform::environmentValue("Tw_Case_Probe");
    EXPECT_TRUE(other == "upper" || other == "lower");
  }
}

TEST(Environment, EmptyValueIsAValue) {
  // The result must hold an empty string, which differs from having no value.
  tEnvironmentOverride empty("TW_EMPTY_PROBE", "");
  EXPECT_EQ(platform::environmentValue("tw_empty_probe"), "");
}

TEST(Environment, UnsetNameHasNoValue) {
  tEnvironmentOverride gone("TW_UNSET_PROBE", nullptr);
  EXPECT_EQ(platform::environmentValue("TW_UNSET_PROBE"), std::nullopt);
  EXPECT_EQ(platform::environmentValue(""), std::nullopt);
}

TEST(Environment, ValueMayHoldEqualsSigns) {
  // The name ends at the first "="; the later ones belong to the value.
  tEnvironmentOverride probe("Tw_Equals_Probe", "a=b=c");
  EXPECT_EQ(platform::environmentValue("TW_EQUALS_PROBE"), "a=b=c");
}

// A name that holds "=" or a NUL byte names no variable; the system's own
// lookup would take it as a shorter name.
TEST(Environment, NamesWithEqualsOrNulMatchNothing) {
  // The entry reads TW_SPLIT_PROBE=A=B, so a plain prefix comparison would take TW_SPLIT_PROBE=A
  // for a name with the value B.
  tEnvironmentOverride probe("TW_SPLIT_PROBE", "A=B");
  EXPECT_EQ(platform::environmentValue("TW_SPLIT_PROBE=A"), std::nullopt);
  // The length 16 is 14 characters of name, the NUL and the X; without it the view would stop at
  // the NUL and match.
  EXPECT_EQ(platform::environmentValue(std::string_view("TW_SPLIT_PROBE\0X", 16)), std::nullopt);
  EXPECT_EQ(platform::environmentValue("TW_SPLIT_PROBE"), "A=B");
}

TEST(Program, PathIsTheRunningProgramFile) {
  std::string path = platform::programPath("not-the-program");
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  // stem() drops an extension such as .exe, so one name serves every platform.
  EXPECT_EQ(std::filesystem::path(path).stem(), "platform_tests");
  EXPECT_EQ(platform::programPath(nullptr), path);
}

}  // namespace
