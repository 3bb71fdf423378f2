#pragma once
#include <string>

namespace tessaline::utils {

//! A random (version 4) UUID in its 36-character lower-case hyphenated form.
std::string new_uuid_v4();

}  // namespace tessaline::utils
