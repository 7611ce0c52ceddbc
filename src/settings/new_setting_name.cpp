/*
 * Decides whether a typed name can become a new setting. The look-up uses the cleaned name, so two
 * spellings that clean to the same text collide.
 */
#include "settings/new_setting_name.h"

#include <QChar>

#include "platform/utf8_text.h"

namespace qmrk {
namespace {

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t pos = 0;
  bool seen_text = false;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = read_code_point(text, pos);
    // A failed read leaves pos in place; without this step the loop would never end.
    if (!c) ++pos;
    if (c && QChar::isSpace(*c)) continue;
    if (!seen_text) begin = start;
    seen_text = true;
    // Inner blanks stay: " a b " gives begin 1, end 4.
    end = pos;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

NewNameCheck check_new_setting_name(std::string_view typed, const SettingsMap& settings) {
  const std::string_view trimmed = trim_white_space(typed);
  if (trimmed.empty()) return {};
  std::string clean = clean_setting_name(trimmed);
  if (clean.empty()) return {std::nullopt, std::string(kNameWithoutValidCharacters)};
  if (settings.contains(clean)) return {std::nullopt, std::string(kNameAlreadyExists)};
  return {std::move(clean), std::nullopt};
}

}  // namespace qmrk
