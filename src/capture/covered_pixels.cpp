#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/change_detector.h"

namespace qmrk::capture {

std::int64_t covered_pixels(const std::vector<platform::ScreenRect>& rects) {
  // A sweep from left to right over the rectangles' left and right edges, keeping, for the
  // rows between consecutive y edges, how many rectangles cover them and how many rows are
  // covered at all (a segment tree over those bands): n log n, however they overlap.
  struct Edge {
    int x;
    int y1;
    int y2;
    int delta;
  };
  std::vector<Edge> edges;
  std::vector<int> ys;
  edges.reserve(rects.size() * 2);
  ys.reserve(rects.size() * 2);
  for (const platform::ScreenRect& rect : rects) {
    if (rect.x1 >= rect.x2 || rect.y1 >= rect.y2) continue;
    edges.push_back({rect.x1, rect.y1, rect.y2, 1});
    edges.push_back({rect.x2, rect.y1, rect.y2, -1});
    ys.insert(ys.end(), {rect.y1, rect.y2});
  }
  if (edges.empty()) return 0;
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.x < b.x; });
  const std::size_t bands = ys.size() - 1;
  // Node i covers bands [lo, hi): cover[i] rectangles span it whole; rows[i] of its rows are
  // covered by the rectangles that lie within it.
  std::vector<int> cover(4 * bands, 0);
  std::vector<std::int64_t> rows(4 * bands, 0);
  const auto add = [&](const auto& self, std::size_t node, std::size_t lo, std::size_t hi,
                       std::size_t from, std::size_t to, int delta) -> void {
    if (to <= lo || hi <= from) return;
    if (from <= lo && hi <= to) {
      cover[node] += delta;
    } else {
      const std::size_t middle = (lo + hi) / 2;
      self(self, 2 * node + 1, lo, middle, from, to, delta);
      self(self, 2 * node + 2, middle, hi, from, to, delta);
    }
    if (cover[node] > 0) {
      rows[node] = ys[hi] - ys[lo];
    } else if (hi - lo == 1) {
      rows[node] = 0;
    } else {
      rows[node] = rows[2 * node + 1] + rows[2 * node + 2];
    }
  };
  std::int64_t covered = 0;
  int previous_x = edges.front().x;
  for (const Edge& edge : edges) {
    covered += rows[0] * (std::int64_t{edge.x} - previous_x);
    previous_x = edge.x;
    const auto band_of = [&](int y) {
      return static_cast<std::size_t>(std::lower_bound(ys.begin(), ys.end(), y) - ys.begin());
    };
    add(add, 0, 0, bands, band_of(edge.y1), band_of(edge.y2), edge.delta);
  }
  return covered;
}

}  // namespace qmrk::capture
