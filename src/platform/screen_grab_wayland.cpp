// The screen of a Wayland desktop, read through its portal's screen cast: the portal asks the
// user once (or restores an earlier permission from its token), then PipeWire streams the
// output's pictures, each sent only when something was drawn. The stream runs on a thread of
// its own; the grabber keeps its latest picture, and a grab copies out of that.
#include <fcntl.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/portal_wayland.h"
#include "platform/screen_grab.h"
#include "platform/screen_grab_unix.h"

namespace qmrk::platform {
namespace {

// Passed with each portal request and with the version query, so all of them address the same
// interface.
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr std::uint32_t kSourceMonitor = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
// The user may take a while to answer the desktop's question.
constexpr auto kUserAnswerTimeout = std::chrono::minutes(5);
// For the steps that are not given the user's answering time: creating the session and selecting
// the sources.
constexpr auto kPortalTimeout = std::chrono::seconds(30);
// A desktop sends a picture only once something is drawn; the program's own window repaints
// while a grab waits, so a first picture comes soon on any desktop that is alive.
constexpr auto kFirstPictureTimeout = std::chrono::seconds(10);

// Where red, green and blue lie in a 4-byte pixel of the stream.
struct ChannelOffsets {
  // Byte positions within one pixel. The defaults fit the BGRx order, where blue is byte 0 and red
  // is byte 2.
  int red = 2;
  int green = 1;
  int blue = 0;
};

// The format names list the bytes in memory order, so xRGB has its unused byte at 0 and red, green
// and blue at 1, 2 and 3. Returns false and leaves offsets alone for other formats. The cases must
// match the formats offered in start_stream, or a negotiated format would end the grabber.
bool channel_offsets(std::uint32_t video_format, ChannelOffsets& offsets) {
  switch (video_format) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA:
      offsets = {2, 1, 0};
      return true;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA:
      offsets = {0, 1, 2};
      return true;
    case SPA_VIDEO_FORMAT_xRGB:
    case SPA_VIDEO_FORMAT_ARGB:
      offsets = {1, 2, 3};
      return true;
    case SPA_VIDEO_FORMAT_xBGR:
    case SPA_VIDEO_FORMAT_ABGR:
      offsets = {3, 2, 1};
      return true;
    default:
      return false;
  }
}

// The cast the portal granted: one output, its place and size in the desktop's logical
// pixels, and the PipeWire connection that carries it.
struct GrantedCast {
  std::string session_handle;
  std::string restore_token;
  std::uint32_t node = 0;
  // Where the output lies among the desktop's outputs, as far as the portal tells.
  int logical_x = 0;
  int logical_y = 0;
  // Zero when the portal gives no size; logical_width() and logical_height() then fall back to the
  // size of the stream's picture.
  int logical_width = 0;
  int logical_height = 0;
  // Owned by this struct's holder until start_stream hands it to PipeWire; -1 means there is no
  // descriptor to close.
  int pipewire_fd = -1;
};

// Reads the "streams" value, an array of node number and options, into cast. The first stream is
// the one kept; later ones are still read to their end so that the message's containers can be
// left in order. An array without entries throws.
void read_stream(sd_bus_message* message, GrantedCast& cast) {
  const std::string what = "cannot read the screen cast's streams";
  portal::check(sd_bus_message_enter_container(message, 'v', "a(ua{sv})"), what);
  portal::check(sd_bus_message_enter_container(message, 'a', "(ua{sv})"), what);
  bool first = true;
  // Each pass enters one stream's struct. Once none is left, entering has no effect and the array
  // itself is at its end, which stops the loop; inside a struct the unread node number makes the
  // end test 0.
  while (portal::check(sd_bus_message_enter_container(message, 'r', "ua{sv}"), what),
         sd_bus_message_at_end(message, 0) == 0) {
    std::uint32_t node = 0;
    portal::check(sd_bus_message_read(message, "u", &node), what);
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    // Returns true just for the keys whose value it has read from the message; for other keys the
    // value is left unread. Size and position keep their zeros when the portal omits them.
    portal::read_options(message, [&](const std::string& key, sd_bus_message* value) {
      if (key == "size") {
        portal::check(sd_bus_message_read(value, "v", "(ii)", &width, &height), what);
      } else if (key == "position") {
        portal::check(sd_bus_message_read(value, "v", "(ii)", &x, &y), what);
      } else {
        return false;
      }
      return true;
    });
    if (first) {
      cast.node = node;
      cast.logical_x = x;
      cast.logical_y = y;
      cast.logical_width = width;
      cast.logical_height = height;
      first = false;
    }
    portal::check(sd_bus_message_exit_container(message), what);
  }
  portal::check(sd_bus_message_exit_container(message), what);
  portal::check(sd_bus_message_exit_container(message), what);
  if (first) throw std::runtime_error("the desktop granted a screen cast without a stream");
}

// CreateSession, SelectSources (one monitor, kept until revoked), Start and
// OpenPipeWireRemote.
GrantedCast start_cast(portal::PortalBus& bus, const ScreenAccess& access) {
  const std::uint32_t version = bus.interface_version(kScreenCast);
  if (version == 0) {
    throw std::runtime_error(
        "this desktop offers no screen cast portal (xdg-desktop-portal with a backend for the "
        "desktop is needed to read the screen on Wayland)");
  }
  GrantedCast cast;
  {
    // The handle in the answer identifies this session in the calls that follow, in the watch for
    // its end and in close_session, so an answer without one is an error.
    const portal::Message created = bus.request(
        kScreenCast, "CreateSession", "cannot start a screen cast session", nullptr,
        [](sd_bus_message* options) {
          portal::append_option(options, "session_handle_token", std::string("qmrk_session"));
        },
        kPortalTimeout, access.while_waiting);
    portal::read_options(created.get(), [&](const std::string& key, sd_bus_message* value) {
      if (key != "session_handle") return false;
      cast.session_handle = portal::read_string_variant(value);
      return true;
    });
    if (cast.session_handle.empty()) {
      throw std::runtime_error("cannot start a screen cast session: the desktop named none");
    }
  }
  const auto session_argument = [&cast](sd_bus_message* call) {
    portal::check(sd_bus_message_append(call, "o", cast.session_handle.c_str()),
                  "cannot build a request");
  };
  bus.request(
      kScreenCast, "SelectSources", "the desktop did not let this program share the screen",
      session_argument,
      [&](sd_bus_message* options) {
        portal::append_option(options, "types", kSourceMonitor);
        portal::append_option(options, "multiple", false);
        // Older versions of the interface do not know persist_mode and restore_token, so they are
        // sent from version 4 on. Below that the user is asked on each run.
        if (version >= 4) {
          portal::append_option(options, "persist_mode", kPersistUntilRevoked);
          if (!access.restore_token.empty()) {
            portal::append_option(options, "restore_token", access.restore_token);
          }
        }
      },
      kPortalTimeout, access.while_waiting);
  {
    // This is the call that may put the question to the user, hence the long timeout. Its answer
    // brings the streams and, where the desktop gives one, a token for the next run.
    const portal::Message started = bus.request(
        kScreenCast, "Start", "the desktop did not let this program share the screen",
        [&](sd_bus_message* call) {
          session_argument(call);
          portal::check(sd_bus_message_append(call, "s", ""), "cannot build a request");
        },
        nullptr, kUserAnswerTimeout, access.while_waiting);
    bool has_streams = false;
    portal::read_options(started.get(), [&](const std::string& key, sd_bus_message* value) {
      if (key == "streams") {
        read_stream(value, cast);
        has_streams = true;
        return true;
      }
      if (key == "restore_token") {
        cast.restore_token = portal::read_string_variant(value);
        return true;
      }
      return false;
    });
    if (!has_streams)
      throw std::runtime_error("the desktop granted a screen cast without a stream");
  }
  sd_bus_message* raw_call = nullptr;
  portal::check(
      sd_bus_message_new_method_call(bus.bus(), &raw_call, portal::kDestination,
                                     portal::kObjectPath, kScreenCast, "OpenPipeWireRemote"),
      "cannot open the screen cast's stream");
  const portal::Message call(raw_call);
  session_argument(call.get());
  portal::check(sd_bus_message_append(call.get(), "a{sv}", 0), "cannot build a request");
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* raw_reply = nullptr;
  // The timeout is in microseconds, 30 seconds here. This is a direct method call whose reply
  // carries the descriptor, unlike the steps above that go through bus.request.
  const int opened = sd_bus_call(bus.bus(), call.get(), 30'000'000, &error, &raw_reply);
  const portal::Message reply(raw_reply);
  if (opened < 0) {
    // The bus error's own text is preferred; without one the negative return value is an errno
    // code with its sign turned.
    const std::string reason = error.message != nullptr ? error.message : std::strerror(-opened);
    sd_bus_error_free(&error);
    throw std::runtime_error("cannot open the screen cast's stream: " + reason);
  }
  sd_bus_error_free(&error);
  int fd = -1;
  portal::check(sd_bus_message_read(reply.get(), "h", &fd), "cannot open the screen cast's stream");
  // The descriptor belongs to the message; PipeWire takes a copy of its own.
  cast.pipewire_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // The copy is needed because the message closes its own descriptor when reply is released at the
  // end of this function.
  if (cast.pipewire_fd < 0) {
    throw std::runtime_error(std::string("cannot open the screen cast's stream: ") +
                             std::strerror(errno));
  }
  return cast;
}

// Does nothing for an empty handle. The result of the call is ignored, since this runs during
// cleanup, where the session may already be gone and nothing could be done about a failure.
void close_session(portal::PortalBus& bus, const std::string& session_handle) {
  if (session_handle.empty()) return;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_call_method(bus.bus(), portal::kDestination, session_handle.c_str(),
                     "org.freedesktop.portal.Session", "Close", &error, nullptr, "");
  sd_bus_error_free(&error);
}

// PipeWire's interface calls are macros that cast in the C way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
void add_core_listener(pw_core* core, spa_hook* listener, const pw_core_events* events,
                       void* userdata) {
  pw_core_add_listener(core, listener, events, userdata);
}
spa_source* add_readable_source(pw_loop* loop, int fd, spa_source_io_func_t on_readable,
                                void* userdata) {
  return pw_loop_add_io(loop, fd, SPA_IO_IN, false, on_readable, userdata);
}
void destroy_source(pw_loop* loop, spa_source* source) { pw_loop_destroy_source(loop, source); }
#pragma GCC diagnostic pop

// pw_init runs once per process however many grabbers are made, also when two are made at the same
// time on different threads.
void initialize_pipewire_once() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// The latest picture of the stream, 4 bytes a pixel, rows packed, and what was drawn into it
// since the last report.
struct Picture {
  int width = 0;
  int height = 0;
  ChannelOffsets channels;
  std::vector<std::uint8_t> pixels;
  bool ready = false;
};

// Two threads meet here. The stream's thread stores pictures, damage and the loss of access; the
// caller's thread grabs and takes damage. What both touch is guarded by mutex_, and
// picture_arrived_ wakes a waiting grab on a picture or a loss. The placement in cast_ and placed_
// belongs to the caller's side. Three coordinate systems are in use: the desktop's logical pixels,
// the same relative to the shared output, and the stream's pixels.
class WaylandScreenGrabber final : public ScreenGrabber {
 public:
  explicit WaylandScreenGrabber(const ScreenAccess& access)
      : while_waiting_(access.while_waiting), screens_(access.screens) {
    // Blocks until the user has answered or a timeout has passed. If it throws, no stream exists
    // yet, which is why it stands outside the try block.
    cast_ = start_cast(bus_, access);
    try {
      watch_session_end();
      start_stream();
    } catch (...) {
      stop_stream();
      if (cast_.pipewire_fd >= 0) ::close(cast_.pipewire_fd);
      close_session(bus_, cast_.session_handle);
      throw;
    }
  }
  WaylandScreenGrabber(const WaylandScreenGrabber&) = delete;
  WaylandScreenGrabber& operator=(const WaylandScreenGrabber&) = delete;
  ~WaylandScreenGrabber() override {
    // The thread goes first: it processes the bus and calls back into this object. After that the
    // bus belongs to this thread alone, and the watch is dropped before the session is closed on
    // it.
    stop_stream();
    close_slot_.reset();
    close_session(bus_, cast_.session_handle);
  }

