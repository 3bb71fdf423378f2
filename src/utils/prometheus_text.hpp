#pragma once
// Prometheus text exposition, as the servers' /metrics endpoints write it: samples with their
// labels, and the sums and counts the figures are taken from.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::utils {

struct PrometheusSample {
  std::string name;
  std::map<std::string, std::string> labels;
  double value = 0;
};
//! The samples of a text exposition; comments and lines that do not read are left out, and so are
//! the values +Inf, -Inf and NaN.
std::vector<PrometheusSample> parse_prometheus_text(std::string_view text);

//! The sum of the samples named `name` (of those whose `label` starts with `prefix`, when a label is
//! given); nothing when there is none.
std::optional<double> prometheus_sum(const std::vector<PrometheusSample>& samples, std::string_view name,
                                     std::string_view label = {}, std::string_view prefix = {});
//! How many samples are named `name`.
std::uint64_t prometheus_count(const std::vector<PrometheusSample>& samples, std::string_view name);

}  // namespace tessaline::utils
