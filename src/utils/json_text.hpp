#pragma once
// JSON string escaping a run at a time rather than byte by byte, for writers of large answers;
// invalid UTF-8 is replaced with U+FFFD.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaline::utils {

inline constexpr std::uint64_t JSON_WORD_ONES = 0x0101010101010101ULL;

//! Whether any of the eight bytes of `word` is a control character, '"', '\\' or not ASCII: the
//! bytes a JSON string cannot take as they stand.
inline bool json_word_needs_care(std::uint64_t word) {
  constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
  const std::uint64_t below_space = (word - JSON_WORD_ONES * 0x20) & ~word;
  const std::uint64_t quote = word ^ (JSON_WORD_ONES * '"');
  const std::uint64_t backslash = word ^ (JSON_WORD_ONES * '\\');
  const std::uint64_t is_quote = (quote - JSON_WORD_ONES) & ~quote;
  const std::uint64_t is_backslash = (backslash - JSON_WORD_ONES) & ~backslash;
  return ((below_space | is_quote | is_backslash | word) & HIGHS) != 0;
}

//! `text` as a JSON string, quotes included, appended to `out`.
void append_json_string(std::string& out, std::string_view text);

//! The same without the quotes, for a long text escaped a piece at a time: pieces cut where
//! json_text_cut says escape to the pieces of the escaped whole.
void append_json_string_content(std::string& out, std::string_view text);

//! Whether `text` holds no control character, '"' or '\\': valid UTF-8 text of which this holds
//! goes into a JSON string unchanged (append_json_string_content appends `text` itself).
bool json_escapes_nothing(std::string_view text);

//! The place at or just before `at` where `text` may be cut into pieces that escape alike: no
//! UTF-8 sequence runs across it.
std::size_t json_text_cut(std::string_view text, std::size_t at);

}  // namespace tessaline::utils
