#pragma once

#include <string>
#include <string_view>

#include "update/addresses.h"

namespace qmrk {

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
