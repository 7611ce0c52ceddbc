#pragma once

#include <string_view>
#include <vector>

#include "platform/compositor_windows.h"

namespace qmrk::platform {

// The windows of process `pid` that sway's tree (the JSON answer to GET_TREE) shows as
// visible, each with its title bar. Throws std::runtime_error when the text is not such a
// tree.
std::vector<PlacedWindow> visible_windows_in_sway_tree(std::string_view tree_json, long pid);

}  // namespace qmrk::platform
