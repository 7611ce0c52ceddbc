#pragma once

#include <string>

#include "settings/settings_map.h"

namespace qmrk::testing {

// The map the crash-test writer saves on its round `round`: large enough that one write takes
// many blocks, and different in every round.
inline SettingsMap crash_test_map(long round) {
  SettingsMap map = SettingsMap::object();
  map["__window_x__"] = round;
  for (int i = 0; i < 400; ++i) {
    SettingsMap record = SettingsMap::object();
    record["save_path"] = "round " + std::to_string(round) + " profile " + std::to_string(i) +
                          std::string(200, static_cast<char>('a' + (round + i) % 26));
    record["min_interval"] = static_cast<double>(round) + 0.5;
    map["Profile " + std::to_string(i)] = std::move(record);
  }
  return map;
}

}  // namespace qmrk::testing
