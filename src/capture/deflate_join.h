#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmrk::capture {

// Makes a complete raw deflate stream (RFC 1951), the first `size` bytes of `buffer`, the
// first part of a longer one: the final
// mark of its last block is cleared and an empty stored block is appended, which ends it on a
// byte boundary, so that the next part's stream can follow it directly. Streams compressed
// apart (on several threads, for one) then join into one valid stream by concatenation.
//
// The blocks are walked to find the last one and the bit where it ends; nothing is decoded
// into output, so this costs a small part of what compressing cost. Returns the new size of
// the stream; the buffer grows when it has no room for the few bytes more. Throws
// std::runtime_error when the stream is malformed or incomplete.
std::size_t unfinish_deflate_stream(std::vector<std::uint8_t>& buffer, std::size_t size);

}  // namespace qmrk::capture
