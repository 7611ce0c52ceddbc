#include "settings/settings_text.h"

#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "core/number_text.h"
#include "platform/utf8_text.h"

namespace qmrk {
namespace {

// Texts, integers, flags and null as the JSON library writes them: texts pure ASCII with every
// other character as a lower-case \u escape (surrogate pairs beyond U+FFFF), and refused when
// they are not UTF-8.
void append_scalar(std::string& out, const SettingsMap& value) {
  try {
    out += value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::type_error& error) {
    throw std::invalid_argument(std::string("text is not valid UTF-8: ") + error.what());
  }
}

void append_indent(std::string& out, int level) {
  out.append(static_cast<std::size_t>(level) * 4, ' ');
}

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
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::string written_form(const SettingsMap& value) {
  std::string out;
  append_value(out, value, 0);
  return out;
}

SettingsMap parse_settings_text(std::string_view bytes) {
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
  try {
    return SettingsMap::parse(bytes);
  } catch (const nlohmann::json::exception& error) {
    throw InvalidJsonText(error.what());
  }
}

std::vector<std::string> repeated_top_level_keys(std::string_view bytes) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> repeated;
  // Only the keys are looked at; every value is discarded as soon as it is read.
  const auto look = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1) {
      std::string key = parsed.get<std::string>();
      if (!seen.insert(key).second) repeated.push_back(std::move(key));
    }
    return depth == 0 || event == nlohmann::json::parse_event_t::key;
  };
  try {
    // Only the keys seen on the way count, not what is left of the value.
    const nlohmann::json rest = nlohmann::json::parse(bytes, look, false);
  } catch (const nlohmann::json::exception&) {
  }
  return repeated;
}

SettingsMap parse_settings_object(std::string_view bytes) {
  SettingsMap value = parse_settings_text(bytes);
  if (!value.is_object()) {
    throw std::runtime_error("the settings file holds " + describe_json_type(value) +
                             " at its top level, not an object");
  }
  return value;
}

}  // namespace qmrk
