#include "platform/pipewire_stream_wayland.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace qmrk::platform {
namespace {

constexpr const char* kSharingEnded =
    "the desktop ended the screen sharing; press Start to allow it again";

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

// PipeWire's interface calls are macros that cast in the C way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
void add_core_listener(pw_core* core, spa_hook* listener, const pw_core_events* events,
                       void* userdata) {
  pw_core_add_listener(core, listener, events, userdata);
}
void add_registry_listener(pw_registry* registry, spa_hook* listener,
                           const pw_registry_events* events, void* userdata) {
  pw_registry_add_listener(registry, listener, events, userdata);
}
int core_sync(pw_core* core) { return pw_core_sync(core, PW_ID_CORE, 0); }
spa_source* add_readable_source(pw_loop* loop, int fd, spa_source_io_func_t on_readable,
                                void* userdata) {
  return pw_loop_add_io(loop, fd, SPA_IO_IN, false, on_readable, userdata);
}
void destroy_source(pw_loop* loop, spa_source* source) { pw_loop_destroy_source(loop, source); }
void destroy_proxy(pw_registry* registry) {
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
}
#pragma GCC diagnostic pop

void initialize_pipewire_once() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

struct PipeWireStream::Hooks {
  spa_hook core{};
  spa_hook registry{};
  spa_hook stream{};
};

struct PipeWireStream::Callbacks {
  static void on_watched(void* userdata, int /*fd*/, std::uint32_t /*mask*/) {
    auto* self = static_cast<PipeWireStream*>(userdata);
    if (self->on_watched_readable_) self->on_watched_readable_();
  }

  static void on_core_error(void* userdata, std::uint32_t id, int /*seq*/, int result,
                            const char* message) {
    if (id != PW_ID_CORE) return;
    static_cast<PipeWireStream*>(userdata)->mark_lost(
        std::string("the screen cast's stream failed: ") +
        (message != nullptr ? message : std::strerror(-result)));
  }

  static void on_core_done(void* userdata, std::uint32_t id, int seq) {
    if (id != PW_ID_CORE) return;
    auto* self = static_cast<PipeWireStream*>(userdata);
    {
      const std::lock_guard<std::mutex> lock(self->mutex_);
      self->synced_seq_ = seq;
    }
    self->changed_.notify_all();
  }

  // The desktop's node goes away when its side of the cast ends (the backend stopped the
  // cast or itself ended), whatever the portal says.
  static void on_global_removed(void* userdata, std::uint32_t id) {
    auto* self = static_cast<PipeWireStream*>(userdata);
    if (id == self->node_) self->mark_lost(kSharingEnded);
  }

  static void on_state_changed(void* userdata, pw_stream_state /*old*/, pw_stream_state state,
                               const char* error) {
    auto* self = static_cast<PipeWireStream*>(userdata);
    if (state == PW_STREAM_STATE_STREAMING) {
      self->streamed_ = true;
    } else if (state == PW_STREAM_STATE_ERROR) {
      self->mark_lost(std::string("the screen cast's stream failed: ") +
                      (error != nullptr ? error : "unknown error"));
    } else if (self->streamed_) {
      // Paused or unconnected after it streamed: the desktop's side stopped sending.
      self->mark_lost(kSharingEnded);
    }
  }

  static void on_param_changed(void* userdata, std::uint32_t id, const spa_pod* param) {
    auto* self = static_cast<PipeWireStream*>(userdata);
    if (param == nullptr || id != SPA_PARAM_Format) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    ChannelOffsets channels;
    if (!channel_offsets(info.format, channels)) {
      self->mark_lost("the screen cast sends pictures in a format this program cannot read");
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(self->mutex_);
      self->format_channels_ = channels;
      self->format_width_ = static_cast<int>(info.size.width);
      self->format_height_ = static_cast<int>(info.size.height);
    }
    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    pw_stream_update_params(self->stream_, params, 1);
  }

