// The screen of a Wayland desktop, read through its portal's screen cast: the portal's session
// (ScreenCastSession) asks the user once or restores an earlier permission from its token;
// PipeWire (PipeWireStream) streams the output's pictures, each sent only when something was
// drawn; OutputMapping turns the program's rectangles, in the desktop's logical pixels, into
// the stream's. A grab copies out of the latest picture.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pipewire_stream_wayland.h"
#include "platform/portal_wayland.h"
#include "platform/screen_cast_mapping.h"
#include "platform/screen_cast_session_wayland.h"
#include "platform/screen_grab.h"
#include "platform/screen_grab_unix.h"

namespace qmrk::platform {
namespace {

// A desktop sends its first picture when the stream starts; it may wait for something to be
// drawn, which the program's own window does while a grab waits. The wlroots portal (0.7)
// copies the output only once something is drawn there after its last copy, in this cast or
// an earlier one, and it cannot be asked for a picture: on a still output a new cast has none.
// The first grab waits this long; later grabs do not wait.
constexpr auto kFirstPictureTimeout = std::chrono::seconds(10);
// A round trip to PipeWire, before every grab: a grab never copies a picture the desktop has
// already replaced or withdrawn.
constexpr auto kRoundTripTimeout = std::chrono::seconds(5);

class WaylandScreenGrabber final : public ScreenGrabber {
 public:
  explicit WaylandScreenGrabber(const ScreenAccess& access)
      : while_waiting_(access.while_waiting),
        session_(bus_, access.restore_token, false, access.while_waiting) {
    for (std::size_t i = 0; i < access.screens.size(); ++i) {
      outputs_.push_back({i < access.screen_names.size() ? access.screen_names[i] : std::string(),
                          access.screens[i]});
    }
    stream_info_ = session_.streams().front();
    hint_ = session_.shared_output_hint();
    stream_.emplace(session_.open_pipewire_remote(), stream_info_.node, sd_bus_get_fd(bus_.bus()),
                    [this] { process_bus(); });
  }
  WaylandScreenGrabber(const WaylandScreenGrabber&) = delete;
  WaylandScreenGrabber& operator=(const WaylandScreenGrabber&) = delete;
  // The stream's thread, which also serves the bus, ends before the session closes.
  ~WaylandScreenGrabber() override { stream_.reset(); }

  std::string restore_token() const override { return session_.restore_token(); }
  bool shares_one_screen() const override { return true; }

  RgbImage grab(const ScreenRect& rect) override { return grab_into_new_image(rect); }

  void grab_into(const ScreenRect& rect, RgbImage& image,
                 std::vector<std::uint8_t>& changed_rows) override {
    std::unique_lock<std::mutex> lock = current_picture(rect);
    const ScreenRect source = mapping_.to_stream(rect);
    const bool same_size = image.width == source.width() && image.height == source.height() &&
                           image.rgb.size() == std::size_t(source.width()) * source.height() * 3;
    if (!same_size) {
      image.width = source.width();
      image.height = source.height();
      image.rgb.assign(std::size_t(source.width()) * source.height() * 3, 0);
    }
    changed_rows.assign(static_cast<std::size_t>(source.height()), same_size ? 0 : 1);
    copy_out(source, source, image, changed_rows);
  }

  void grab_parts_into(const ScreenRect& rect, std::span<const ScreenRect> parts, RgbImage& image,
                       std::vector<std::uint8_t>& changed_rows) override {
    std::unique_lock<std::mutex> lock = current_picture(rect);
    const ScreenRect source = mapping_.to_stream(rect);
    if (image.width != source.width() || image.height != source.height() ||
        image.rgb.size() != std::size_t(source.width()) * source.height() * 3) {
      lock.unlock();
      grab_into(rect, image, changed_rows);
      return;
    }
    changed_rows.assign(static_cast<std::size_t>(source.height()), 0);
    for (const ScreenRect& part : parts) {
      const ScreenRect inside = intersect(mapping_.to_stream_edges(part), source);
      if (inside.width() > 0 && inside.height() > 0) copy_out(source, inside, image, changed_rows);
    }
  }

  ScreenDamage take_damage() override {
    // Once the access has ended, the pass must grab, and learn it from the grab.
    if (session_.closed() || bus_lost_) return {};
    ScreenDamage reported = stream_->take_damage();
    if (!reported.unknown) {
      const std::unique_lock<std::mutex> lock = stream_->lock();
      if (!placed_) {
        reported.unknown = true;
        reported.rects.clear();
      }
      for (ScreenRect& rect : reported.rects) rect = mapping_.to_desktop(rect);
    }
    return reported;
  }

 private:
  static constexpr const char* kSessionClosed =
      "the desktop ended the screen sharing; press Start to allow it again";

  // The bus is served on the stream's thread, for the signal that ends the session.
  void process_bus() {
    int processed = 0;
    while ((processed = sd_bus_process(bus_.bus(), nullptr)) > 0) {
    }
    if (processed < 0) bus_lost_ = true;
  }

