#pragma once
// Walking a store's listing page by page ends even when the store never says it is done: a token
// it has handed out before, a truncated page that brings nothing, or more pages than any real
// listing needs stop the walk with a text that says which.
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>

#include "utils/error.hpp"

namespace tessaline::database {

//! Pages of 1000 keys: ten million objects.
inline constexpr std::size_t MAX_LISTING_PAGES = 10'000;

class ListingPages {
 public:
  explicit ListingPages(std::size_t max_pages = MAX_LISTING_PAGES) : max_pages_(max_pages) {}

  //! After a truncated page of `entries` keys and prefixes whose next token is `next`: the token to
  //! ask with, or why the walk stops. Without a token the listing can only start over, which only
  //! a walk that removes what it lists (`may_restart`) can do; it then answers none.
  utils::Result<std::optional<std::string>> next(std::size_t entries, const std::optional<std::string>& next,
                                                 bool may_restart = false) {
    if (++pages_ >= max_pages_) return std::unexpected(stop("more than " + std::to_string(max_pages_) + " pages"));
    if (entries == 0) return std::unexpected(stop("a truncated page brought nothing new"));
    if (!next || next->empty()) {
      if (may_restart) return std::nullopt;
      return std::unexpected(stop("a truncated page holds no continuation token"));
    }
    if (!seen_.insert(*next).second) return std::unexpected(stop("it repeated a continuation token"));
    return next;
  }

 private:
  static utils::Error stop(const std::string& why) {
    return utils::Error("The store's listing does not end: " + why, utils::ErrorKind::Query)
        .with_key("listing_endless", {why});
  }

  std::size_t max_pages_;
  std::size_t pages_ = 0;
  std::unordered_set<std::string> seen_;
};

}  // namespace tessaline::database
