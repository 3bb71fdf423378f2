// A bucket policy as the store returns it: read for the bucket's access level, and merged with a
// new level; a merged policy is JSON again and can be read the same way.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "database/s3/s3_client.hpp"
#include "fuzz_input.hpp"

namespace s3 = tessaline::database::s3;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto policy = tessaline::fuzz::as_text(data, size);
  constexpr std::string_view BUCKET = "fuzz-bucket";
  (void)s3::policy_access_level(policy, BUCKET);
  for (std::string_view level : {"private", "public-read", "public-read-write"}) {
    auto merged = s3::merge_policy(policy, BUCKET, level);
    if (!merged) {
      tessaline::fuzz::require(!merged.error().chain_text().empty(), "a refused policy says why");
      continue;
    }
    if (!*merged) continue;  // nothing left to keep: the policy is removed
    tessaline::fuzz::require(!nlohmann::json::parse(**merged, nullptr, false).is_discarded(),
                             "a merged policy is JSON");
    (void)s3::policy_access_level(**merged, BUCKET);
  }
  return 0;
}
