#pragma once
// The one bound on how deeply JSON from outside the program (a server's answer, a policy document)
// may nest: readers that walk a value recursively refuse anything deeper instead of running out of stack.
#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "utils/error.hpp"

namespace tessaline::utils {

//! Arrays and objects inside one another; far beyond any answer a server sends.
inline constexpr std::size_t MAX_JSON_DEPTH = 256;

//! "JSON nested deeper than 256 levels" (invalid input).
Error json_too_deep_error();

//! Fails with `json_too_deep_error` when the arrays and objects of `text` nest deeper than
//! `MAX_JSON_DEPTH`. One pass over the bytes, strings skipped; the text need not be valid JSON.
Status check_json_depth(std::string_view text);

//! The value of `text`, or a discarded value when it is no JSON or nests deeper than `MAX_JSON_DEPTH`.
nlohmann::json parse_outside_json(std::string_view text);

}  // namespace tessaline::utils
