#include "utils/json_text.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessaline::utils {
namespace {

inline bool plain(unsigned char byte) { return byte >= 0x20 && byte != '"' && byte != '\\' && byte < 0x80; }

//! Length of the valid UTF-8 sequence at `at`, or 0.
std::size_t utf8_sequence(const unsigned char* at, const unsigned char* end) {
  const unsigned char lead = at[0];
  auto continuation = [&](std::size_t index) { return at + index < end && (at[index] & 0xC0) == 0x80; };
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && at[1] < 0xA0) return 0;   // overlong
    if (lead == 0xED && at[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && at[1] < 0x90) return 0;
    if (lead == 0xF4 && at[1] >= 0x90) return 0;
    return 4;
  }
  return 0;
}

void append_escape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out.append("\\\"");
      return;
    case '\\':
      out.append("\\\\");
      return;
    case '\b':
      out.append("\\b");
      return;
    case '\f':
      out.append("\\f");
      return;
    case '\n':
      out.append("\\n");
      return;
    case '\r':
      out.append("\\r");
      return;
    case '\t':
      out.append("\\t");
      return;
    default: {
      static constexpr char HEX[] = "0123456789abcdef";
      char escaped[6] = {'\\', 'u', '0', '0', HEX[byte >> 4], HEX[byte & 0xF]};
      out.append(escaped, 6);
      return;
    }
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  append_json_string_content(out, text);
  out.push_back('"');
}

bool json_escapes_nothing(std::string_view text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = at + text.size();
#if defined(__SSE2__)
  // Sixty-four bytes a step, their findings folded into one test: a file's text is read through
  // here at memory speed.
  const __m128i last_control = _mm_set1_epi8(0x1F);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  auto care = [&](const unsigned char* from) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // Unsigned: bytes of 0x80 and over are left to a UTF-8 check.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes);
    return _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
  };
  while (end - at >= 64) {
    const __m128i found =
        _mm_or_si128(_mm_or_si128(care(at), care(at + 16)), _mm_or_si128(care(at + 32), care(at + 48)));
    if (_mm_movemask_epi8(found) != 0) return false;
    at += 64;
  }
#endif
  for (; at < end; ++at)
    if (*at < 0x20 || *at == '"' || *at == '\\') return false;
  return true;
}

std::size_t json_text_cut(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  auto continuation = [&](std::size_t index) { return (static_cast<unsigned char>(text[index]) & 0xC0) == 0x80; };
  // A sequence is at most four bytes: four continuation bytes in a row end any that came before.
  std::size_t cut = at;
  for (int back = 0; back < 3 && cut > 0 && continuation(cut); ++back) --cut;
  return continuation(cut) ? at : cut;
}

void append_json_string_content(std::string& out, std::string_view text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = at + text.size();
  out.reserve(out.size() + text.size());
  while (at < end) {
    const auto* run = at;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a long text is nearly all plain, and this scan is most of its cost.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - at >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      // Signed: bytes of 0x80 and over count as below a space too.
      const __m128i care = _mm_or_si128(_mm_cmplt_epi8(bytes, space),
                                        _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
      const int mask = _mm_movemask_epi8(care);
      if (mask != 0) {
        at += __builtin_ctz(static_cast<unsigned>(mask));
        break;
      }
      at += 16;
    }
#endif
    while (end - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at, 8);
      if (json_word_needs_care(word)) break;
      at += 8;
    }
    while (at < end && plain(*at)) ++at;
    out.append(reinterpret_cast<const char*>(run), at - run);
    if (at == end) break;
    if (*at < 0x80) {
      append_escape(out, *at);
      ++at;
      continue;
    }
    const std::size_t length = utf8_sequence(at, end);
    if (length == 0) {
      out.append("\xEF\xBF\xBD");
      ++at;
    } else {
      out.append(reinterpret_cast<const char*>(at), length);
      at += length;
    }
  }
}

}  // namespace tessaline::utils
