// Which windows of a process sway's tree shows, and where: read from a tree as sway 1.7 sends
// it, without a compositor.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/compositor_windows_wayland.h"

namespace qmrk::platform {
namespace {

// An output at 1920,0 with two workspaces: the shown one holds a tiled split with another
// program and a window of process 4242 in it, and a floating dialog of 4242 with a title bar;
// the other holds a window of 4242 that is not visible.
constexpr const char* kTree = R"({
  "id": 1, "type": "root", "rect": {"x": 0, "y": 0, "width": 3840, "height": 1080},
  "nodes": [{
    "id": 2147483647, "type": "output", "name": "__i3", "nodes": [{
      "type": "workspace", "name": "__i3_scratch", "nodes": [], "floating_nodes": []}]
  }, {
    "id": 3, "type": "output", "name": "HEADLESS-2",
    "rect": {"x": 1920, "y": 0, "width": 1920, "height": 1080},
    "nodes": [{
      "id": 4, "type": "workspace", "name": "1",
      "nodes": [{
        "id": 5, "type": "con", "layout": "splith", "nodes": [
          {"id": 6, "type": "con", "name": "editor", "pid": 77, "visible": true,
           "rect": {"x": 1920, "y": 0, "width": 960, "height": 1080},
           "deco_rect": {"x": 0, "y": 0, "width": 0, "height": 0}, "nodes": [],
           "floating_nodes": []},
          {"id": 7, "type": "con", "name": "QMRK", "pid": 4242, "visible": true,
           "rect": {"x": 2880, "y": 2, "width": 960, "height": 1076},
           "window_rect": {"x": 2, "y": 0, "width": 956, "height": 1074},
           "deco_rect": {"x": 960, "y": 0, "width": 960, "height": 24}, "nodes": [],
           "floating_nodes": []}
        ], "floating_nodes": []}],
      "floating_nodes": [
        {"id": 8, "type": "floating_con", "name": "Error", "pid": 4242, "visible": true,
         "rect": {"x": 2500, "y": 424, "width": 300, "height": 120},
         "window_rect": {"x": 1, "y": 0, "width": 298, "height": 119},
         "deco_rect": {"x": 580, "y": 400, "width": 300, "height": 24}, "nodes": [],
         "floating_nodes": []}
      ]
    }, {
      "id": 9, "type": "workspace", "name": "2",
      "nodes": [{"id": 10, "type": "con", "name": "QMRK", "pid": 4242, "visible": false,
                 "rect": {"x": 1920, "y": 0, "width": 1920, "height": 1080},
                 "deco_rect": {"x": 0, "y": 0, "width": 0, "height": 0}, "nodes": [],
                 "floating_nodes": []}],
      "floating_nodes": []
    }]
  }]
})";

TEST(SwayTree, TheShownWindowsOfTheProcessWithTheirTitleBars) {
  const std::vector<PlacedWindow> windows = visible_windows_in_sway_tree(kTree, 4242);
  ASSERT_EQ(windows.size(), 2U);
  EXPECT_EQ(windows[0].title, "QMRK");
  EXPECT_EQ(windows[0].frame, (ScreenRect{2880, -22, 3840, 1078}));
  EXPECT_EQ(windows[0].content_x, 2882);
  EXPECT_EQ(windows[0].content_y, 2);
  EXPECT_EQ(windows[1].title, "Error");
  EXPECT_EQ(windows[1].frame, (ScreenRect{2500, 400, 2800, 544}));
  EXPECT_EQ(windows[1].content_x, 2501);
  EXPECT_EQ(windows[1].content_y, 424);

  EXPECT_EQ(visible_windows_in_sway_tree(kTree, 77).size(), 1U);
  EXPECT_TRUE(visible_windows_in_sway_tree(kTree, 5).empty());
}

TEST(SwayTree, WhatIsNoTreeIsRefusedAndOddMembersAreNoWindow) {
  for (const char* text : {"", "[1, 2]", "{\"nodes\": [", "null"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(visible_windows_in_sway_tree(text, 1), std::runtime_error);
  }
  // A pid of another kind, a window of no size, children that are no list: nothing shown.
  EXPECT_TRUE(visible_windows_in_sway_tree(
                  R"({"nodes": [{"pid": "1", "visible": true,
                                 "rect": {"x": 0, "y": 0, "width": 10, "height": 10}},
                                {"pid": 1, "visible": true,
                                 "rect": {"x": 0, "y": 0, "width": 0, "height": 10}},
                                {"pid": 1, "visible": 1,
                                 "rect": {"x": 0, "y": 0, "width": 10, "height": 10}}],
                      "floating_nodes": {"pid": 1}})",
                  1)
                  .empty());
}

}  // namespace
}  // namespace qmrk::platform
