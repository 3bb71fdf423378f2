#pragma once
// Gzip compression of request bodies.
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::utils {

//! The gzip member holding `data`; `level` 1 (fast) to 9 (small). None only when zlib cannot start.
std::optional<std::string> gzip_compress(std::string_view data, int level = 1);

}  // namespace tessaline::utils
