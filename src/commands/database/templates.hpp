#pragma once
// The line-protocol texts that show the user how points of a measurement are written.
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaline::commands::database {

//! Nanoseconds since the Unix epoch in UTC; 0 when the clock's time does not fit.
std::int64_t now_unix_nanos();

std::string insert_template(std::string_view table, std::int64_t now_nanos);

//! The last line suggests a curl command; the database is URL-encoded and the URL shell-quoted, so
//! that pasting it runs exactly that request whatever the name holds.
std::string measurement_template(std::string_view database, std::string_view host_name, std::int64_t now_nanos);

//! This machine's host name, "localhost" when it cannot be read.
std::string local_host_name();

//! The text between single quotes for a POSIX shell: `'` becomes `'\''`.
std::string shell_single_quoted(std::string_view text);

}  // namespace tessaline::commands::database