  static void on_process(void* userdata) {
    auto* self = static_cast<PipeWireStream*>(userdata);
    // Only the newest picture matters: older ones still queued go straight back.
    pw_buffer* latest = nullptr;
    while (pw_buffer* next = pw_stream_dequeue_buffer(self->stream_)) {
      if (latest != nullptr) pw_stream_queue_buffer(self->stream_, latest);
      latest = next;
    }
    if (latest == nullptr) return;
    self->take_picture(*latest->buffer);
    pw_stream_queue_buffer(self->stream_, latest);
  }
};

PipeWireStream::PipeWireStream(int pipewire_fd, std::uint32_t node, int watched_fd,
                               std::function<void()> on_watched_readable)
    : node_(node), on_watched_readable_(std::move(on_watched_readable)), hooks_(new Hooks) {
  try {
    start(pipewire_fd, node, watched_fd);
  } catch (...) {
    stop();
    delete hooks_;
    throw;
  }
}

PipeWireStream::~PipeWireStream() {
  stop();
  delete hooks_;
}

void PipeWireStream::start(int pipewire_fd, std::uint32_t node, int watched_fd) {
  initialize_pipewire_once();
  loop_ = pw_thread_loop_new("qmrk-screen-cast", nullptr);
  if (loop_ == nullptr) {
    ::close(pipewire_fd);
    throw std::runtime_error("cannot start the screen cast's thread");
  }
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  if (context_ == nullptr) {
    ::close(pipewire_fd);
    throw std::runtime_error("cannot start PipeWire");
  }
  core_ = pw_context_connect_fd(context_, pipewire_fd, nullptr, 0);  // owns the fd now
  if (core_ == nullptr) {
    throw std::runtime_error(std::string("cannot connect to the screen cast's stream: ") +
                             std::strerror(errno));
  }
  static const pw_core_events core_events = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = &Callbacks::on_core_error;
    events.done = &Callbacks::on_core_done;
    return events;
  }();
  add_core_listener(core_, &hooks_->core, &core_events, this);
  registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
  if (registry_ == nullptr) throw std::runtime_error("cannot watch the screen cast's stream");
  static const pw_registry_events registry_events = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global_remove = &Callbacks::on_global_removed;
    return events;
  }();
  add_registry_listener(registry_, &hooks_->registry, &registry_events, this);

  stream_ = pw_stream_new(core_, "Quellmark screen",
                          pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                            "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  if (stream_ == nullptr) throw std::runtime_error("cannot create the screen cast's stream");
  static const pw_stream_events stream_events = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = &Callbacks::on_state_changed;
    events.param_changed = &Callbacks::on_param_changed;
    events.process = &Callbacks::on_process;
    return events;
  }();
  pw_stream_add_listener(stream_, &hooks_->stream, &stream_events, this);

  std::uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  spa_rectangle default_size{1920, 1080};
  spa_rectangle min_size{1, 1};
  spa_rectangle max_size{16384, 16384};
  spa_fraction any_rate{0, 1};
  spa_fraction max_rate{1000, 1};
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                             SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&default_size, &min_size, &max_size),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&any_rate, &any_rate, &max_rate)));
  const auto flags =
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
  if (pw_stream_connect(stream_, PW_DIRECTION_INPUT, node, flags, params, 1) < 0) {
    throw std::runtime_error("cannot connect to the screen cast's stream");
  }
  if (watched_fd >= 0) {
    watched_source_ = add_readable_source(pw_thread_loop_get_loop(loop_), watched_fd,
                                          &Callbacks::on_watched, this);
  }
  if (pw_thread_loop_start(loop_) < 0) {
    throw std::runtime_error("cannot start the screen cast's thread");
  }
  loop_running_ = true;
}

