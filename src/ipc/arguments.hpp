#pragma once
// The one reader of a call's argument text, whichever shell received it. Nesting is bounded
// before anything is built from it: every later copy, check and write of the value recurses.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"
#include "utils/json_fwd.hpp"

namespace tessaline::ipc {

//! The argument object of a call; fails with "invalid JSON body" or the nesting text. With `keys`
//! (the keys a command reads), the object's other members are checked like the rest of the text
//! but not built: a large body the command ignores costs its reading only.
utils::Result<utils::Json> decode_arguments(std::string_view body, const std::vector<std::string>* keys = nullptr);

//! Lets go of the long arrays among a call's arguments (at the top or one level down) a part per
//! thread, as they were built; what remains goes with the value.
void release_arguments(utils::Json& arguments) noexcept;

//! "参数嵌套过深: 超过 128 层" (the argument is refused before it reaches a command).
std::string too_deep_text();

}  // namespace tessaline::ipc
