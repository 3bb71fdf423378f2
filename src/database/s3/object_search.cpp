/*
 * Walks a bucket's listing from its first page to its last, either to collect the objects that
 * match a term or to add up sizes and counts. Both walks request a page, use it, and hand its
 * entry count and continuation token to ListingPages, which gives the token for the next request
 * or an error that ends the walk. Nothing is kept between calls, so each call lists the bucket
 * afresh.
 */
#include <algorithm>

#include "database/model/listing_pages.hpp"
#include "database/s3/s3_client.hpp"
#include "database/s3/s3_client_internal.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::database::s3 {

using client_detail::PAGE_SIZE;
using ::tessaline::database::ListingPages;

namespace {

// Lower-cases through ICU only when the text is not plain ASCII.
std::string search_lower(std::string_view text) {
  bool ascii = std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? client_detail::ascii_lower(text) : utils::to_lower_text(text);
}

}  // namespace

utils::Result<std::vector<S3ObjectInfo>> S3ClientManager::search_objects(
    std::string_view connection_id, std::string_view bucket, std::string_view search_term,
    const std::optional<std::string>& prefix) const {
  auto term = search_lower(search_term);
  std::vector<S3ObjectInfo> matches;
  std::optional<std::string> token;
  ListingPages pages;
  while (true) {
    TESSALINE_ASSIGN_OR_RETURN(
        auto page,
        list_objects(connection_id, bucket, {.prefix = prefix, .max_keys = PAGE_SIZE, .continuation_token = token}));
    // Common prefixes count too, so a page that holds nothing but them does not reach ListingPages
    // as an empty one.
    const std::size_t entries = page.objects.size() + page.common_prefixes.size();
    for (auto& object : page.objects) {
      // A hit in either field is enough. An empty term is found at position 0 of any text, so it
      // matches every object listed.
      if (search_lower(object.name).find(term) != std::string::npos ||
          search_lower(object.key).find(term) != std::string::npos)
        matches.push_back(std::move(object));
    }
    if (!page.is_truncated) break;
    TESSALINE_ASSIGN_OR_RETURN(token, pages.next(entries, page.next_continuation_token));
  }
  return matches;
}

utils::Result<S3BucketStats> S3ClientManager::bucket_stats(std::string_view connection_id,
                                                           std::string_view bucket) const {
  S3BucketStats stats{.bucket_name = std::string(bucket)};
  std::optional<std::string> token;
  ListingPages pages;
  while (true) {
    TESSALINE_ASSIGN_OR_RETURN(
        auto page, list_objects(connection_id, bucket, {.max_keys = PAGE_SIZE, .continuation_token = token}));
    // Folder markers are objects the store holds and lists: they count like any other.
    for (const auto& object : page.objects) {
      stats.total_size += object.size;
      stats.total_count += 1;
    }
    if (!page.is_truncated) break;
    TESSALINE_ASSIGN_OR_RETURN(
        token, pages.next(page.objects.size() + page.common_prefixes.size(), page.next_continuation_token));
  }
  return stats;
}

}  // namespace tessaline::database::s3
