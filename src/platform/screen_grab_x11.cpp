#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pixel_rows_x11.h"
#include "platform/screen_grab.h"
#include "platform/screen_grab_unix.h"

namespace qmrk::platform {
namespace {

template <typename T>
struct FreeDeleter {
  void operator()(T* pointer) const { std::free(pointer); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

// A System V shared-memory segment attached to both this process and the X server, into
// which the server writes grabbed pixels without sending them over the socket.
class SharedSegment {
 public:
  SharedSegment(xcb_connection_t* connection, std::size_t size) : connection_(connection) {
    id_ = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id_ < 0) {
      throw std::runtime_error(std::string("shmget failed: ") + std::strerror(errno));
    }
    void* address = ::shmat(id_, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      const int error = errno;
      ::shmctl(id_, IPC_RMID, nullptr);
      throw std::runtime_error(std::string("shmat failed: ") + std::strerror(error));
    }
    data_ = static_cast<std::uint8_t*>(address);
    segment_ = xcb_generate_id(connection_);
    const XcbReply<xcb_generic_error_t> error(xcb_request_check(
        connection_,
        xcb_shm_attach_checked(connection_, segment_, static_cast<std::uint32_t>(id_), 0)));
    // Marked for removal at once: the segment then goes away with the last detach, even when
    // this process is killed.
    ::shmctl(id_, IPC_RMID, nullptr);
    if (error) {
      ::shmdt(data_);
      throw std::runtime_error("the X server could not attach the shared memory (error code " +
                               std::to_string(error->error_code) + ")");
    }
    size_ = size;
  }
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;
  ~SharedSegment() {
    xcb_shm_detach(connection_, segment_);
    xcb_flush(connection_);
    ::shmdt(data_);
  }

  std::size_t size() const { return size_; }
  const std::uint8_t* data() const { return data_; }
  xcb_shm_seg_t segment() const { return segment_; }

 private:
  xcb_connection_t* connection_;
  int id_ = -1;
  std::uint8_t* data_ = nullptr;
  xcb_shm_seg_t segment_ = 0;
  std::size_t size_ = 0;
};

// Large grabs go in bands of about this many bytes, into two halves of the shared segment in
// turn: the server copies one band while this process converts the one before, and both
// halves stay in the cache.
constexpr std::size_t kBandBytes = 2 << 20;

// One connection to the X server and what the grabber keeps on it: the shared-memory
// segment and the damage object that tells which parts of the screen were drawn.
//
// Damage is tracked at the "non-empty" level: the server sends one event when the region of
// drawn parts stops being empty, however much is drawn after. (The "raw rectangles" level
// sends an event for every drawing: tens of thousands a second under a terminal that prints
// fast.)
class XLink {
 public:
  // Reports without an announced drawing after which one is fetched all the same.
  static constexpr int kConfirmEvery = 10;

  XLink() {
    int screen_number = 0;
    connection_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection_) != 0) {
      xcb_disconnect(connection_);
      const char* name = std::getenv("DISPLAY");
      throw std::runtime_error(std::string("cannot open the X display '") +
                               (name != nullptr ? name : "") + "'");
    }
    try {
      const xcb_setup_t* setup = xcb_get_setup(connection_);
      xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
      for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
      if (screens.rem == 0) throw std::runtime_error("the X display has no default screen");
      const xcb_screen_t* screen = screens.data;
      root_ = screen->root;
      screen_width_ = screen->width_in_pixels;
      screen_height_ = screen->height_in_pixels;
      read_pixel_layout(setup, screen);
      has_shm_ = shm_present();
      has_damage_ = damage_present();
    } catch (...) {
      xcb_disconnect(connection_);
      throw;
    }
  }
  XLink(const XLink&) = delete;
  XLink& operator=(const XLink&) = delete;
  ~XLink() {
    segment_.reset();
    xcb_disconnect(connection_);
  }

  bool lost() const { return xcb_connection_has_error(connection_) != 0; }

