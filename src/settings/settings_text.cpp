#include "settings/settings_text.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/number_text.h"
#include "platform/utf8_text.h"

namespace qmrk {
namespace {

// Texts, integers, flags and null as the JSON library writes them: texts pure ASCII with every
// other character as a lower-case \u escape (surrogate pairs beyond U+FFFF), and refused when
// they are not UTF-8.
void append_scalar(std::string& out, const SettingsMap& value) {
  // The strict handler makes the library throw its own type_error on bad UTF-8; it is rethrown as
  // std::invalid_argument, the type append_value uses for its own refusals.
  try {
    out += value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::type_error& error) {
    throw std::invalid_argument(std::string("text is not valid UTF-8: ") + error.what());
  }
}

void append_indent(std::string& out, int level) {
  out.append(static_cast<std::size_t>(level) * 4, ' ');
}

// The caller has already placed the cursor, so level indents just the members and the closing
// bracket. {"a":[1]} from level 0 puts "a" after 4 blanks, 1 after 8, and the closing ] after 4.
void append_value(std::string& out, const SettingsMap& value, int level) {
  using Type = SettingsMap::value_t;
  switch (value.type()) {
    case Type::object:
    case Type::array: {
      const bool object = value.is_object();
      if (value.empty()) {
        out += object ? "{}" : "[]";
        return;
      }
      out += object ? "{\n" : "[\n";
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        append_indent(out, level + 1);
        if (object) {
          // Keys pass through the scalar writer to get the same escaping and UTF-8 check as text
          // values.
          append_scalar(out, SettingsMap(it.key()));
          out += ": ";
        }
        append_value(out, *it, level + 1);
      }
      out += '\n';
      append_indent(out, level);
      out += object ? '}' : ']';
      return;
    }
    case Type::string:
    case Type::boolean:
    case Type::null:
    case Type::number_integer:
    case Type::number_unsigned:
      append_scalar(out, value);
      return;
    // The library's own form of a float differs (1.2345678901234568e+20, 0.0001).
    case Type::number_float: {
      const double number = value.get<double>();
      if (!std::isfinite(number)) {
        throw std::invalid_argument("a number that is not finite cannot be written");
      }
      out += format_double_shortest(number);
      return;
    }
    case Type::binary:
    case Type::discarded:
      break;
  }
  throw std::invalid_argument(std::string("a value of type ") + value.type_name() +
                              " cannot be written");
}

// The deepest nesting of brackets outside strings; stops counting once past the limit.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string: the bracket in "a\"["
        // is not counted.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > kMaxJsonDepth) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A surplus closing bracket is left for the parser to reject; counting it would wrap the
      // unsigned depth.
      --depth;
    }
  }
  return deepest;
}

