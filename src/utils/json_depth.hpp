#pragma once
// Bounds on the nesting of JSON from outside the program: the page's arguments, state files and
// imports (deeper values would make the recursive copies and writers run out of stack, and an
// indented file of them grows with the square of the depth), and servers' answers and policy
// documents (readers that walk a value recursively refuse anything deeper).
#include <cstddef>
#include <string_view>

#include "utils/error.hpp"
#include "utils/json_fwd.hpp"

namespace tessaline::utils {

//! The deepest nesting of arrays and objects accepted from the page and from files.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;
//! The same for servers' answers; far beyond any answer a server sends.
inline constexpr std::size_t MAX_ANSWER_JSON_DEPTH = 256;

//! Whether the JSON text opens more than `limit` arrays and objects inside one another, read
//! without parsing (brackets inside strings do not count). Malformed text is left to the parser.
bool text_deeper_than(std::string_view text, std::size_t limit = MAX_JSON_DEPTH);

//! Whether a value nests arrays and objects deeper than `limit` (checked without recursion).
bool json_deeper_than(const Json& value, std::size_t limit = MAX_JSON_DEPTH);

//! "JSON nested deeper than 256 levels" (invalid input).
Error json_too_deep_error();

//! Fails with `json_too_deep_error` when the arrays and objects of an answer's `text` nest deeper
//! than `MAX_ANSWER_JSON_DEPTH`. One pass over the bytes, strings skipped; the text need not be valid JSON.
Status check_json_depth(std::string_view text);

//! The value of `text`, or a discarded value when it is no JSON or nests deeper than `MAX_ANSWER_JSON_DEPTH`.
Json parse_outside_json(std::string_view text);

}  // namespace tessaline::utils
