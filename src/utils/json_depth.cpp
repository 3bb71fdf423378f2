/*
 * Measures how deeply arrays and objects nest, either in raw text before parsing or in a value
 * already built. The text scanners count brackets in one pass and skip strings, stopping at the
 * first bracket beyond the limit. The value check keeps its own list of pending nodes, so depth
 * costs heap memory and not call stack. `parse_outside_json` runs the text check first and hands
 * only text that passes to the parser.
 */
#include "utils/json_depth.hpp"

#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tessaline::utils {

// Exactly `limit` levels are allowed: with a limit of 2, "[[]]" passes and the third "[" of "[[["
// returns true, closed or not.
bool text_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  const char* position = text.data();
  const char* end = position + text.size();
  while (position < end) {
    const char c = *position++;
    if (c == '"') {
      // To the closing quote, a backslash escaping the byte after it; an unterminated text ends here.
      // Each search looks only as far as the quote found, so long texts full of escapes stay linear.
      const char* quote = nullptr;
      for (;;) {
        // The quote found earlier is reused while it lies ahead; skipping an escaped quote moves
        // `position` past it and calls for a new search.
        if (quote == nullptr || quote < position) {
          quote = static_cast<const char*>(std::memchr(position, '"', static_cast<std::size_t>(end - position)));
          if (quote == nullptr) return false;
        }
        const auto* backslash =
            static_cast<const char*>(std::memchr(position, '\\', static_cast<std::size_t>(quote - position)));
        if (backslash == nullptr) {
          position = quote + 1;
          break;
        }
        // The backslash lies before `quote`, so this lands at `end` at the furthest.
        position = backslash + 2;
        if (position >= end) return false;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

bool json_deeper_than(const Json& value, std::size_t limit) {
  // Each entry pairs a node with the number of containers around it, so the root starts at 0. The
  // pointers refer into `value`, which stays unchanged during the walk.
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    // Copied, not bound by reference, because `pop_back` destroys the entry.
    auto [current, depth] = pending.back();
    pending.pop_back();
    if (!current->is_structured()) continue;
    // Empty containers count as a level: with a limit of 1, the inner array of "[[]]" gives 1 + 1
    // and is too deep.
    if (depth + 1 > limit) return true;
    for (const auto& child : *current) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

Error json_too_deep_error() {
  return Error::invalid_input(fmt::format("JSON nested deeper than {} levels", MAX_ANSWER_JSON_DEPTH))
      .with_key("json_too_deep", {std::to_string(MAX_ANSWER_JSON_DEPTH)});
}

Status check_json_depth(std::string_view text) {
  std::size_t depth = 0;
  const char* position = text.data();
  const char* end = position + text.size();
  while (position < end) {
    char c = *position++;
    if (c == '"') {
      // To the closing quote: one not preceded by an odd run of backslashes.
      for (;;) {
        auto* quote = static_cast<const char*>(std::memchr(position, '"', static_cast<std::size_t>(end - position)));
        if (quote == nullptr) return {};
        std::size_t backslashes = 0;
        // An even run is made of escaped backslashes, so the quote closes the string; an odd run
        // escapes the quote. The count stops at `position`, so it never reaches back over the
        // opening quote.
        for (const char* before = quote; before > position && before[-1] == '\\'; --before) ++backslashes;
        position = quote + 1;
        if (backslashes % 2 == 0) break;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_ANSWER_JSON_DEPTH) return std::unexpected(json_too_deep_error());
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return {};
}

// Does not throw on malformed text. Both failures give the same discarded value, so callers must
// test `is_discarded()` before use and cannot learn from it which one occurred.
nlohmann::json parse_outside_json(std::string_view text) {
  if (!check_json_depth(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace tessaline::utils