  // Makes sure that what the desktop sent before this grab has arrived, waits (letting the
  // caller paint) until the stream has sent its first picture, finds the shared output at
  // the first picture and checks the rectangle against it. Returns holding the picture's
  // lock.
  std::unique_lock<std::mutex> current_picture(const ScreenRect& rect) {
    const bool answered = stream_->sync(kRoundTripTimeout, while_waiting_);
    if (session_.closed()) throw ScreenAccessLost(kSessionClosed);
    if (bus_lost_) {
      throw ScreenAccessLost("the connection to the desktop's session bus was lost");
    }
    std::unique_lock<std::mutex> lock = stream_->lock();
    if (stream_->lost()) throw ScreenAccessLost(stream_->lost_reason());
    if (!answered) {
      throw std::runtime_error("cannot grab " + describe(rect) +
                               ": the screen cast does not answer");
    }
    const auto deadline =
        std::chrono::steady_clock::now() +
        (waited_for_first_picture_ ? std::chrono::seconds(0) : kFirstPictureTimeout);
    while (!stream_->lost() && !session_.closed() && !stream_->picture().ready) {
      // The size of the pictures to come already tells which output is shared: an area on
      // another one is refused at once, not after waiting for a picture that a still output
      // may not send.
      if (!placed_ && stream_->format_width() > 0 && stream_->format_height() > 0) {
        place_output(stream_->format_width(), stream_->format_height());
        check_shared(rect);
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        waited_for_first_picture_ = true;
        throw ScreenPictureNotYet("cannot grab " + describe(rect) +
                                  ": the screen cast has sent no picture yet (the desktop sends "
                                  "one once something is drawn on the shared screen)");
      }
      stream_->wait(lock, std::chrono::milliseconds(15));
      if (while_waiting_ && !stream_->picture().ready) {
        lock.unlock();
        while_waiting_();
        lock.lock();
      }
    }
    if (session_.closed()) throw ScreenAccessLost(kSessionClosed);
    if (stream_->lost()) throw ScreenAccessLost(stream_->lost_reason());
    const StreamPicture& picture = stream_->picture();
    if (!placed_ || mapping_.picture_width() != picture.width ||
        mapping_.picture_height() != picture.height) {
      place_output(picture.width, picture.height);
    }
    check_shared(rect);
    check_grab_rect(rect, mapping_.logical());
    return lock;
  }

  // Throws ScreenNotShared when `rect` is not on the output the stream shows (placed), and a
  // plain failure when it lies across two of the desktop's screens, which no choice of the
  // one shared screen can hold.
  void check_shared(const ScreenRect& rect) const {
    if (mapping_.contains(rect) || rect.width() <= 0 || rect.height() <= 0) return;
    try {
      check_grab_rect(rect, mapping_.logical());
    } catch (const std::runtime_error& outside) {
      const std::string name = shared_name_.empty() ? "" : " (" + shared_name_ + ")";
      if (spans_screens(rect)) {
        throw std::runtime_error(
            "cannot grab " + describe(rect) +
            ": the rectangle lies across two screens, and this desktop shares one screen at a "
            "time" +
            name + "; set the area within one screen");
      }
      throw ScreenNotShared(std::string(outside.what()) + ", the only screen the desktop shares" +
                            name + "; the next Start asks the desktop again which screen to share");
    }
  }

  // Whether `rect` lies on none of the desktop's screens alone but on two or more of them.
  bool spans_screens(const ScreenRect& rect) const {
    int met = 0;
    for (const DesktopOutput& output : outputs_) {
      const ScreenRect inside = intersect(rect, output.logical);
      if (inside == rect) return false;
      if (inside.width() > 0 && inside.height() > 0) ++met;
    }
    return met >= 2;
  }

  // Which output the stream shows, once its pictures' size is known. The caller knows no
  // screens (a desktop the toolkit could not ask): the output alone, at the portal's place.
  void place_output(int picture_width, int picture_height) {
    if (outputs_.empty()) {
      const int width = stream_info_.has_size ? stream_info_.width : picture_width;
      const int height = stream_info_.has_size ? stream_info_.height : picture_height;
      mapping_ = OutputMapping(ScreenRect{stream_info_.x, stream_info_.y, stream_info_.x + width,
                                          stream_info_.y + height},
                               picture_width, picture_height);
    } else {
      const DesktopOutput shared =
          find_shared_output(stream_info_, picture_width, picture_height, outputs_, hint_);
      mapping_ = OutputMapping(shared.logical, picture_width, picture_height);
      shared_name_ = shared.name;
    }
    placed_ = true;
  }

  // Converts `part` (stream pixels, inside `source`) of the latest picture into the image of
  // `source`, flagging each row whose pixels differ from what the image held.
  void copy_out(const ScreenRect& source, const ScreenRect& part, RgbImage& image,
                std::vector<std::uint8_t>& changed_rows) const {
    const StreamPicture& picture = stream_->picture();
    const ChannelOffsets& c = picture.channels;
    const std::size_t picture_stride = std::size_t(picture.width) * 4;
    const std::size_t image_stride = std::size_t(image.width) * 3;
    for (int y = part.y1; y < part.y2; ++y) {
      const std::uint8_t* from =
          picture.pixels.data() + std::size_t(y) * picture_stride + std::size_t(part.x1) * 4;
      std::uint8_t* to = image.rgb.data() + std::size_t(y - source.y1) * image_stride +
                         std::size_t(part.x1 - source.x1) * 3;
      bool changed = false;
      for (int x = part.x1; x < part.x2; ++x, from += 4, to += 3) {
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

  std::function<void()> while_waiting_;
  std::vector<DesktopOutput> outputs_;
  portal::PortalBus bus_;
  ScreenCastSession session_;
  CastStreamInfo stream_info_;
  SharedOutputHint hint_;
  // Set on the stream's thread, which serves the bus.
  std::atomic<bool> bus_lost_{false};
  std::optional<PipeWireStream> stream_;
  // Under the stream's lock.
  bool placed_ = false;
  bool waited_for_first_picture_ = false;
  OutputMapping mapping_;
  std::string shared_name_;
};

}  // namespace

// Returns once the portal has granted the cast and the stream's thread runs, which may be before
// the first picture; the first grab waits for that.
std::unique_ptr<ScreenGrabber> make_wayland_screen_grabber(const ScreenAccess& access) {
  return std::make_unique<WaylandScreenGrabber>(access);
}

}  // namespace qmrk::platform
