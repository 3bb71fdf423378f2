#pragma once
// Base64 with the standard alphabet and padding (RFC 4648), decoded strictly: no white space, no
// other alphabet, canonical padding and no stray bits in the last character.
#include <expected>
#include <string>
#include <string_view>

#include "utils/error.hpp"

namespace tessaline::utils {

std::string base64_encode(std::string_view bytes);
//! The decoded bytes, or the reason the text is not strict Base64.
Result<std::string> base64_decode(std::string_view text);

}  // namespace tessaline::utils