// Builds the document as the parser reads it, in one pass. A member whose name its object already
// has is appended all the same: nothing of the text is lost, and the later member is the one
// used, as the parser's own document would have it.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(ParsedSettings& parsed) : parsed_(parsed) {}

  bool null() { return place(nullptr) != nullptr; }
  bool boolean(bool value) { return place(value) != nullptr; }
  bool number_integer(SettingsMap::number_integer_t value) { return place(value) != nullptr; }
  bool number_unsigned(SettingsMap::number_unsigned_t value) { return place(value) != nullptr; }
  bool number_float(SettingsMap::number_float_t value, const std::string& /*as written*/) {
    return place(value) != nullptr;
  }
  bool string(std::string& value) { return place(std::move(value)) != nullptr; }
  bool binary(SettingsMap::binary_t& value) { return place(std::move(value)) != nullptr; }

  bool start_object(std::size_t /*unknown*/) { return open(SettingsMap::object()); }
  bool start_array(std::size_t /*unknown*/) { return open(SettingsMap::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    Frame& object = frames_.back();
    auto& members = object.value->get_ref<SettingsMap::object_t&>();
    if (members.contains(name)) note_repeated(object, name);
    const auto member = members.append(name, SettingsMap());
    member_ = &member->second;
    member_name_ = &member->first;
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::json::exception& error) {
    throw InvalidJsonText(error.what());
  }

 private:
  struct Frame {
    SettingsMap* value;
    // Its name in the object that holds it (none: it is an element of a list, or the top).
    const std::string* name;
    std::size_t index;  // its place in the list that holds it
    // The names found more than once in this object, each with its place in
    // parsed_.repeated (kNotDescribed past the described ones).
    std::unordered_map<std::string, std::size_t> repeated = {};
  };
  static constexpr std::size_t kNotDescribed = static_cast<std::size_t>(-1);

  // Puts a value where the text has it: the top, the member just named, or a list's end.
  SettingsMap* place(SettingsMap&& value) {
    if (frames_.empty()) {
      parsed_.value = std::move(value);
      return &parsed_.value;
    }
    SettingsMap& holder = *frames_.back().value;
    if (holder.is_array()) {
      auto& items = holder.get_ref<SettingsMap::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  bool open(SettingsMap&& container) {
    const bool in_list = !frames_.empty() && frames_.back().value->is_array();
    const std::size_t index = in_list ? frames_.back().value->size() : 0;
    const std::string* name = frames_.empty() || in_list ? nullptr : member_name_;
    SettingsMap* value = place(std::move(container));
    frames_.push_back({value, name, index});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  void note_repeated(Frame& object, const std::string& name) {
    const auto [seen, first_repeat] = object.repeated.try_emplace(name, kNotDescribed);
    if (!first_repeat) {
      if (seen->second != kNotDescribed) ++parsed_.repeated[seen->second].members;
      return;
    }
    ++parsed_.repeated_count;
    if (parsed_.repeated.size() >= kMaxDescribedRepeats) return;
    seen->second = parsed_.repeated.size();
    std::vector<std::string> where;
    for (std::size_t i = 1; i < frames_.size(); ++i) {
      const Frame& frame = frames_[i];
      where.push_back(frame.name ? *frame.name : "item " + std::to_string(frame.index + 1));
    }
    parsed_.repeated.push_back({std::move(where), name});
  }

  ParsedSettings& parsed_;
  std::vector<Frame> frames_;
  SettingsMap* member_ = nullptr;
  const std::string* member_name_ = nullptr;
};

}  // namespace

std::string written_form(const SettingsMap& value) {
  std::string out;
  append_value(out, value, 0);
  return out;
}

ParsedSettings parse_settings_document(std::string_view bytes) {
  if (const std::optional<std::size_t> bad = find_invalid_utf8(bytes)) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02x",
                  static_cast<unsigned>(static_cast<unsigned char>(bytes[*bad])));
    throw std::runtime_error("the settings file is not UTF-8 text: byte " + std::string(byte) +
                             " at offset " + std::to_string(*bad) + " begins no valid sequence");
  }
  // The parser would skip a byte-order mark silently; JSON text has none.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    throw InvalidJsonText("unexpected UTF-8 byte-order mark at the start of the text");
  }
  if (nesting_depth(bytes) > kMaxJsonDepth) {
    throw InvalidJsonText("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  ParsedSettings parsed;
  DocumentBuilder builder(parsed);
  if (!SettingsMap::sax_parse(bytes, &builder)) throw InvalidJsonText("the text ends too soon");
  return parsed;
}

SettingsMap parse_settings_text(std::string_view bytes) {
  return std::move(parse_settings_document(bytes).value);
}

ParsedSettings parse_settings_file_text(std::string_view bytes) {
  ParsedSettings parsed = parse_settings_document(bytes);
  if (!parsed.value.is_object()) {
    throw std::runtime_error("the settings file holds " + describe_json_type(parsed.value) +
                             " at its top level, not an object");
  }
  return parsed;
}

SettingsMap parse_settings_object(std::string_view bytes) {
  return std::move(parse_settings_file_text(bytes).value);
}

}  // namespace qmrk
