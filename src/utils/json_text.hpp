#pragma once
// JSON string escaping a run at a time rather than byte by byte, for writers of large answers;
// invalid UTF-8 is replaced with U+FFFD.
#include <string>
#include <string_view>

namespace tessaline::utils {

//! `text` as a JSON string, quotes included, appended to `out`.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tessaline::utils
