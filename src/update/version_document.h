#pragma once

#include <string>
#include <string_view>

namespace qmrk {

// The program's own version, compared with the latest release and shown by the About dialog.
inline constexpr std::string_view kAppVersion = QMRK_APP_VERSION;
// The maker's website, and on it the version endpoint and the installer offered when the
// version document names none.
inline constexpr std::string_view kWebsite = QMRK_WEBSITE;
inline constexpr std::string_view kUpdateCheckUrl = QMRK_WEBSITE "/qmrk-version.json";
inline constexpr std::string_view kDefaultDownloadUrl =
    QMRK_WEBSITE "/downloads/QMRK_INSTALLER.exe";

static_assert(kUpdateCheckUrl.starts_with("https://"),
              "the maker's website must be an https address: the update check speaks only https");

// What the version document says about the latest release.
struct UpdateInfo {
  std::string version;        // as received; empty when absent or not text (never newer)
  std::string download_url;   // the default download address when absent or not text
  std::string release_notes;  // empty when absent or not text
  bool operator==(const UpdateInfo&) const = default;
};

// Reads the body of the endpoint's answer. Keys other than "version", "download_url" and
// "release_notes" are ignored. Throws std::runtime_error when the body is not JSON text or
// not a JSON object.
UpdateInfo read_version_document(std::string_view body, std::string_view default_download_url);

}  // namespace qmrk
