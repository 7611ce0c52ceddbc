#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/screen_grab.h"

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct pw_registry;
struct spa_source;
struct spa_buffer;

// The pictures of one screen-cast stream, received from PipeWire on a thread of its own: the
// latest picture, what changed in it since it was last asked, and the end of the stream.
namespace qmrk::platform {

// Where red, green and blue lie in a 4-byte pixel of the stream.
struct ChannelOffsets {
  int red = 2;
  int green = 1;
  int blue = 0;
};

// The latest picture of the stream, 4 bytes a pixel, rows packed.
struct StreamPicture {
  int width = 0;
  int height = 0;
  ChannelOffsets channels;
  std::vector<std::uint8_t> pixels;
  bool ready = false;
};

class PipeWireStream {
 public:
  // Connects to `node` through `pipewire_fd`, which it takes over (also when it throws). The
  // stream's thread also watches `watched_fd` and calls on_watched_readable whenever it can
  // be read (the session bus, for the end of the portal's session). Throws
  // std::runtime_error when PipeWire cannot be reached.
  PipeWireStream(int pipewire_fd, std::uint32_t node, int watched_fd,
                 std::function<void()> on_watched_readable);
  PipeWireStream(const PipeWireStream&) = delete;
  PipeWireStream& operator=(const PipeWireStream&) = delete;
  ~PipeWireStream();

  // Guards the picture and the state below; held while a grab copies out of the picture.
  std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(mutex_); }
  // Waits, holding `lock`, at most `slice` for a new picture or the end of the stream.
  void wait(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds slice) const;
  const StreamPicture& picture() const { return picture_; }
  // The size of the stream's pictures, known once the format is agreed, before any picture
  // has come; 0 x 0 until then.
  int format_width() const { return format_width_; }
  int format_height() const { return format_height_; }
  bool lost() const { return lost_; }
  const std::string& lost_reason() const { return lost_reason_; }

  // Ends the stream's use, from any thread: every later grab fails with `reason`.
  void mark_lost(const std::string& reason);

  // The rectangles of the pictures (stream pixels) that changed since the last call;
  // unknown until the first picture and after one of a new size.
  ScreenDamage take_damage();

  // Asks PipeWire for a round trip and waits until it is back: whatever the desktop sent
  // before (a picture, the end of its stream) has then been received. False when no answer
  // comes in `timeout`. while_waiting runs every few milliseconds meanwhile.
  bool sync(std::chrono::milliseconds timeout, const std::function<void()>& while_waiting);

 private:
  void start(int pipewire_fd, std::uint32_t node, int watched_fd);
  void stop();
  void take_picture(const spa_buffer& buffer);
  void keep_changes(const std::uint8_t* source, std::size_t stride);

  // PipeWire's callbacks, which reach into the members.
  struct Callbacks;
  friend struct Callbacks;

  std::uint32_t node_ = 0;
  std::function<void()> on_watched_readable_;
  pw_thread_loop* loop_ = nullptr;
  bool loop_running_ = false;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_registry* registry_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_source* watched_source_ = nullptr;
  // PipeWire's listener records, opaque here.
  struct Hooks;
  Hooks* hooks_ = nullptr;
  bool streamed_ = false;  // the stream's thread only

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  ChannelOffsets format_channels_;
  int format_width_ = 0;
  int format_height_ = 0;
  StreamPicture picture_;
  ScreenDamage damage_;  // unknown until the first picture
  bool lost_ = false;
  std::string lost_reason_;
  int synced_seq_ = -1;
};

}  // namespace qmrk::platform