  std::string restore_token() const override { return cast_.restore_token; }

  RgbImage grab(const ScreenRect& rect) override { return grab_into_new_image(rect); }

  // Copies straight out of the kept picture instead of taking a fresh image first, as the base
  // class would. The image gets the size in stream pixels: 100 logical pixels on an output scaled
  // by 1.5 give 150. The lock is held to the end, so the picture cannot change during the copy.
  void grab_into(const ScreenRect& rect, RgbImage& image,
                 std::vector<std::uint8_t>& changed_rows) override {
    std::unique_lock<std::mutex> lock = wait_for_picture(rect);
    const ScreenRect source = to_stream_pixels(on_output(rect));
    const bool same_size = image.width == source.width() && image.height == source.height() &&
                           image.rgb.size() == std::size_t(source.width()) * source.height() * 3;
    if (!same_size) {
      image.width = source.width();
      image.height = source.height();
      image.rgb.assign(std::size_t(source.width()) * source.height() * 3, 0);
    }
    // A resized image starts out black, so black rows of the picture would compare as equal in
    // copy_out. Setting the flags to 1 beforehand keeps every row of a new image flagged.
    changed_rows.assign(static_cast<std::size_t>(source.height()), same_size ? 0 : 1);
    copy_out(source, source, image, changed_rows);
  }

