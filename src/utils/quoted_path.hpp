#pragma once
// Paths in log records and error texts are written quoted, so that blanks and odd characters in
// a user's folder names stay visible: "/home/a \"b\"/x".
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaline::utils {

//! The same quoting for any text: "a \"b\"", control characters as \u{..}.
std::string quoted_text(std::string_view text);
std::string quoted_path(const std::filesystem::path& path);

}  // namespace tessaline::utils
