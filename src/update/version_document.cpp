/*
 * Turns the text of an answer into an UpdateInfo, strict about the outer JSON form but lenient
 * about the single fields.
 */
#include "update/version_document.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace qmrk {
namespace {

std::string text_or(const nlohmann::json& document, const char* key, std::string_view fallback) {
  const auto found = document.find(key);
  // A number such as "version": 2 takes the fallback, as get would throw on it; an empty string
  // counts as text and is kept.
  if (found == document.end() || !found->is_string()) return std::string(fallback);
  return found->get<std::string>();
}

}  // namespace

UpdateInfo read_version_document(std::string_view body, std::string_view default_download_url) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(body);
  } catch (const nlohmann::json::parse_error& error) {
    throw std::runtime_error(std::string("the answer is not JSON text: ") + error.what());
  }
  // Without this check, an array would pass for a document with every field absent.
  if (!document.is_object()) {
    throw std::runtime_error(std::string("the version document is a JSON ") + document.type_name() +
                             ", not an object");
  }
  return {text_or(document, "version", ""), text_or(document, "download_url", default_download_url),
          text_or(document, "release_notes", "")};
}

}  // namespace qmrk
