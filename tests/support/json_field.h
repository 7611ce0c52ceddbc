#pragma once

#include <gtest/gtest.h>

#include <string>

namespace qmrk::testing {

// The value under the keys given, one level each, read without changing the document. A
// missing key fails the test with the whole document in the message and gives null, so the
// test goes on to its next check instead of ending in the JSON library.
template <class Json, class... Keys>
Json json_field(const Json& document, const Keys&... keys) {
  const Json* value = &document;
  std::string path;
  for (const std::string& key : {std::string(keys)...}) {
    path += "[\"" + key + "\"]";
    if (!value->is_object() || !value->contains(key)) {
      ADD_FAILURE() << "no " << path << " in " << document.dump(4);
      return Json();
    }
    value = &value->at(key);
  }
  return *value;
}

}  // namespace qmrk::testing
