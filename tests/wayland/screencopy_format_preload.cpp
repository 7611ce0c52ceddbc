// Test-only preload for the screen-cast backend of wlroots desktops (xdg-desktop-portal-wlr
// 0.7). That backend refuses to start a cast unless the compositor names a GPU buffer format
// for every screencopy frame, although it then copies into ordinary shared memory whenever no
// GPU is there. A compositor that renders in software (the headless test session, on a machine
// without /dev/dri) names none, so every cast would fail with "unable to receive a valid
// format from wlr_screencopy".
//
// Loaded into the backend's process with LD_PRELOAD, this library watches the listener of each
// screencopy frame and, when a frame's buffer announcements end without the GPU format, hands
// the backend that event itself, naming the shared-memory format. The backend, which has no
// GPU device to allocate from, still negotiates shared memory. Nothing else is changed: the
// program under test talks to the unchanged portal and sees what a desktop with a GPU offers.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

struct wl_proxy;

namespace {

// The events of zwlr_screencopy_frame_v1, in the protocol's order.
struct FrameListener {
  void (*buffer)(void* data, wl_proxy* frame, std::uint32_t format, std::uint32_t width,
                 std::uint32_t height, std::uint32_t stride);
  void (*flags)(void* data, wl_proxy* frame, std::uint32_t flags);
  void (*ready)(void* data, wl_proxy* frame, std::uint32_t sec_hi, std::uint32_t sec_lo,
                std::uint32_t nsec);
  void (*failed)(void* data, wl_proxy* frame);
  void (*damage)(void* data, wl_proxy* frame, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                 std::uint32_t height);
  void (*linux_dmabuf)(void* data, wl_proxy* frame, std::uint32_t format, std::uint32_t width,
                       std::uint32_t height);
  void (*buffer_done)(void* data, wl_proxy* frame);
};

// One frame being announced: the backend's own listener and data, and what was said so far.
struct WatchedFrame {
  wl_proxy* proxy = nullptr;
  const FrameListener* original = nullptr;
  void* original_data = nullptr;
  std::uint32_t shm_format = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool gpu_format_seen = false;
};

// The backend asks for one frame at a time per cast and destroys it before the next, through
// a request that does not pass this library; slots are therefore taken in turn, and a slot is
// reused long after its frame is gone.
constexpr int kSlots = 64;
std::mutex slots_mutex;
WatchedFrame slots[kSlots];
int next_slot = 0;

// The DRM fourcc of a wl_shm format: the two oldest formats have their own numbers there.
std::uint32_t drm_format_of_shm(std::uint32_t shm_format) {
  if (shm_format == 0) return 0x34325241;  // ARGB8888, "AR24"
  if (shm_format == 1) return 0x34325258;  // XRGB8888, "XR24"
  return shm_format;
}

WatchedFrame& frame_of(void* data) { return *static_cast<WatchedFrame*>(data); }

void on_buffer(void* data, wl_proxy* proxy, std::uint32_t format, std::uint32_t width,
               std::uint32_t height, std::uint32_t stride) {
  WatchedFrame& frame = frame_of(data);
  frame.shm_format = format;
  frame.width = width;
  frame.height = height;
  frame.gpu_format_seen = false;
  if (frame.original->buffer)
    frame.original->buffer(frame.original_data, proxy, format, width, height, stride);
}
void on_flags(void* data, wl_proxy* proxy, std::uint32_t flags) {
  WatchedFrame& frame = frame_of(data);
  if (frame.original->flags) frame.original->flags(frame.original_data, proxy, flags);
}
void on_ready(void* data, wl_proxy* proxy, std::uint32_t sec_hi, std::uint32_t sec_lo,
              std::uint32_t nsec) {
  WatchedFrame& frame = frame_of(data);
  if (frame.original->ready)
    frame.original->ready(frame.original_data, proxy, sec_hi, sec_lo, nsec);
}
void on_failed(void* data, wl_proxy* proxy) {
  WatchedFrame& frame = frame_of(data);
  if (frame.original->failed) frame.original->failed(frame.original_data, proxy);
}
void on_damage(void* data, wl_proxy* proxy, std::uint32_t x, std::uint32_t y, std::uint32_t width,
               std::uint32_t height) {
  WatchedFrame& frame = frame_of(data);
  if (frame.original->damage)
    frame.original->damage(frame.original_data, proxy, x, y, width, height);
}
void on_linux_dmabuf(void* data, wl_proxy* proxy, std::uint32_t format, std::uint32_t width,
                     std::uint32_t height) {
  WatchedFrame& frame = frame_of(data);
  frame.gpu_format_seen = true;
  if (frame.original->linux_dmabuf)
    frame.original->linux_dmabuf(frame.original_data, proxy, format, width, height);
}
void on_buffer_done(void* data, wl_proxy* proxy) {
  WatchedFrame& frame = frame_of(data);
  if (!frame.gpu_format_seen && frame.original->linux_dmabuf) {
    frame.original->linux_dmabuf(frame.original_data, proxy, drm_format_of_shm(frame.shm_format),
                                 frame.width, frame.height);
  }
  if (frame.original->buffer_done) frame.original->buffer_done(frame.original_data, proxy);
}

const FrameListener kWatchingListener = {on_buffer, on_flags,        on_ready,      on_failed,
                                         on_damage, on_linux_dmabuf, on_buffer_done};

template <typename Function>
Function next_symbol(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) std::abort();
  return reinterpret_cast<Function>(symbol);
}

}  // namespace

extern "C" {

int wl_proxy_add_listener(wl_proxy* proxy, void (**implementation)(void), void* data) {
  using AddListener = int (*)(wl_proxy*, void (**)(void), void*);
  using GetClass = const char* (*)(wl_proxy*);
  static const auto real_add = next_symbol<AddListener>("wl_proxy_add_listener");
  static const auto get_class = next_symbol<GetClass>("wl_proxy_get_class");
  if (std::strcmp(get_class(proxy), "zwlr_screencopy_frame_v1") != 0) {
    return real_add(proxy, implementation, data);
  }
  WatchedFrame* slot = nullptr;
  {
    const std::lock_guard<std::mutex> lock(slots_mutex);
    slot = &slots[next_slot];
    next_slot = (next_slot + 1) % kSlots;
    *slot = WatchedFrame{};
    slot->proxy = proxy;
    slot->original = reinterpret_cast<const FrameListener*>(implementation);
    slot->original_data = data;
  }
  return real_add(proxy,
                  reinterpret_cast<void (**)(void)>(const_cast<FrameListener*>(&kWatchingListener)),
                  slot);
}

}  // extern "C"
