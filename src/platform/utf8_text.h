#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qmrk {

// The program's one UTF-8 reader and writer, plain C++ so that every layer may use it, the
// platform layer included: the settings file's texts and the hotkey's key names.

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing beyond U+10FFFF.
// Reads the code point that begins at pos and moves pos past it; none (pos unchanged) when
// the bytes there are not a valid sequence.
std::optional<char32_t> read_code_point(std::string_view text, std::size_t& pos);

// The offset of the first byte that is not part of a valid sequence, or none.
std::optional<std::size_t> find_invalid_utf8(std::string_view text);

// Appends the UTF-8 form of a code point up to U+10FFFF that is not a surrogate.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace qmrk