  // What was drawn since the last report. The damage object tells, in an event, when its
  // region stops being empty; the server sends that event as it carries out the drawing, and
  // has written it to this connection before it answers the drawing client, so a drawing that
  // another client has seen finished is announced here already. Without an announcement the
  // report is "nothing drawn", at the cost of one read of the socket. With one, the region is
  // fetched and emptied in one round trip. Every kConfirmEvery reports the region is fetched
  // whether announced or not: an announcement that comes late is then late by that many
  // reports at most.
  ScreenDamage take_damage() {
    if (!has_damage_) return {};
    read_events();
    if (lost()) return {};
    if (!tracking_) {
      start_tracking();
      return {};
    }
    if (!announced_ && ++unconfirmed_reports_ < kConfirmEvery) return {false, {}};
    unconfirmed_reports_ = 0;
    announced_ = false;
    ScreenDamage damage{false, {}};
    subtracted_at_ = xcb_damage_subtract(connection_, damage_, XCB_NONE, region_).sequence;
    const XcbReply<xcb_xfixes_fetch_region_reply_t> reply(xcb_xfixes_fetch_region_reply(
        connection_, xcb_xfixes_fetch_region(connection_, region_), nullptr));
    if (reply) {
      const xcb_rectangle_t* rectangles = xcb_xfixes_fetch_region_rectangles(reply.get());
      const int count = xcb_xfixes_fetch_region_rectangles_length(reply.get());
      damage.rects.reserve(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        const xcb_rectangle_t& r = rectangles[i];
        damage.rects.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
      }
    } else {
      tracking_ = false;
    }
    read_events();
    if (!tracking_) {
      start_tracking();
      return {};
    }
    return damage;
  }

  // Grabs `part` of the screen (inside update's area) into the image of `update`.
  void grab(const ScreenRect& part, ImageUpdate& update) {
    const std::size_t stride = static_cast<std::size_t>(part.width()) * 4;
    const int band_rows =
        std::min(part.height(), std::max(1, static_cast<int>(kBandBytes / stride)));
    const std::size_t band_bytes = stride * static_cast<std::size_t>(band_rows);
    const bool two_bands = band_rows < part.height();
    if (has_shm_ && ensure_segment(two_bands ? 2 * band_bytes : band_bytes)) {
      grab_shared(part, band_rows, stride, update);
    } else {
      grab_plain(part, stride, update);
    }
  }

  // Checks against the screen size known so far; only a rectangle that seems to reach
  // outside asks the server again, since the screen may have been resized meanwhile.
  void check_rect(const ScreenRect& rect) {
    try {
      check_grab_rect(rect, screen_width_, screen_height_);
    } catch (const std::runtime_error&) {
      if (!refresh_screen_size()) throw;
      check_grab_rect(rect, screen_width_, screen_height_);
    }
    // The protocol carries coordinates in 16 bits.
    if (rect.x2 > 32767 || rect.y2 > 32767) {
      throw std::runtime_error("cannot grab " + describe(rect) + ": the screen is too large");
    }
  }

  const PixelLayout& layout() const { return layout_; }

 private:
  void read_pixel_layout(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    int bits_per_pixel = 0;
    xcb_format_iterator_t formats = xcb_setup_pixmap_formats_iterator(setup);
    for (; formats.rem > 0; xcb_format_next(&formats)) {
      if (formats.data->depth == screen->root_depth) bits_per_pixel = formats.data->bits_per_pixel;
    }
    const xcb_visualtype_t* visual = nullptr;
    xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(screen);
    for (; depths.rem > 0 && visual == nullptr; xcb_depth_next(&depths)) {
      xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data);
      for (; visuals.rem > 0; xcb_visualtype_next(&visuals)) {
        if (visuals.data->visual_id == screen->root_visual) {
          visual = visuals.data;
          break;
        }
      }
    }
    const bool masks_are_rgb = visual != nullptr && visual->red_mask == 0xff0000 &&
                               visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
    if ((screen->root_depth != 24 && screen->root_depth != 32) || bits_per_pixel != 32 ||
        !masks_are_rgb) {
      throw std::runtime_error("unsupported screen pixel format: depth " +
                               std::to_string(screen->root_depth) + ", " +
                               std::to_string(bits_per_pixel) + " bits a pixel");
    }
    if (setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST) layout_ = PixelLayout{1, 2, 3};
  }

