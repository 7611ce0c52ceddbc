#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qmrk {

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing beyond U+10FFFF.
// Reads the code point that begins at pos and moves pos past it; none (pos unchanged) when
// the bytes there are not a valid sequence.
std::optional<char32_t> read_code_point(std::string_view text, std::size_t& pos);

// The offset of the first byte that is not part of a valid sequence, or none.
std::optional<std::size_t> find_invalid_utf8(std::string_view text);

}  // namespace qmrk
