#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qmrk::platform {

// A rectangle of the primary display in physical pixels; right and bottom are exclusive.
struct ScreenRect {
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
  int width() const { return x2 - x1; }
  int height() const { return y2 - y1; }
  bool operator==(const ScreenRect&) const = default;
};

// Tightly packed 8-bit RGB, row after row, 3 bytes a pixel.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  bool empty() const { return width == 0 || height == 0; }
};

// What may have been drawn on the screen since a grabber last reported it.
struct ScreenDamage {
  // The grabber cannot tell what was drawn: it tracks nothing, or it lost track (its first
  // report, a new connection to the display, a resized screen). Anything may have changed.
  bool unknown = true;
  // When known: the rectangles drawn, in screen pixels, anywhere on the screen; they may
  // overlap. None at all: nothing was drawn.
  std::vector<ScreenRect> rects;
};

// Grabs rectangles of the primary display. One grabber may keep resources (a shared-memory
// segment) between grabs; it is used from one thread at a time.
class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;
  // Throws std::runtime_error naming the rectangle when it is empty, reaches outside the
  // screen, or the grab fails. Never returns a black image in place of a failure.
  virtual RgbImage grab(const ScreenRect& rect) = 0;
  // Grabs again into an image kept from an earlier grab, reusing its buffer, and sets
  // changed_rows to one flag a row: 1 where the row's pixels differ from what the image held
  // before, 0 where they are the same. When the image held a picture of another size, every
  // row is flagged. A pass that runs every tick on a mostly still screen then needs to look
  // again only at the rows that changed. Throws as grab() does; the image and the flags are
  // then left unspecified.
  virtual void grab_into(const ScreenRect& rect, RgbImage& image,
                         std::vector<std::uint8_t>& changed_rows);

  // Reports what was drawn on the screen since the previous call and forgets it. Call it
  // before the grab it serves: what is drawn while that grab runs shows in the next report.
  // A drawing that another program has finished shows in the very next report; one whose
  // news is still on its way from a display server that sends it late shows a few reports
  // later at most. "Drawn" is not "changed": a repaint with the same pixels is reported too.
  // The default tracks nothing and always reports unknown, so its callers grab everything
  // every time.
  virtual ScreenDamage take_damage();

  // Grabs again only `parts` of `rect` into `image`, which holds an earlier grab of that
  // same rectangle; the rest of the image is kept as it is. Each part lies inside `rect`
  // (screen pixels, not relative to rect). Flags rows as grab_into does; rows that no part
  // touches are flagged 0. When the image is not of rect's size, grabs all of rect. Throws
  // as grab() does. The default grabs all of rect.
  virtual void grab_parts_into(const ScreenRect& rect, std::span<const ScreenRect> parts,
                               RgbImage& image, std::vector<std::uint8_t>& changed_rows);

  // Where the desktop lets a program read the screen only after the user allowed it (a
  // Wayland desktop's screen-cast portal): the desktop's token for that permission, which a
  // later run passes back in ScreenAccess so that the user is not asked again. Empty where no
  // permission is needed or the desktop gives no token.
  virtual std::string restore_token() const { return {}; }

  // The desktop lets this grabber read one of its screens at a time (a Wayland desktop's
  // screen cast shares one monitor): rectangles on two screens cannot both be grabbed.
  virtual bool shares_one_screen() const { return false; }

 protected:
  // grab() for a grabber whose work is in grab_into: a grab into a new image.
  RgbImage grab_into_new_image(const ScreenRect& rect);
};

// What a grabber needs from its caller on a desktop that asks the user before the screen can
// be read.
struct ScreenAccess {
  // The token of an earlier run (ScreenGrabber::restore_token()); empty: ask the user.
  std::string restore_token;
  // Called every few milliseconds while the grabber waits for the desktop (the user's answer,
  // the first picture, a round trip), so that the caller's windows keep painting; may be
  // empty. It may throw ScreenWaitAbandoned when what the wait is for is no longer wanted:
  // the grabber then stops waiting at once, closes what it had asked the desktop for (a late
  // answer starts nothing), and lets the exception through.
  std::function<void()> while_waiting;
  // The desktop's screens in the grabber's coordinates, as the caller knows them. A desktop
  // that shares one screen without saying where it lies has it found among these, by its
  // name where the desktop tells it, else by its shape; where that leaves several, the grab
  // is refused.
  std::vector<ScreenRect> screens;
  // The same screens' names (the compositor's output names, as the toolkit gives them), in
  // the same order; may be shorter, or empty, where they are not known.
  std::vector<std::string> screen_names;
};

// Thrown by a grab once the desktop has ended the program's access to the screen (the user
// stopped the sharing, the desktop closed the session). The grabber is of no more use: a new
// one asks the user again.
class ScreenAccessLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by a grab of a rectangle that lies beyond the one screen the desktop shares (a
// Wayland desktop's screen cast): the desktop is to be asked again, by a new grabber without
// the token of this grant, which screen to share.
class ScreenNotShared : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by a grab while a new screen cast has sent no picture yet (a desktop whose cast sends
// pictures only once something is drawn on the shared screen, as the wlroots portal does):
// nothing can be read yet, and nothing older is ever given in its place. The first grab of a
// grabber waits a while for the picture; later ones throw at once until it has come.
class ScreenPictureNotYet : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by the caller's ScreenAccess::while_waiting to end a wait for the desktop that is no
// longer wanted (the watch that began it was stopped).
class ScreenWaitAbandoned : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The part of `rect` inside `bounds`; empty (width or height <= 0) when they do not meet.
ScreenRect intersect(const ScreenRect& rect, const ScreenRect& bounds);

// Makes `target` a copy of `source`, rewriting only the rows that differ, and flags those
// rows in changed_rows as ScreenGrabber::grab_into does.
void copy_changed_rows(const RgbImage& source, RgbImage& target,
                       std::vector<std::uint8_t>& changed_rows);

// "x1,y1,x2,y2", the way grab errors name a rectangle.
std::string describe(const ScreenRect& rect);

// Throws std::runtime_error naming the rectangle when it is empty (zero or negative width or
// height) or does not lie wholly inside a screen of the given size. Every system's grabber
// checks with this before it asks the system, so all of them fail with the same words.
void check_grab_rect(const ScreenRect& rect, int screen_width, int screen_height);
// The same for a screen that need not start at 0,0 (the virtual screen of a Windows desktop,
// whose monitors left of or above the primary one have negative coordinates); named as above
// when it does start there, otherwise as "WxH+X+Y".
void check_grab_rect(const ScreenRect& rect, const ScreenRect& screen);

// The grabber of this system's display: on a Wayland desktop the screen cast of its portal,
// which may ask the user first. Throws std::runtime_error when there is no display or the
// access is refused.
std::unique_ptr<ScreenGrabber> make_screen_grabber(const ScreenAccess& access = {});

}  // namespace qmrk::platform