  bool shm_present() {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_shm_id);
    if (extension == nullptr || extension->present == 0) return false;
    const XcbReply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr));
    return version != nullptr;
  }

  // DAMAGE 1.1 with XFIXES 2 for its regions; RandR, when there, to hear of a resized screen.
  // Each extension's version must be asked before it may be used.
  bool damage_present() {
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    if (damage == nullptr || damage->present == 0 || xfixes == nullptr || xfixes->present == 0) {
      return false;
    }
    const XcbReply<xcb_xfixes_query_version_reply_t> xfixes_version(xcb_xfixes_query_version_reply(
        connection_, xcb_xfixes_query_version(connection_, 2, 0), nullptr));
    const XcbReply<xcb_damage_query_version_reply_t> damage_version(xcb_damage_query_version_reply(
        connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
    if (!xfixes_version || xfixes_version->major_version < 2 || !damage_version ||
        (damage_version->major_version == 1 && damage_version->minor_version < 1)) {
      return false;
    }
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
    if (randr != nullptr && randr->present != 0) {
      const XcbReply<xcb_randr_query_version_reply_t> randr_version(xcb_randr_query_version_reply(
          connection_, xcb_randr_query_version(connection_, 1, 2), nullptr));
      if (randr_version) {
        has_randr_ = true;
        randr_event_ = randr->first_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY;
        xcb_randr_select_input(connection_, root_, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
      }
    }
    damage_event_ = damage->first_event + XCB_DAMAGE_NOTIFY;
    region_ = xcb_generate_id(connection_);
    xcb_xfixes_create_region(connection_, region_, 0, nullptr);
    return true;
  }

  // A new damage object with an empty region: what was drawn before is not known, so the
  // report that starts tracking says "unknown".
  void start_tracking() {
    if (damage_ != 0) xcb_damage_destroy(connection_, damage_);
    damage_ = xcb_generate_id(connection_);
    xcb_damage_create(connection_, damage_, root_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    subtracted_at_ = xcb_damage_subtract(connection_, damage_, XCB_NONE, XCB_NONE).sequence;
    // A round trip: once this report is back, the object exists, and whatever any client
    // draws from then on is in a later report.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    announced_ = false;
    unconfirmed_reports_ = 0;
    tracking_ = true;
  }

  // Takes in what the server has sent: a damage event generated after the region was last
  // emptied announces a drawing that no report has yet; one from before tells of what that
  // emptying already took. A resized screen ends the tracking.
  void read_events() {
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
      const XcbReply<xcb_generic_event_t> event(raw);
      const std::uint8_t type = event->response_type & 0x7f;
      if (has_randr_ && type == randr_event_) {
        tracking_ = false;
        refresh_screen_size();
      } else if (type == damage_event_ && after_subtract(event->full_sequence)) {
        announced_ = true;
      }
    }
  }

  // An event carries the sequence number of the last of this connection's requests that the
  // server had begun when it generated the event (numbers wrap around in 32 bits).
  bool after_subtract(std::uint32_t sequence) const {
    return static_cast<std::int32_t>(sequence - subtracted_at_) >= 0;
  }

  // A segment large enough for `size` bytes (at most two bands), kept from grab to grab and
  // replaced only when a larger grab needs more room. False when the server cannot use shared
  // memory (a remote display, for one), after which every grab goes over the socket.
  bool ensure_segment(std::size_t size) {
    if (segment_ && segment_->size() >= size) return true;
    segment_.reset();
    try {
      segment_ = std::make_unique<SharedSegment>(connection_, size);
      return true;
    } catch (const std::runtime_error&) {
      has_shm_ = false;
      return false;
    }
  }

  // The part band by band, the request for the next band already sent while the band
  // before is converted.
  void grab_shared(const ScreenRect& part, int band_rows, std::size_t stride, ImageUpdate& update) {
    const int bands = (part.height() + band_rows - 1) / band_rows;
    const std::size_t band_bytes = stride * static_cast<std::size_t>(band_rows);
    std::vector<xcb_shm_get_image_cookie_t> cookies(static_cast<std::size_t>(bands));
    const auto band_rect = [&](int band) {
      const int top = part.y1 + band * band_rows;
      return ScreenRect{part.x1, top, part.x2, std::min(part.y2, top + band_rows)};
    };
    const auto request = [&](int band) {
      const ScreenRect rect = band_rect(band);
      cookies[static_cast<std::size_t>(band)] = xcb_shm_get_image(
          connection_, root_, static_cast<std::int16_t>(rect.x1),
          static_cast<std::int16_t>(rect.y1), static_cast<std::uint16_t>(rect.width()),
          static_cast<std::uint16_t>(rect.height()), ~0U, XCB_IMAGE_FORMAT_Z_PIXMAP,
          segment_->segment(), static_cast<std::uint32_t>((band % 2) * band_bytes));
    };
    request(0);
    if (bands > 1) request(1);
    for (int band = 0; band < bands; ++band) {
      xcb_generic_error_t* raw_error = nullptr;
      const XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
          connection_, cookies[static_cast<std::size_t>(band)], &raw_error));
      const XcbReply<xcb_generic_error_t> error(raw_error);
      const ScreenRect rect = band_rect(band);
      const std::size_t expected = stride * static_cast<std::size_t>(rect.height());
      if (!reply || reply->size < expected) {
        if (band + 1 < bands) {
          xcb_discard_reply(connection_, cookies[static_cast<std::size_t>(band) + 1].sequence);
        }
        if (!reply) fail_request(part, error.get());
        throw std::runtime_error("cannot grab " + describe(part) +
                                 ": the X server sent a short image");
      }
      update.convert(segment_->data() + (band % 2) * band_bytes, stride, rect);
      if (band + 2 < bands) request(band + 2);
    }
  }

  void grab_plain(const ScreenRect& part, std::size_t stride, ImageUpdate& update) {
    xcb_generic_error_t* raw_error = nullptr;
    const XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                      static_cast<std::int16_t>(part.x1), static_cast<std::int16_t>(part.y1),
                      static_cast<std::uint16_t>(part.width()),
                      static_cast<std::uint16_t>(part.height()), ~0U),
        &raw_error));
    const XcbReply<xcb_generic_error_t> error(raw_error);
    if (!reply) fail_request(part, error.get());
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
    if (length < stride * static_cast<std::size_t>(part.height())) {
      throw std::runtime_error("cannot grab " + describe(part) +
                               ": the X server sent a short image");
    }
    update.convert(xcb_get_image_data(reply.get()), stride, part);
  }

  bool refresh_screen_size() {
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
    if (!geometry) return false;
    const bool changed = geometry->width != screen_width_ || geometry->height != screen_height_;
    screen_width_ = geometry->width;
    screen_height_ = geometry->height;
    return changed;
  }

  [[noreturn]] void fail_request(const ScreenRect& rect, const xcb_generic_error_t* error) {
    if (lost()) {
      throw std::runtime_error("cannot grab " + describe(rect) +
                               ": the connection to the X server is lost");
    }
    // A screen that shrank since the last look makes the server refuse the rectangle.
    if (refresh_screen_size()) check_grab_rect(rect, screen_width_, screen_height_);
    throw std::runtime_error("cannot grab " + describe(rect) +
                             ": the X server refused (error code " +
                             std::to_string(error != nullptr ? error->error_code : 0) + ")");
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  int screen_width_ = 0;
  int screen_height_ = 0;
  PixelLayout layout_;
  bool has_shm_ = false;
  std::unique_ptr<SharedSegment> segment_;

  bool has_damage_ = false;
  bool has_randr_ = false;
  std::uint8_t randr_event_ = 0;
  xcb_xfixes_region_t region_ = 0;
  xcb_damage_damage_t damage_ = 0;
  std::uint8_t damage_event_ = 0;
  // Whether damage_ has tracked every drawing since the last report.
  bool tracking_ = false;
  // The sequence number of the request that last emptied damage_'s region.
  std::uint32_t subtracted_at_ = 0;
  // Whether an event announced a drawing since then.
  bool announced_ = false;
  // Reports since the region was last fetched.
  int unconfirmed_reports_ = 0;
};

