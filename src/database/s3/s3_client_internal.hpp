#pragma once

// What the object-storage client's sources share; not part of its interface.

#include <cctype>
#include <string>
#include <string_view>

namespace tessaline::database::s3::client_detail {

//! Keys asked for per listing request when the client walks a whole bucket.
inline constexpr int PAGE_SIZE = 1000;

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& character : out) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  return out;
}

}  // namespace tessaline::database::s3::client_detail
