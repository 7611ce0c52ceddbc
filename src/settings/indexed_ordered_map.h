#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace qmrk {

// The member container of the settings' JSON objects. Like nlohmann::ordered_map it keeps the
// members in insertion order: a replaced value stays in its place, a new key goes to the end,
// and an erased member closes its gap. Unlike it, finding a key does not search the members
// one by one once an object has more than a few: an index from each key's hash to its place
// makes every look-up and insertion take constant time on average, so reading a file of n members
// costs n steps, not n x n.
//
// A file may give one name to several members of an object. append() keeps each of them, in its
// place: the index finds the last member of a name (the one used), and the earlier ones are
// only written back. Every other operation treats the last of them as the member of that name.
//
// The template parameters are those nlohmann::basic_json hands to its object type; keys are
// always std::string there.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedOrderedMap {
  static_assert(std::is_same_v<Key, std::string>, "JSON object keys are std::string");

 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<const Key, T>;
  using allocator_type = Allocator;
  using Container = std::vector<value_type, Allocator>;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using reference = value_type&;
  using const_reference = const value_type&;
  // Transparent: keys are looked up as any text, without building a std::string first.
  using key_compare = std::equal_to<>;

  IndexedOrderedMap() = default;
  explicit IndexedOrderedMap(const Allocator& alloc) : members_(alloc) {}
  template <class InputIt>
  IndexedOrderedMap(InputIt first, InputIt last, const Allocator& alloc = Allocator())
      : members_(alloc) {
    insert(first, last);
  }
  IndexedOrderedMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
      : members_(alloc) {
    insert(init.begin(), init.end());
  }

  iterator begin() noexcept { return members_.begin(); }
  iterator end() noexcept { return members_.end(); }
  const_iterator begin() const noexcept { return members_.begin(); }
  const_iterator end() const noexcept { return members_.end(); }
  const_iterator cbegin() const noexcept { return members_.cbegin(); }
  const_iterator cend() const noexcept { return members_.cend(); }
  size_type size() const noexcept { return members_.size(); }
  bool empty() const noexcept { return members_.empty(); }
  size_type max_size() const noexcept { return members_.max_size(); }

  void clear() noexcept {
    members_.clear();
    hashes_.clear();
    slots_.clear();
  }

  iterator find(std::string_view key) { return position_iterator(position_of(key)); }
  const_iterator find(std::string_view key) const {
    const std::size_t position = position_of(key);
    return position == kNone ? end() : begin() + static_cast<difference_type>(position);
  }
  size_type count(std::string_view key) const { return position_of(key) == kNone ? 0 : 1; }
  bool contains(std::string_view key) const { return position_of(key) != kNone; }

  T& at(std::string_view key) {
    const std::size_t position = position_of(key);
    if (position == kNone) throw std::out_of_range("key not found");
    return members_[position].second;
  }
  const T& at(std::string_view key) const {
    const std::size_t position = position_of(key);
    if (position == kNone) throw std::out_of_range("key not found");
    return members_[position].second;
  }

  T& operator[](std::string_view key) { return emplace(key, T{}).first->second; }
  const T& operator[](std::string_view key) const { return at(key); }

  // Appends the member unless the key is there; then the member already there is returned.
  std::pair<iterator, bool> emplace(std::string_view key, T&& value) {
    const std::size_t hash = hash_of(key);
    if (const std::size_t position = position_of(key, hash); position != kNone) {
      return {position_iterator(position), false};
    }
    members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::move(value)));
    note_appended(hash);
    return {std::prev(end()), true};
  }

  // Appends the member even when the key is there: the new member is then the one found, and
  // the one that was found stays in its place.
  iterator append(std::string_view key, T&& value) {
    members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::move(value)));
    note_appended(hash_of(key));
    return std::prev(end());
  }

  std::pair<iterator, bool> insert(value_type&& member) {
    return emplace(member.first, std::move(member.second));
  }
  std::pair<iterator, bool> insert(const value_type& member) {
    return emplace(member.first, T(member.second));
  }
  template <class InputIt>
  void insert(InputIt first, InputIt last) {
    for (; first != last; ++first) insert(*first);
  }

  size_type erase(std::string_view key) {
    const std::size_t position = position_of(key);
    if (position == kNone) return 0;
    remove(position, 1);
    return 1;
  }
  iterator erase(iterator where) { return erase(where, std::next(where)); }
  iterator erase(iterator first, iterator last) {
    const auto position = static_cast<std::size_t>(first - begin());
    remove(position, static_cast<std::size_t>(last - first));
    return begin() + static_cast<difference_type>(position);
  }

  friend bool operator==(const IndexedOrderedMap& a, const IndexedOrderedMap& b) {
    return a.members_ == b.members_;
  }
  friend bool operator<(const IndexedOrderedMap& a, const IndexedOrderedMap& b) {
    return a.members_ < b.members_;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Below this many members a plain search is quicker than hashing, and costs no memory.
  static constexpr std::size_t kIndexedFrom = 16;

  static std::size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

  bool indexed() const { return members_.size() >= kIndexedFrom; }

  std::size_t position_of(std::string_view key) const {
    return position_of(key, indexed() ? hash_of(key) : 0);
  }
  // The last member of that key.
  std::size_t position_of(std::string_view key, std::size_t hash) const {
    if (!indexed()) {
      for (std::size_t i = members_.size(); i-- > 0;) {
        if (members_[i].first == key) return i;
      }
      return kNone;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
      const std::size_t position = slots_[slot] - 1;
      if (hashes_[position] == hash && members_[position].first == key) return position;
    }
    return kNone;
  }

  iterator position_iterator(std::size_t position) {
    return position == kNone ? end() : begin() + static_cast<difference_type>(position);
  }

  void note_appended(std::size_t hash) {
    if (members_.size() == kIndexedFrom) {
      rebuild_index();
    } else if (indexed()) {
      hashes_.push_back(hash);
      // At most half full, so that a search meets an empty slot soon.
      if (members_.size() * 2 > slots_.size()) {
        rebuild_slots(slots_.size() * 2);
      } else {
        place(hash, members_.size() - 1);
      }
    }
  }

  void rebuild_index() {
    hashes_.clear();
    slots_.clear();
    if (!indexed()) return;
    hashes_.reserve(members_.size());
    for (const value_type& member : members_) hashes_.push_back(hash_of(member.first));
    std::size_t slot_count = 2 * kIndexedFrom;
    while (slot_count < members_.size() * 2) slot_count *= 2;
    rebuild_slots(slot_count);
  }

  void rebuild_slots(std::size_t slot_count) {
    slots_.assign(slot_count, 0);
    for (std::size_t i = 0; i < members_.size(); ++i) place(hashes_[i], i);
  }

  // One slot per key: a later member of a key takes over the slot of the earlier one, so that
  // a key given many times costs no longer searches.
  void place(std::size_t hash, std::size_t position) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
      const std::size_t held = slots_[slot] - 1;
      if (hashes_[held] == hash && members_[held].first == members_[position].first) break;
    }
    slots_[slot] = position + 1;
  }

  // Closes the gap of `count` members from `position` on. The keys are const, so the members
  // behind the gap are rebuilt in their new places rather than assigned.
  void remove(std::size_t position, std::size_t count) {
    if (count == 0) return;
    for (std::size_t i = position; i + count < members_.size(); ++i) {
      members_[i].~value_type();
      new (&members_[i]) value_type(std::move(members_[i + count]));
    }
    for (std::size_t i = 0; i < count; ++i) members_.pop_back();
    rebuild_index();
  }

  Container members_;
  // Once indexed: each member's key hash, and an open-addressed table of positions + 1
  // (0: empty) of the last member of each key, whose size is a power of two at least twice the
  // number of members.
  std::vector<std::size_t> hashes_;
  std::vector<std::size_t> slots_;
};

}  // namespace qmrk