class X11ScreenGrabber final : public ScreenGrabber {
 public:
  X11ScreenGrabber() : link_(std::make_unique<XLink>()) {}

  RgbImage grab(const ScreenRect& rect) override { return grab_into_new_image(rect); }

  void grab_into(const ScreenRect& rect, RgbImage& image,
                 std::vector<std::uint8_t>& changed_rows) override {
    XLink& x = link();
    x.check_rect(rect);
    ImageUpdate update(rect, x.layout(), image, changed_rows);
    x.grab(rect, update);
  }

  void grab_parts_into(const ScreenRect& rect, std::span<const ScreenRect> parts, RgbImage& image,
                       std::vector<std::uint8_t>& changed_rows) override {
    const bool kept = image.width == rect.width() && image.height == rect.height() &&
                      image.rgb.size() == static_cast<std::size_t>(rect.width()) * 3 *
                                              static_cast<std::size_t>(rect.height());
    if (!kept) {
      grab_into(rect, image, changed_rows);
      return;
    }
    XLink& x = link();
    x.check_rect(rect);
    ImageUpdate update(rect, x.layout(), image, changed_rows);
    for (const ScreenRect& part : parts) {
      const ScreenRect inside = intersect(part, rect);
      if (inside.width() > 0 && inside.height() > 0) x.grab(inside, update);
    }
  }

  ScreenDamage take_damage() override {
    try {
      return link().take_damage();
    } catch (const std::runtime_error&) {
      return {};  // no display just now: the grab that follows says why
    }
  }

 private:
  // The connection, opened again when it was lost (the server closed it, for one): a new
  // connection tracks no damage yet, so the next report is "unknown" and everything is
  // grabbed afresh.
  XLink& link() {
    if (!link_ || link_->lost()) {
      link_.reset();
      link_ = std::make_unique<XLink>();
    }
    return *link_;
  }

  std::unique_ptr<XLink> link_;
};

}  // namespace

std::unique_ptr<ScreenGrabber> make_x11_screen_grabber() {
  return std::make_unique<X11ScreenGrabber>();
}

}  // namespace qmrk::platform
