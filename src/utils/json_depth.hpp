#pragma once
// A bound on the nesting of JSON from outside the program (the page's arguments, state files,
// imports): deeper values would make the recursive copies and writers run out of stack, and an
// indented file of them grows with the square of the depth.
#include <cstddef>
#include <string_view>

#include "utils/json_fwd.hpp"

namespace tessaline::utils {

//! The deepest nesting of arrays and objects accepted from outside.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

//! Whether the JSON text opens more than `limit` arrays and objects inside one another, read
//! without parsing (brackets inside strings do not count). Malformed text is left to the parser.
bool text_deeper_than(std::string_view text, std::size_t limit = MAX_JSON_DEPTH);

//! Whether a value nests arrays and objects deeper than `limit` (checked without recursion).
bool json_deeper_than(const Json& value, std::size_t limit = MAX_JSON_DEPTH);

}  // namespace tessaline::utils