void PipeWireStream::stop() {
  if (loop_ != nullptr && loop_running_) pw_thread_loop_stop(loop_);
  loop_running_ = false;
  if (watched_source_ != nullptr) destroy_source(pw_thread_loop_get_loop(loop_), watched_source_);
  watched_source_ = nullptr;
  if (stream_ != nullptr) pw_stream_destroy(stream_);
  stream_ = nullptr;
  if (registry_ != nullptr) destroy_proxy(registry_);
  registry_ = nullptr;
  if (core_ != nullptr) pw_core_disconnect(core_);
  core_ = nullptr;
  if (context_ != nullptr) pw_context_destroy(context_);
  context_ = nullptr;
  if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
  loop_ = nullptr;
}

void PipeWireStream::wait(std::unique_lock<std::mutex>& lock,
                          std::chrono::milliseconds slice) const {
  changed_.wait_for(lock, slice);
}

void PipeWireStream::mark_lost(const std::string& reason) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (lost_) return;
    lost_ = true;
    lost_reason_ = reason;
  }
  changed_.notify_all();
}

ScreenDamage PipeWireStream::take_damage() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (lost_) return {};
  ScreenDamage reported = std::move(damage_);
  damage_ = ScreenDamage{};
  damage_.unknown = lost_ || !picture_.ready;
  return reported;
}

bool PipeWireStream::sync(std::chrono::milliseconds timeout,
                          const std::function<void()>& while_waiting) {
  pw_thread_loop_lock(loop_);
  const int seq = core_sync(core_);
  pw_thread_loop_unlock(loop_);
  if (seq < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mutex_);
  while (synced_seq_ != seq && !lost_) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    changed_.wait_for(lock, std::chrono::milliseconds(15));
    if (while_waiting && synced_seq_ != seq) {
      lock.unlock();
      while_waiting();
      lock.lock();
    }
  }
  return true;
}

// Copies the rows of a new picture that differ from the kept one, and adds the rectangles
// that changed to the damage. The desktop's own damage rectangles (SPA_META_VideoDamage) are
// not relied upon: the wlroots portal (0.7) keeps only the last rectangle of each picture, so
// they may leave out what was drawn. The comparison costs only when a picture comes, which is
// only when something was drawn.
void PipeWireStream::keep_changes(const std::uint8_t* source, std::size_t stride) {
  const int width = picture_.width;
  const std::size_t row_bytes = std::size_t(width) * 4;
  ScreenRect band{0, 0, 0, 0};
  bool in_band = false;
  const auto end_band = [&] {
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
    int first = 0;
    while (same_pixel(first)) ++first;
    int last = width - 1;
    while (same_pixel(last)) --last;
    std::memcpy(to + 4 * first, from + 4 * first, std::size_t(last - first + 1) * 4);
    if (!in_band) {
      band = {first, y, last + 1, y + 1};
      in_band = true;
    } else {
      band = {std::min(band.x1, first), band.y1, std::max(band.x2, last + 1), y + 1};
    }
  }
  end_band();
}

void PipeWireStream::take_picture(const spa_buffer& buffer) {
  if (buffer.n_datas < 1) return;
  const spa_data& data = buffer.datas[0];
  if (data.data == nullptr || data.chunk == nullptr || data.chunk->size == 0 ||
      (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const int width = format_width_;
    const int height = format_height_;
    const std::size_t row_bytes = std::size_t(width) * 4;
    const std::size_t stride =
        data.chunk->stride > 0 ? static_cast<std::size_t>(data.chunk->stride) : row_bytes;
    const std::size_t offset = data.chunk->offset % (data.maxsize > 0 ? data.maxsize : 1);
    if (width <= 0 || height <= 0 || stride < row_bytes ||
        offset + stride * std::size_t(height - 1) + row_bytes > data.maxsize) {
      return;
    }
    const auto* source = static_cast<const std::uint8_t*>(data.data) + offset;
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
      damage_.rects.clear();
    } else {
      keep_changes(source, stride);
    }
    picture_.ready = true;
  }
  changed_.notify_all();
}

}  // namespace qmrk::platform
