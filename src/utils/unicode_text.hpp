#pragma once
// Unicode-aware text helpers for statements and search texts: White_Space trimming, full case
// mapping (ß becomes SS, so lengths may change) and counting characters rather than bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace tessaline::utils {

//! The text without leading and trailing characters of the Unicode White_Space property.
std::string_view trim_white_space(std::string_view text);
//! Full Unicode upper-case mapping; characters without case stay as they are.
std::string to_upper_text(std::string_view text);
//! Full Unicode lower-case mapping.
std::string to_lower_text(std::string_view text);
//! Number of Unicode scalar values of valid UTF-8 text.
std::size_t count_characters(std::string_view text);

}  // namespace tessaline::utils
