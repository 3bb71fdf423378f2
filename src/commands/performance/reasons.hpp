#pragma once
// The reasons of an answer's absent figures: each text under "reasons" as callers have read it,
// and its key with its values under "reasonKeys" beside it, for the page to word.
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/failure_record.hpp"

namespace tessaline::commands::performance {

//! {key, args, failure?} as the answer's JSON type holds it.
template <class J>
J reason_key_json(const utils::KeyedReason& reason) {
  J out;
  out["key"] = reason.key;
  out["args"] = reason.args;
  if (reason.failure) out["failure"] = J::parse(utils::failure_record(*reason.failure).dump());
  return out;
}

template <class J>
class Reasons {
 public:
  void give(const std::string& figure, std::string text, const utils::KeyedReason& key) {
    texts_[figure] = std::move(text);
    keys_[figure] = reason_key_json<J>(key);
  }
  void give(const std::string& figure, std::string text, std::string key, std::vector<std::string> args = {}) {
    give(figure, std::move(text), utils::KeyedReason{.key = std::move(key), .args = std::move(args)});
  }
  //! The failure that kept `figure` from being read.
  void give_failed(const std::string& figure, std::string key, const utils::Error& failure) {
    give(figure, failure.render(), utils::failed_reason(std::move(key), failure));
  }
  bool has(const std::string& figure) const { return texts_.contains(figure); }
  const J& texts() const { return texts_; }
  const J& keys() const { return keys_; }
  //! Sets "reasons" and "reasonKeys" of `record`.
  void put(J& record) const {
    record["reasons"] = texts_;
    record["reasonKeys"] = keys_;
  }

 private:
  J texts_ = J::object();
  J keys_ = J::object();
};

}  // namespace tessaline::commands::performance
