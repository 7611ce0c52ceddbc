#include "platform/compositor_windows_wayland.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace qmrk::platform {

namespace {

using nlohmann::json;

int integer_member(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number_integer()) return 0;
  return found->get<int>();
}

const json& object_member(const json& object, const char* name) {
  static const json none = json::object();
  const auto found = object.find(name);
  return found != object.end() && found->is_object() ? *found : none;
}

// sway's "rect" leaves the title bar out and takes the border in; "deco_rect" is the title
// bar, drawn right above it.
ScreenRect frame_of(const json& node) {
  const json& rect = object_member(node, "rect");
  const int x = integer_member(rect, "x");
  const int y = integer_member(rect, "y");
  const int title_height = integer_member(object_member(node, "deco_rect"), "height");
  return {x, y - title_height, x + integer_member(rect, "width"),
          y + integer_member(rect, "height")};
}

void collect(const json& node, long pid, int depth, std::vector<PlacedWindow>& windows) {
  // A compositor's tree is a few levels deep: outputs, workspaces, a few nested splits.
  if (!node.is_object() || depth > 64) return;
  const auto node_pid = node.find("pid");
  const auto visible = node.find("visible");
  if (node_pid != node.end() && node_pid->is_number_integer() && node_pid->get<long>() == pid &&
      visible != node.end() && visible->is_boolean() && visible->get<bool>()) {
    PlacedWindow window;
    const auto name = node.find("name");
    if (name != node.end() && name->is_string()) window.title = name->get<std::string>();
    window.frame = frame_of(node);
    // "window_rect" is the surface's place within "rect".
    const json& rect = object_member(node, "rect");
    const json& surface = object_member(node, "window_rect");
    window.content_x = integer_member(rect, "x") + integer_member(surface, "x");
    window.content_y = integer_member(rect, "y") + integer_member(surface, "y");
    if (window.frame.width() > 0 && window.frame.height() > 0) windows.push_back(window);
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    const auto found = node.find(children);
    if (found == node.end() || !found->is_array()) continue;
    for (const json& child : *found) collect(child, pid, depth + 1, windows);
  }
}

}  // namespace

std::vector<PlacedWindow> visible_windows_in_sway_tree(std::string_view tree_json, long pid) {
  const json tree = json::parse(tree_json.begin(), tree_json.end(), nullptr, false);
  if (tree.is_discarded() || !tree.is_object()) {
    throw std::runtime_error("the compositor's window tree is not a JSON object");
  }
  std::vector<PlacedWindow> windows;
  collect(tree, pid, 0, windows);
  return windows;
}

namespace {

// sway's IPC: a message is "i3-ipc", the payload's length and the message's type (both 32
// bits in the machine's own order), then the payload.
constexpr std::array<char, 6> kMagic{'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeaderSize = kMagic.size() + 8;
constexpr std::uint32_t kGetTree = 4;
// A tree of a few hundred windows stays far below this; more is not a tree.
constexpr std::uint32_t kMaxAnswer = 64U << 20U;
// The pass waits for the answer on the UI thread: a compositor that does not answer within
// this is taken as gone.
constexpr int kAnswerSeconds = 1;

class SwayWindows final : public CompositorWindows {
 public:
  explicit SwayWindows(std::string socket_path) : socket_path_(std::move(socket_path)) {}
  ~SwayWindows() override { disconnect(); }
  SwayWindows(const SwayWindows&) = delete;
  SwayWindows& operator=(const SwayWindows&) = delete;

  std::vector<PlacedWindow> shown_windows() override {
    try {
      if (socket_ < 0) connect_socket();
      return visible_windows_in_sway_tree(ask(kGetTree), static_cast<long>(::getpid()));
    } catch (...) {
      disconnect();
      throw;
    }
  }

 private:
  void connect_socket() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path_.size() >= sizeof(address.sun_path)) {
      throw std::runtime_error("the compositor's socket path is too long");
    }
    std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("no socket: ") + std::strerror(errno));
    timeval patience{kAnswerSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof(patience));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      const int error = errno;
      ::close(fd);
      throw std::runtime_error("the compositor cannot be reached at " + socket_path_ + ": " +
                               std::strerror(error));
    }
    socket_ = fd;
  }

  void disconnect() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }

  std::string ask(std::uint32_t type) {
    std::array<char, kHeaderSize> header{};
    std::memcpy(header.data(), kMagic.data(), kMagic.size());
    const std::uint32_t no_payload = 0;
    std::memcpy(header.data() + kMagic.size(), &no_payload, 4);
    std::memcpy(header.data() + kMagic.size() + 4, &type, 4);
    write_all(header.data(), header.size());
    read_all(header.data(), header.size());
    std::uint32_t length = 0;
    std::uint32_t answered = 0;
    std::memcpy(&length, header.data() + kMagic.size(), 4);
    std::memcpy(&answered, header.data() + kMagic.size() + 4, 4);
    if (std::memcmp(header.data(), kMagic.data(), kMagic.size()) != 0 || answered != type ||
        length > kMaxAnswer) {
      throw std::runtime_error("the compositor answered with something else than its tree");
    }
    std::string payload(length, '\0');
    read_all(payload.data(), payload.size());
    return payload;
  }

  void write_all(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t written = ::send(socket_, data, size, MSG_NOSIGNAL);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) throw std::runtime_error("the compositor's socket refused the question");
      data += written;
      size -= static_cast<std::size_t>(written);
    }
  }

  void read_all(char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t got = ::recv(socket_, data, size, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw std::runtime_error("the compositor did not answer");
      data += got;
      size -= static_cast<std::size_t>(got);
    }
  }

  std::string socket_path_;
  int socket_ = -1;
};

}  // namespace

std::unique_ptr<CompositorWindows> compositor_windows() {
  const char* sway = std::getenv("SWAYSOCK");
  if (sway == nullptr || *sway == '\0') return nullptr;
  return std::make_unique<SwayWindows>(sway);
}

}  // namespace qmrk::platform
