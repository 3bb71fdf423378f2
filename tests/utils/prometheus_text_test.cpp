// The Prometheus text reader, on texts shaped as the servers' /metrics endpoints write them.
#include "utils/prometheus_text.hpp"

#include <gtest/gtest.h>

namespace tessaline::utils {
namespace {

TEST(PrometheusText, SamplesWithLabels) {
  auto samples = parse_prometheus_text(
      "# HELP x y\n"
      "go_memstats_heap_alloc_bytes 2.4525824e+07\n"
      "influxdb_info{arch=\"amd64\",cpus=\"8\",os=\"linux\",version=\"v2.7.12\"} 1\r\n"
      "odd{a=\"x\\\"y\"} 3\n"
      "broken{a=\"x} 1\n"
      "nan_value NaN\n");
  // Three of the six lines yield no sample: the comment, the label with no closing quote, and the
  // NaN value. A bad line does not stop the reading, and the carriage return is tolerated.
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_DOUBLE_EQ(samples[0].value, 24525824);
  EXPECT_EQ(samples[1].labels.at("version"), "v2.7.12");
  EXPECT_EQ(samples[2].labels.at("a"), "x\"y");
}

TEST(PrometheusText, SumsAndCounts) {
  const auto samples = parse_prometheus_text(
      "http_api_requests_total{path=\"/api/v2/query\",status=\"2XX\"} 5\n"
      "http_api_requests_total{path=\"/api/v2/write\",status=\"4XX\"} 2\n"
      "http_api_requests_total{path=\"/api/v2/query\",status=\"5XX\"} 1\n");
  EXPECT_EQ(prometheus_sum(samples, "http_api_requests_total"), 8);
  EXPECT_EQ(prometheus_sum(samples, "http_api_requests_total", "path", "/api/v2/query"), 6);
  // Part of a label value is enough to match: "4" selects the 4XX sample. The path query above
  // adds 5 and 1.
  EXPECT_EQ(prometheus_sum(samples, "http_api_requests_total", "status", "4"), 2);
  // No matching sample gives nullopt, which callers can tell from a sum of zero.
  EXPECT_EQ(prometheus_sum(samples, "absent"), std::nullopt);
  // Counts the samples, three, and not their values, which add up to eight.
  EXPECT_EQ(prometheus_count(samples, "http_api_requests_total"), 3u);
}

}  // namespace
}  // namespace tessaline::utils
