#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen_grab.h"

// Where the pictures of a desktop's screen cast lie among its outputs, and how a rectangle of
// the desktop's logical pixels becomes one of a stream's pixels: plain arithmetic, no portal
// and no PipeWire, so that every layout can be checked without a desktop.
namespace qmrk::platform {

// One output of the desktop as the program sees it: its name (the compositor's output name,
// which Qt gives as the screen's name) and where it lies in the desktop's logical pixels.
struct DesktopOutput {
  std::string name;
  ScreenRect logical;
};

// One stream of a granted screen cast as the portal describes it. The portal's position and
// size are optional, and their unit is the backend's: GNOME and KDE give the output's logical
// place, the wlroots backend gives 0,0 and the output's mode size for every output.
struct CastStreamInfo {
  std::uint32_t node = 0;
  bool has_position = false;
  int x = 0;
  int y = 0;
  bool has_size = false;
  int width = 0;
  int height = 0;
};

// What is known for certain about which output a stream shows, besides its description.
struct SharedOutputHint {
  // The output's name, where the desktop's stored permission names it (the wlroots backend
  // keeps it there); empty when unknown.
  std::string name;
  // Whether the portal's position can be taken as the output's place: true for backends that
  // report the real place (GNOME, KDE); false when the backend is unknown or reports 0,0 for
  // every output (wlroots).
  bool position_is_reliable = false;
};

// The output a stream shows, found among `outputs` by the stream's picture size (its aspect
// ratio: a scaled output sends more pixels than its logical size), the portal's place and
// the hint; the hint's name counts only where the outputs' names are known. Throws
// std::runtime_error saying which outputs could be the one, and that none is taken, when it cannot
// be known for certain: two outputs of one shape with no name and no reliable place, or none that
// fits.
DesktopOutput find_shared_output(const CastStreamInfo& stream, int picture_width,
                                 int picture_height, const std::vector<DesktopOutput>& outputs,
                                 const SharedOutputHint& hint);

// One shared output: its place in the desktop's logical pixels and the size of its stream's
// pictures, which may differ by the output's scale (1.25, 1.5, 2) as the compositor applies
// it, whatever scale the toolkit rounds it to.
class OutputMapping {
 public:
  OutputMapping() = default;
  OutputMapping(const ScreenRect& logical, int picture_width, int picture_height);

  const ScreenRect& logical() const { return logical_; }
  int picture_width() const { return picture_width_; }
  int picture_height() const { return picture_height_; }
  bool contains(const ScreenRect& desktop_rect) const;

  // A rectangle of the desktop's logical pixels, on this output, in stream pixels: its corner
  // rounded down to the stream pixel it falls in, its size scaled and rounded, at least one
  // stream pixel, inside the picture.
  ScreenRect to_stream(const ScreenRect& desktop_rect) const;
  // Every stream pixel the rectangle touches, inside the picture (a part of a grab to copy
  // again); empty when the rectangle lies beside the picture.
  ScreenRect to_stream_edges(const ScreenRect& desktop_rect) const;
  // Stream pixels back to the desktop's logical pixels, covering every stream pixel given.
  ScreenRect to_desktop(const ScreenRect& stream_rect) const;

 private:
  ScreenRect logical_;
  int picture_width_ = 0;
  int picture_height_ = 0;
};

}  // namespace qmrk::platform
