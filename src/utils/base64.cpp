/*
 * Converts bytes to Base64 text and back, three bytes to four digits at a time, through a 24-bit
 * group held in an integer. The decoding table is built from the encoding alphabet at compile
 * time, so the two directions cannot drift apart. The decoder counts the padding first and then
 * reads digits only up to it; the first fault ends the call with an error, and no partial output
 * is returned.
 */
#include "utils/base64.hpp"
#include "utils/error.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace tessaline::utils {

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Indexed by byte value; -1 marks a byte that is no digit. '=' is -1 as well, so one that stands
// before the counted padding ends up in the decoder's error branch.
constexpr std::array<std::int8_t, 256> DECODE_TABLE = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t index = 0; index < ALPHABET.size(); ++index)
    table[static_cast<unsigned char>(ALPHABET[index])] = static_cast<std::int8_t>(index);
  return table;
}();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string text;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t index = 0;
  // Goes through unsigned char because a plain char may be signed: 0xFF would widen to 0xFFFFFFFF
  // and overwrite the other bytes of the group.
  auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
  for (; index + 3 <= bytes.size(); index += 3) {
    // "Man" is 0x4D616E, which splits into the digits 19, 22, 5 and 46: "TWFu".
    std::uint32_t group = byte(index) << 16 | byte(index + 1) << 8 | byte(index + 2);
    text += ALPHABET[group >> 18];
    text += ALPHABET[(group >> 12) & 0x3F];
    text += ALPHABET[(group >> 6) & 0x3F];
    text += ALPHABET[group & 0x3F];
  }
  std::size_t rest = bytes.size() - index;
  // Eight bits fill one digit and two bits of the next, the rest being zero: "M" gives "TQ==".
  if (rest == 1) {
    std::uint32_t group = byte(index) << 16;
    text += ALPHABET[group >> 18];
    text += ALPHABET[(group >> 12) & 0x3F];
    text += "==";
  } else if (rest == 2) {
    std::uint32_t group = byte(index) << 16 | byte(index + 1) << 8;
    text += ALPHABET[group >> 18];
    text += ALPHABET[(group >> 12) & 0x3F];
    text += ALPHABET[(group >> 6) & 0x3F];
    text += '=';
  }
  return text;
}

Result<std::string> base64_decode(std::string_view text) {
  // Unpadded text is refused here. Empty text passes and decodes to no bytes.
  if (text.size() % 4 != 0)
    return std::unexpected(Error::invalid_input(fmt::format("invalid length {}", text.size()))
                               .with_key("base64_length", {std::to_string(text.size())}));
  std::size_t padding = 0;
  // Counts two '=' at most, so only the last group can be short. In "A===" the '=' at offset 1 is
  // left among the data and is reported as invalid padding.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::size_t data_end = text.size() - padding;
  for (std::size_t group_start = 0; group_start < text.size(); group_start += 4) {
    std::uint32_t group = 0;
    int digits = 0;
    for (std::size_t offset = 0; offset < 4; ++offset) {
      std::size_t at = group_start + offset;
      if (at >= data_end) break;
      std::int8_t value = DECODE_TABLE[static_cast<unsigned char>(text[at])];
      if (value < 0) {
        if (text[at] == '=')
          return std::unexpected(Error::invalid_input(fmt::format("invalid padding at offset {}", at))
                                     .with_key("base64_padding", {std::to_string(at)}));
        auto byte = fmt::format("{:#04x}", static_cast<unsigned char>(text[at]));
        return std::unexpected(Error::invalid_input(fmt::format("invalid byte {} at offset {}", byte, at))
                                   .with_key("base64_byte", {byte, std::to_string(at)}));
      }
      group = group << 6 | static_cast<std::uint32_t>(value);
      ++digits;
    }
    if (digits == 4) {
      bytes += static_cast<char>(group >> 16);
      bytes += static_cast<char>((group >> 8) & 0xFF);
      bytes += static_cast<char>(group & 0xFF);
    } else if (digits == 3) {
      // Two bytes in 18 bits: the two low bits must be zero.
      if ((group & 0x3) != 0)
        return std::unexpected(Error::invalid_input(fmt::format("non-zero trailing bits at offset {}", data_end - 1))
                                   .with_key("base64_trailing_bits", {std::to_string(data_end - 1)}));
      // "TWE=" gives the group 0x13584: shifted by 10 it is 0x4D, and by 2, masked, 0x61, so "Ma".
      bytes += static_cast<char>(group >> 10);
      bytes += static_cast<char>((group >> 2) & 0xFF);
    } else if (digits == 2) {
      // Two digits hold 12 bits for one byte, so four must be zero: "TQ==" (0x4D0) is "M", while
      // "TR==" (0x4D1) is refused. Otherwise several texts would decode to the same bytes.
      if ((group & 0xF) != 0)
        return std::unexpected(Error::invalid_input(fmt::format("non-zero trailing bits at offset {}", data_end - 1))
                                   .with_key("base64_trailing_bits", {std::to_string(data_end - 1)}));
      bytes += static_cast<char>(group >> 4);
    } else {
      return std::unexpected(Error::invalid_input(fmt::format("invalid padding at offset {}", group_start + digits))
                                 .with_key("base64_padding", {std::to_string(group_start + digits)}));
    }
  }
  return bytes;
}

}  // namespace tessaline::utils
