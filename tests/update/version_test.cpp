#include "update/version.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/identity.h"
#include "core/version.h"
#include "update/version_document.h"

namespace qmrk {
namespace {

using Parts = std::vector<long long>;

// Blanks may surround a part, and a sign or leading zeros are read as part of the integer:
// "007.01" gives 7, 1. The largest part accepted here is 2^53 - 1.
TEST(ParseVersion, ReadsPartsAfterBlanksAndLowerCaseV) {
  const struct {
    const char* text;
    Parts parts;
  } cases[] = {
      {"1.5.0", {1, 5, 0}},   {" v1.6 \n", {1, 6}}, {"vv2", {2}},
      {"1. 6 .0", {1, 6, 0}}, {"+1.-2", {1, -2}},   {"1.10.0", {1, 10, 0}},
      {"v 1.6", {1, 6}},      {"007.01", {7, 1}},   {"9007199254740991", {9007199254740991}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_version(c.text), std::optional<Parts>(c.parts)) << '"' << c.text << '"';
  }
}

TEST(ParseVersion, RefusesWhatIsNotDotSeparatedIntegers) {
  // Blanks may not split a number ("1 2") or part a sign from its digits ("- 1"), and 2^53 is
  // already too large.
  for (const char* text :
       {"", "   ", "v", "1.6.0-beta", "V1.6", "1..6", "1.6.", ".1", "1e3", "1.5x", "0x10", "1_000",
        "- 1", "1 2", "1,6", "9007199254740992", "9007199254740993", "99999999999999999999"}) {
    EXPECT_EQ(parse_version(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(IsNewerVersion, ComparesAsIntegerSequences) {
  const struct {
    const char* latest;
    bool newer;
  } cases[] = {
      {"1.5.0", false},  {"1.5.1", true},   {"1.6", true},     {"2", true},
      {"v1.6.0", true},  {"1.6.0\n", true}, {"1.10.0", true},  {"1.5.0.1", true},
      {"1.5", false},    {"1.4.9", false},  {"0.99", false},   {"1.6.0-beta", false},
      {"V1.6.0", false}, {"", false},       {"1.5.0.0", true}, {"1.5.-1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer_version(c.latest, "1.5.0"), c.newer) << '"' << c.latest << '"';
  }
  // An unreadable current version also yields false, whatever is offered.
  EXPECT_FALSE(is_newer_version("2.0", "not a version"));
  EXPECT_EQ(kAppVersion, "1.5.0");
}

TEST(ReadVersionDocument, TakesTheThreeKeysWithTheirDefaults) {
  const std::string fallback = "https://example.test/downloads/QMRK_INSTALLER.exe";
  const struct {
    const char* body;
    // Filled by position: version, download address, notes. All are text, so reordering the fields
    // would still compile.
    UpdateInfo info;
  } cases[] = {
      {R"({"version": "1.6.0", "release_notes": "Faster change detection."})",
       {"1.6.0", fallback, "Faster change detection."}},
      {R"({"version": "v1.6.0", "download_url": "https://d.test/q.exe", "release_notes": "",
           "size": 123, "channel": "stable"})",
       {"v1.6.0", "https://d.test/q.exe", ""}},
      {"{}", {"", fallback, ""}},
      // Values that are not text count as absent: a version given as a number is never newer.
      {R"({"version": 1.6, "download_url": null, "release_notes": ["a"]})", {"", fallback, ""}},
      {" \n{\"version\": \"1.6.0\\n\"}\n", {"1.6.0\n", fallback, ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_version_document(c.body, fallback), c.info) << c.body;
  }
}

TEST(ReadVersionDocument, RefusesBodiesThatAreNotAnObject) {
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {"[1, 2]", "the version document is a JSON array, not an object"},
      {"\"1.6.0\"", "the version document is a JSON string, not an object"},
      {"null", "the version document is a JSON null, not an object"},
  };
  for (const auto& c : cases) {
    try {
      read_version_document(c.body, "https://d.test/");
      ADD_FAILURE() << "no error for " << c.body;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // These fail while being parsed, unlike the valid JSON above, and only the start of the message
  // is fixed.
  for (const char* body : {"", "<html>Not found</html>", "{\"version\": \"1.6.0\"", "\xff"}) {
    try {
      read_version_document(body, "https://d.test/");
      ADD_FAILURE() << "no error for " << body;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("the answer is not JSON text: ", 0), 0u)
          << error.what();
    }
  }
}

TEST(UpdateAddresses, LieOnTheMakersWebsite) {
  // Compared as text, so changing the website without both addresses fails here.
  EXPECT_EQ(kUpdateCheckUrl, std::string(kWebsite) + "/qmrk-version.json");
  EXPECT_EQ(kDefaultDownloadUrl, std::string(kWebsite) + "/downloads/QMRK_INSTALLER.exe");
}

}  // namespace
}  // namespace qmrk
