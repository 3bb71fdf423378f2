#pragma once
// The page's view of a failed call: the error as a record (kind, key and arguments, the text, the
// causes and the peer's own detail). It travels beside the failure's text, never in its place.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"
#include "utils/json_fwd.hpp"

namespace tessaline::utils {

//! The header of a failed call's answer that carries its record (JSON, in ASCII).
inline constexpr std::string_view FAILURE_HEADER = "X-Ipc-Failure";

//! {kind, key, args, message, text, causes: [{kind, key, args, text}], detail?}; `message` is
//! what the page reads today (the error rendered), `text` the outer link's own text.
Json failure_record(const Error& error);
//! A fault inside a success answer (a row left out, a write refused): the failure's record with
//! the line it names, 0 where it names none.
Json fault_record(std::uint64_t line, const Error& error);
//! A reason inside a success answer (why a figure is missing) as the page words it: the key of its
//! text, the values the text holds, and the failure it comes from when it does.
struct KeyedReason {
  std::string key;
  std::vector<std::string> args{};
  std::shared_ptr<const Error> failure{};
};
//! A reason that comes from a failure: the failure's record under `key`.
KeyedReason failed_reason(std::string key, const Error& failure);
//! {key, args, failure?}: what an answer carries beside the reason's text.
Json keyed_reason_json(const KeyedReason& reason);
//! The record as one line of ASCII JSON, small enough for a header (long texts are cut).
std::string failure_record_text(const Error& error);

}  // namespace tessaline::utils