  void grab_parts_into(const ScreenRect& rect, std::span<const ScreenRect> parts, RgbImage& image,
                       std::vector<std::uint8_t>& changed_rows) override {
    std::unique_lock<std::mutex> lock = wait_for_picture(rect);
    const ScreenRect source = to_stream_pixels(on_output(rect));
    // The expected size follows the stream's current picture, so this also catches an image kept
    // from before the stream changed its size.
    if (image.width != source.width() || image.height != source.height() ||
        image.rgb.size() != std::size_t(source.width()) * source.height() * 3) {
      // grab_into takes the same mutex, which is not recursive; calling it with the lock held
      // would deadlock.
      lock.unlock();
      grab_into(rect, image, changed_rows);
      return;
    }
    changed_rows.assign(static_cast<std::size_t>(source.height()), 0);
    for (const ScreenRect& part : parts) {
      // The cut to source keeps copy_out inside the image, whatever the part. Overlapping parts do
      // no harm: the second copy finds equal pixels and leaves the flag at 1.
      const ScreenRect inside = intersect(to_stream_pixels_unchecked(on_output(part)), source);
      if (inside.width() > 0 && inside.height() > 0) copy_out(source, inside, image, changed_rows);
    }
  }

  ScreenDamage take_damage() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    ScreenDamage reported = std::move(damage_);
    damage_ = ScreenDamage{};
    // While there is no picture, or after access was lost, the next report must be unknown as
    // well. Otherwise the new collection starts out known and empty, and keep_changes adds to it.
    damage_.unknown = lost_ || !picture_.ready;
    if (!reported.unknown) {
      // Damage is collected in stream pixels, so it is scaled to the output's logical pixels and
      // then moved to the output's place on the desktop. An unknown report needs no conversion, as
      // its rectangles mean nothing.
      for (ScreenRect& rect : reported.rects) rect = on_desktop(to_logical_pixels(rect));
    }
    return reported;
  }

