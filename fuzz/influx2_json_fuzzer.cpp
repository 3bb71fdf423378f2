// The JSON answers of InfluxDB 2.x (organisations, buckets, pages of them) and the 1.x tag and field
// key answers: any text reads as a value or is refused, never out of bounds or past the nesting bound.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/influxdb/response_parsers.hpp"
#include "database/influxdb/v2_answers.hpp"
#include "fuzz_input.hpp"
#include "utils/json_depth.hpp"

namespace influxdb = tessaline::database::influxdb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = tessaline::fuzz::as_text(data, size);
  auto document = tessaline::utils::parse_outside_json(text);
  if (!document.is_discarded()) {
    (void)influxdb::bucket_of(document);
    (void)influxdb::organization_of(document);
    (void)influxdb::text_member(document, "version");
    for (const char* key : {"buckets", "orgs", "authorizations"}) {
      auto entries = document.is_object() ? document.find(key) : document.end();
      if (!document.is_object() || entries == document.end() || !entries->is_array()) continue;
      std::vector<nlohmann::json> listed(entries->begin(), entries->end());
      (void)influxdb::names_of(listed);
      for (const auto& entry : listed) (void)influxdb::bucket_of(entry);
    }
  }
  auto tags = influxdb::parse_tag_keys_result(text);
  if (!tags) tessaline::fuzz::require(!tags.error().render().empty(), "a refused answer says why");
  auto fields = influxdb::parse_field_keys_result(text);
  if (!fields) tessaline::fuzz::require(!fields.error().render().empty(), "a refused answer says why");
  return 0;
}
