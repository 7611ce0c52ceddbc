#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

// Every member of an object that bears the name, in file order (a hand-edited file may give a
// name to more than one).
template <class Json>
std::vector<Json> members_named(const Json& object, std::string_view name) {
  std::vector<Json> members;
  for (const auto& [key, value] : object.items()) {
    if (key == name) members.push_back(value);
  }
  return members;
}

}  // namespace qmrk::testing