 private:
  // Waits, letting the caller paint, until the stream has sent its first picture; checks the
  // rectangle against the output. Returns holding the picture's lock.
  std::unique_lock<std::mutex> wait_for_picture(const ScreenRect& rect) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + kFirstPictureTimeout;
    // Both conditions are tested again after every wake-up, since the wait also ends by time or
    // spuriously, and the state may change while the lock is released for the callback.
    while (!lost_ && !picture_.ready) {
      if (std::chrono::steady_clock::now() >= deadline) {
        throw std::runtime_error("cannot grab " + describe(rect) +
                                 ": the screen cast has sent no picture yet");
      }
      // Short waits let the callback run about every 15 ms; an arriving picture or a loss ends the
      // wait sooner. The mutex is released while waiting, so the stream's thread can store the
      // picture.
      picture_arrived_.wait_for(lock, std::chrono::milliseconds(15));
      if (while_waiting_ && !picture_.ready) {
        // The callback is the caller's code and may take long or call into this grabber. Holding
        // the lock meanwhile would keep the stream's thread from delivering the picture waited
        // for.
        lock.unlock();
        while_waiting_();
        lock.lock();
      }
    }
    // Tested even when a picture is kept, so that a grab after the end of the sharing fails
    // instead of returning an outdated screen.
    if (lost_) throw ScreenAccessLost(lost_reason_);
    // Placement has to come before the check, because it can move the output the rectangle is
    // checked against.
    if (!placed_) place_output();
    check_grab_rect(rect,
                    ScreenRect{cast_.logical_x, cast_.logical_y, cast_.logical_x + logical_width(),
                               cast_.logical_y + logical_height()});
    return lock;
  }

  // Where the shared output lies, decided at the first picture (whose size stands in for the
  // output's when the portal gives none): where the portal says, when a screen of the
  // output's size lies there; otherwise at the one screen of its size (the wlroots portal says
  // 0,0 for every output); otherwise where the portal says, or at 0,0.
  void place_output() {
    // Set before any of the returns below, so the decision is made once and later grabs keep the
    // same coordinates.
    placed_ = true;
    const ScreenRect told{cast_.logical_x, cast_.logical_y, cast_.logical_x + logical_width(),
                          cast_.logical_y + logical_height()};
    const ScreenRect* found = nullptr;
    for (const ScreenRect& screen : screens_) {
      if (screen == told) return;
      if (screen.width() != told.width() || screen.height() != told.height()) continue;
      // Two screens of this size make the choice ambiguous, so the portal's position stays.
      // Returning early loses nothing: an exact match further on would leave that same position in
      // place.
      if (found != nullptr) return;
      found = &screen;
    }
    if (found == nullptr) return;
    // For example, with screens at 0,0 (2560x1440) and 2560,0 (1920x1080), an output of 1920x1080
    // told to be at 0,0 matches only the second by size and is moved to x = 2560.
    cast_.logical_x = found->x1;
    cast_.logical_y = found->y1;
  }

  // The rectangles the program passes are in the desktop's logical pixels, among all its
  // outputs; the stream holds the one output that was shared.
  ScreenRect on_output(const ScreenRect& rect) const {
    // Shifts by the output's origin without changing the scale; on_desktop is the inverse.
    return {rect.x1 - cast_.logical_x, rect.y1 - cast_.logical_y, rect.x2 - cast_.logical_x,
            rect.y2 - cast_.logical_y};
  }
  ScreenRect on_desktop(const ScreenRect& rect) const {
    return {rect.x1 + cast_.logical_x, rect.y1 + cast_.logical_y, rect.x2 + cast_.logical_x,
            rect.y2 + cast_.logical_y};
  }

  // The output's size in the desktop's logical pixels, the unit of every rectangle the
  // program passes; the stream's pictures may have more pixels (a scaled output).
  int logical_width() const {
    // Falls back to the picture's width, which makes the horizontal scale 1. Needs a picture to
    // have arrived in that case, or the result is 0.
    return cast_.logical_width > 0 ? cast_.logical_width : picture_.width;
  }
  int logical_height() const {
    return cast_.logical_height > 0 ? cast_.logical_height : picture_.height;
  }

  // Scales a rectangle relative to the output and clamps it to the picture. With a picture of 2880
  // for 1920 logical pixels the scale is 1.5, and x = 101 becomes 151.5, rounded to 152. Each edge
  // is rounded by itself, so two rectangles sharing an edge still meet without a gap. A small one
  // may come out empty.
  ScreenRect to_stream_pixels_unchecked(const ScreenRect& rect) const {
    const double sx = double(picture_.width) / logical_width();
    const double sy = double(picture_.height) / logical_height();
    const auto scale = [](int v, double s, int limit) {
      return std::clamp(static_cast<int>(std::lround(v * s)), 0, limit);
    };
    return {scale(rect.x1, sx, picture_.width), scale(rect.y1, sy, picture_.height),
            scale(rect.x2, sx, picture_.width), scale(rect.y2, sy, picture_.height)};
  }
  ScreenRect to_stream_pixels(const ScreenRect& rect) const {
    ScreenRect source = to_stream_pixels_unchecked(rect);
    // A rectangle of at least one logical pixel keeps at least one stream pixel.
    source.x2 = std::max(source.x2, std::min(source.x1 + 1, picture_.width));
    source.y2 = std::max(source.y2, std::min(source.y1 + 1, picture_.height));
    return source;
  }
  // Rounds outwards, so the result covers all of the stream's rectangle. At a scale of 1.5, stream
  // columns 151 to 152 lie at 100.67 to 101.33 and become 100 to 102. Rounding to the nearest
  // would give 101 to 101, and the damage would vanish.
  ScreenRect to_logical_pixels(const ScreenRect& rect) const {
    // Without a picture there is no scale, and the divisions below would be by zero.
    if (picture_.width <= 0 || picture_.height <= 0) return rect;
    const double sx = double(logical_width()) / picture_.width;
    const double sy = double(logical_height()) / picture_.height;
    return {static_cast<int>(std::floor(rect.x1 * sx)), static_cast<int>(std::floor(rect.y1 * sy)),
            static_cast<int>(std::ceil(rect.x2 * sx)), static_cast<int>(std::ceil(rect.y2 * sy))};
  }

  // Converts `part` (stream pixels, inside `source`) of the latest picture into the image of
  // `source`, flagging each row whose pixels differ from what the image held.
  void copy_out(const ScreenRect& source, const ScreenRect& part, RgbImage& image,
                std::vector<std::uint8_t>& changed_rows) const {
    const ChannelOffsets& c = picture_.channels;
    const std::size_t picture_stride = std::size_t(picture_.width) * 4;
    const std::size_t image_stride = std::size_t(image.width) * 3;
    for (int y = part.y1; y < part.y2; ++y) {
      const std::uint8_t* from =
          picture_.pixels.data() + std::size_t(y) * picture_stride + std::size_t(part.x1) * 4;
      // The target is counted from the corner of source. With source at 200,100 and a part
      // starting at 210,105, writing begins in row 5 at byte 30.
      std::uint8_t* to = image.rgb.data() + std::size_t(y - source.y1) * image_stride +
                         std::size_t(part.x1 - source.x1) * 3;
      bool changed = false;
      for (int x = part.x1; x < part.x2; ++x, from += 4, to += 3) {
        // Picks the three colours by their offsets; the fourth byte of the pixel is left out, so a
        // difference in it alone does not flag a row.
        const std::uint8_t red = from[c.red];
        const std::uint8_t green = from[c.green];
        const std::uint8_t blue = from[c.blue];
        if (to[0] != red || to[1] != green || to[2] != blue) {
          to[0] = red;
          to[1] = green;
          to[2] = blue;
          changed = true;
        }
      }
      if (changed) changed_rows[std::size_t(y - source.y1)] = 1;
    }
  }

  // The portal closes the session when the user stops the sharing or the desktop revokes it.
  void watch_session_end() {
    sd_bus_slot* raw_slot = nullptr;
    portal::check(
        sd_bus_match_signal(bus_.bus(), &raw_slot, portal::kDestination,
                            cast_.session_handle.c_str(), "org.freedesktop.portal.Session",
                            "Closed", &WaylandScreenGrabber::on_session_closed, this),
        "cannot watch the screen cast session");
    close_slot_.reset(raw_slot);
  }

  // Called from within sd_bus_process, which runs on the stream's thread in on_bus_readable.
  static int on_session_closed(sd_bus_message* /*message*/, void* userdata, sd_bus_error*) {
    static_cast<WaylandScreenGrabber*>(userdata)->mark_lost(
        "the desktop ended the screen sharing; press Start to allow it again");
    return 0;
  }

  // Ends the grabber's use for good, since lost_ is not set back. The first reason is kept: later
  // failures are often just consequences of it. Takes mutex_ itself, so callers must not hold it.
  void mark_lost(const std::string& reason) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (lost_) return;
      lost_ = true;
      lost_reason_ = reason;
    }
    // Wakes a grab that is waiting for its first picture, so it throws at once instead of running
    // to its deadline.
    picture_arrived_.notify_all();
  }

  // Builds the PipeWire objects from the loop up and starts the thread last, so that no callback
  // runs on it while the members are still being set. Any step may throw halfway; the constructor
  // then calls stop_stream, which copes with the objects that were not made.
  void start_stream() {
    initialize_pipewire_once();
    loop_ = pw_thread_loop_new("qmrk-screen-cast", nullptr);
    if (loop_ == nullptr) throw std::runtime_error("cannot start the screen cast's thread");
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    if (context_ == nullptr) throw std::runtime_error("cannot start PipeWire");
    core_ = pw_context_connect_fd(context_, cast_.pipewire_fd, nullptr, 0);
    cast_.pipewire_fd = -1;  // PipeWire owns it now, connected or not
    if (core_ == nullptr) {
      throw std::runtime_error(std::string("cannot connect to the screen cast's stream: ") +
                               std::strerror(errno));
    }
    // Static because the listener keeps a pointer to this table instead of a copy; a local one
    // would be gone when the first event comes.
    static const pw_core_events core_events = [] {
      pw_core_events events{};
      events.version = PW_VERSION_CORE_EVENTS;
      events.error = &WaylandScreenGrabber::on_core_error;
      return events;
    }();
    add_core_listener(core_, &core_listener_, &core_events, this);

    stream_ = pw_stream_new(core_, "Quellmark screen",
                            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                              "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (stream_ == nullptr) throw std::runtime_error("cannot create the screen cast's stream");
    static const pw_stream_events stream_events = [] {
      pw_stream_events events{};
      events.version = PW_VERSION_STREAM_EVENTS;
      events.state_changed = &WaylandScreenGrabber::on_state_changed;
      events.param_changed = &WaylandScreenGrabber::on_param_changed;
      events.process = &WaylandScreenGrabber::on_process;
      return events;
    }();
    pw_stream_add_listener(stream_, &stream_listener_, &stream_events, this);

    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_rectangle default_size{1920, 1080};
    spa_rectangle min_size{1, 1};
    spa_rectangle max_size{16384, 16384};
    spa_fraction any_rate{0, 1};
    spa_fraction max_rate{1000, 1};
    const spa_pod* params[1];
    // The offer for the negotiation: raw video in any of eight pixel formats, all 4 bytes a pixel,
    // from 1x1 to 16384x16384. The count is 9 because the first entry is the preferred format,
    // which is then listed again among the choices. A format added here needs its case in
    // channel_offsets.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA,
                               SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR,
                               SPA_VIDEO_FORMAT_ABGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&default_size, &min_size, &max_size),
        SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&any_rate, &any_rate, &max_rate)));
    // MAP_BUFFERS has PipeWire map the buffers into memory, which take_picture relies on to read
    // them through a plain pointer.
    const auto flags =
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
    if (pw_stream_connect(stream_, PW_DIRECTION_INPUT, cast_.node, flags, params, 1) < 0) {
      throw std::runtime_error("cannot connect to the screen cast's stream");
    }
    // The session bus is watched from the stream's thread from now on, for the end of the
    // session.
    bus_source_ = add_readable_source(pw_thread_loop_get_loop(loop_), sd_bus_get_fd(bus_.bus()),
                                      &WaylandScreenGrabber::on_bus_readable, this);
    // From here on the callbacks run on their own thread, and shared fields need mutex_.
    if (pw_thread_loop_start(loop_) < 0)
      throw std::runtime_error("cannot start the screen cast's thread");
    loop_running_ = true;
  }

  // Takes everything down in the reverse order of its making, after the thread has ended so that
  // no callback meets a half-destroyed object. Null checks let it run after a partial start, and
  // clearing the pointers makes a second call harmless. Stopping waits for the thread, so mutex_
  // must not be held here: a callback may be waiting for it.
  void stop_stream() {
    if (loop_ != nullptr && loop_running_) pw_thread_loop_stop(loop_);
    loop_running_ = false;
    if (bus_source_ != nullptr) destroy_source(pw_thread_loop_get_loop(loop_), bus_source_);
    bus_source_ = nullptr;
    if (stream_ != nullptr) pw_stream_destroy(stream_);
    stream_ = nullptr;
    if (core_ != nullptr) pw_core_disconnect(core_);
    core_ = nullptr;
    if (context_ != nullptr) pw_context_destroy(context_);
    context_ = nullptr;
    if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
    loop_ = nullptr;
  }

  static void on_bus_readable(void* userdata, int /*fd*/, std::uint32_t /*mask*/) {
    auto* self = static_cast<WaylandScreenGrabber*>(userdata);
    int processed = 0;
    // One readable event may stand for several messages, and each call handles at most a little of
    // the work. Repeating until 0 leaves none behind unhandled; a negative result means the
    // connection failed.
    while ((processed = sd_bus_process(self->bus_.bus(), nullptr)) > 0) {
    }
    if (processed < 0) self->mark_lost("the connection to the desktop's session bus was lost");
  }

  static void on_core_error(void* userdata, std::uint32_t id, int /*seq*/, int result,
                            const char* message) {
    // Errors of other objects do not concern the connection as a whole; the stream reports its own
    // through on_state_changed.
    if (id != PW_ID_CORE) return;
    static_cast<WaylandScreenGrabber*>(userdata)->mark_lost(
        std::string("the screen cast's stream failed: ") +
        (message != nullptr ? message : std::strerror(-result)));
  }

  static void on_state_changed(void* userdata, pw_stream_state /*old*/, pw_stream_state state,
                               const char* error) {
    auto* self = static_cast<WaylandScreenGrabber*>(userdata);
    // A stream is also unconnected before it first connects. Remembering that it once ran tells
    // the end of the sharing from that early state.
    if (state == PW_STREAM_STATE_STREAMING) self->streamed_ = true;
    if (state == PW_STREAM_STATE_ERROR) {
      self->mark_lost(std::string("the screen cast's stream failed: ") +
                      (error != nullptr ? error : "unknown error"));
    } else if (state == PW_STREAM_STATE_UNCONNECTED && self->streamed_) {
      self->mark_lost("the desktop ended the screen sharing; press Start to allow it again");
    }
  }

  // Called when the format is settled, at the start and again when it changes, for example with
  // the output's size. A null param means the format was cleared, which leaves the last one in
  // place.
  static void on_param_changed(void* userdata, std::uint32_t id, const spa_pod* param) {
    auto* self = static_cast<WaylandScreenGrabber*>(userdata);
    if (param == nullptr || id != SPA_PARAM_Format) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    ChannelOffsets channels;
    if (!channel_offsets(info.format, channels)) {
      // Called before the lock below is taken, because mark_lost locks the same mutex.
      self->mark_lost("the screen cast sends pictures in a format this program cannot read");
      return;
    }
    {
      // Kept apart from picture_, which still holds pixels in the old size and order until
      // take_picture stores one in the new format.
      const std::lock_guard<std::mutex> lock(self->mutex_);
      self->format_channels_ = channels;
      self->format_width_ = static_cast<int>(info.size.width);
      self->format_height_ = static_cast<int>(info.size.height);
    }
    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[1];
    // Asks for buffers in ordinary or shared memory, given as a mask with one bit per type. These
    // can be read by the processor, which the row comparison and the copying need.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    pw_stream_update_params(self->stream_, params, 1);
  }

  static void on_process(void* userdata) {
    auto* self = static_cast<WaylandScreenGrabber*>(userdata);
    // Only the newest picture matters: older ones still queued go straight back.
    pw_buffer* latest = nullptr;
    while (pw_buffer* next = pw_stream_dequeue_buffer(self->stream_)) {
      // The buffer held so far is returned as soon as a newer one turns up. With three queued, the
      // first two go back and the third is read.
      if (latest != nullptr) pw_stream_queue_buffer(self->stream_, latest);
      latest = next;
    }
    if (latest == nullptr) return;
    // The pixels are copied before the buffer is returned, since PipeWire may have it filled again
    // from then on.
    self->take_picture(*latest->buffer);
    pw_stream_queue_buffer(self->stream_, latest);
  }

  // Copies the rows of a new picture that differ from the kept one, and adds the rectangles
  // that changed to the damage. The desktop's own damage rectangles (SPA_META_VideoDamage) are
  // not relied upon: the wlroots portal (0.7) keeps only the last rectangle of each picture, so
  // they may leave out what was drawn. The comparison costs only when a picture comes, which
  // is only when something was drawn.
  void keep_changes(const std::uint8_t* source, std::size_t stride) {
    const int width = picture_.width;
    const std::size_t row_bytes = std::size_t(width) * 4;
    ScreenRect band{0, 0, 0, 0};
    bool in_band = false;
    const auto end_band = [&] {
      // While the damage is unknown the caller has to look at everything anyway, so the rectangles
      // are not collected.
      if (in_band && !damage_.unknown) damage_.rects.push_back(band);
      in_band = false;
    };
    for (int y = 0; y < picture_.height; ++y) {
      const std::uint8_t* from = source + std::size_t(y) * stride;
      std::uint8_t* to = picture_.pixels.data() + std::size_t(y) * row_bytes;
      if (std::memcmp(from, to, row_bytes) == 0) {
        end_band();
        continue;
      }
      const auto same_pixel = [&](int x) { return std::memcmp(from + 4 * x, to + 4 * x, 4) == 0; };
      // Both searches need no bounds test: the row is known to differ, so at least one pixel stops
      // them, at the latest the same one for both.
      int first = 0;
      while (same_pixel(first)) ++first;
      int last = width - 1;
      while (same_pixel(last)) --last;
      // Copies from the first to the last differing pixel, with equal ones between them. For first
      // = 5 and last = 7 that is 12 bytes, starting at byte 20.
      std::memcpy(to + 4 * first, from + 4 * first, std::size_t(last - first + 1) * 4);
      if (!in_band) {
        band = {first, y, last + 1, y + 1};
        in_band = true;
      } else {
        // The band keeps its top, widens to take in this row's changes, and its exclusive bottom
        // moves down by one.
        band = {std::min(band.x1, first), band.y1, std::max(band.x2, last + 1), y + 1};
      }
    }
    // Closes a band that reaches the last row, where no equal row follows to end it.
    end_band();
  }

  // Checks a buffer and makes it the kept picture. One that is empty, damaged or too small for the
  // negotiated size is dropped without an error, and the earlier picture stays valid.
  void take_picture(const spa_buffer& buffer) {
    if (buffer.n_datas < 1) return;
    const spa_data& data = buffer.datas[0];
    if (data.data == nullptr || data.chunk == nullptr || data.chunk->size == 0 ||
        (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
      return;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    const int width = format_width_;
    const int height = format_height_;
    const std::size_t row_bytes = std::size_t(width) * 4;
    // Rows in the buffer may be padded, so the distance between them can exceed the width times 4.
    // The kept picture is packed and uses row_bytes instead.
    const std::size_t stride =
        data.chunk->stride > 0 ? static_cast<std::size_t>(data.chunk->stride) : row_bytes;
    const std::size_t offset = data.chunk->offset % (data.maxsize > 0 ? data.maxsize : 1);
    // The last row needs just its pixels, not its padding. With a width of 4, a height of 2 and a
    // stride of 20, the end lies at 20 + 16 = 36 bytes from the offset, and a buffer of 36 bytes
    // is enough.
    if (width <= 0 || height <= 0 || stride < row_bytes ||
        offset + stride * std::size_t(height - 1) + row_bytes > data.maxsize) {
      return;
    }
    const auto* source = static_cast<const std::uint8_t*>(data.data) + offset;
    // Has to be worked out before the fields below are overwritten with the new size.
    const bool same_picture =
        picture_.ready && picture_.width == width && picture_.height == height;
    picture_.width = width;
    picture_.height = height;
    picture_.channels = format_channels_;
    picture_.pixels.resize(row_bytes * std::size_t(height));
    if (!same_picture) {
      // A new size: everything is new, and nothing can be said about what was drawn.
      for (int y = 0; y < height; ++y) {
        std::memcpy(picture_.pixels.data() + std::size_t(y) * row_bytes,
                    source + std::size_t(y) * stride, row_bytes);
      }
      damage_.unknown = true;
      // Rectangles collected so far are in the pixels of the old size and would be scaled wrongly
      // with the new one.
      damage_.rects.clear();
    } else {
      keep_changes(source, stride);
    }
    picture_.ready = true;
    // The waiting grab can go on once the lock is released at the end of this function.
    picture_arrived_.notify_all();
  }

  std::function<void()> while_waiting_;
  // The desktop's screens as the caller knows them, to find the shared one among.
  std::vector<ScreenRect> screens_;
  // Whether place_output has run. It waits for the first picture, as the size needed for the
  // search may come from there.
  bool placed_ = false;
  // Declared before close_slot_, so that it is destroyed after it: the slot is a registration on
  // this bus.
  portal::PortalBus bus_;
  GrantedCast cast_;
  portal::Slot close_slot_;

  pw_thread_loop* loop_ = nullptr;
  // Tells stop_stream whether there is a thread to stop, as the loop exists for a while before it
  // is started.
  bool loop_running_ = false;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  // The listener hooks are linked into PipeWire's own lists, so they must stay at their address
  // for as long as the core and the stream live. That is one reason why the grabber cannot be
  // copied.
  spa_hook core_listener_{};
  pw_stream* stream_ = nullptr;
  spa_hook stream_listener_{};
  spa_source* bus_source_ = nullptr;
  bool streamed_ = false;  // the stream's thread only

  // Guards the fields from here on, the picture and its format, the damage and the loss, against
  // use by both threads at once.
  mutable std::mutex mutex_;
  std::condition_variable picture_arrived_;
  // The format last negotiated, which applies to the next picture to arrive. A width or height of
  // 0 means none is settled yet, and take_picture then drops the buffer.
  ChannelOffsets format_channels_;
  int format_width_ = 0;
  int format_height_ = 0;
  Picture picture_;
  ScreenDamage damage_;  // unknown until the first picture
  bool lost_ = false;
  std::string lost_reason_;
};

}  // namespace

// Returns once the portal has granted the cast and the stream's thread runs, which may be before
// the first picture; the first grab waits for that.
std::unique_ptr<ScreenGrabber> make_wayland_screen_grabber(const ScreenAccess& access) {
  return std::make_unique<WaylandScreenGrabber>(access);
}

}  // namespace qmrk::platform
