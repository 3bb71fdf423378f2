/*
 * Turns a metrics page into samples one line at a time, and answers totals over them. A line is
 * read as name, optional label block and value, in that order. One that fails at some stage is
 * dropped without an error, so a bad line does not cost the others. The sum and count functions
 * work on the parsed list and compare sample names exactly.
 */
#include "utils/prometheus_text.hpp"

#include <algorithm>
#include <charconv>

namespace tessaline::utils {

std::vector<PrometheusSample> parse_prometheus_text(std::string_view text) {
  std::vector<PrometheusSample> samples;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    // Without a final newline, end is npos and the rest is dropped whole; end + 1 would wrap to 0
    // and the loop would never finish.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    PrometheusSample sample;
    std::size_t at = 0;
    while (at < line.size() && line[at] != '{' && line[at] != ' ') ++at;
    sample.name = std::string(line.substr(0, at));
    bool readable = !sample.name.empty();
    if (at < line.size() && line[at] == '{') {
      ++at;
      while (readable && at < line.size() && line[at] != '}') {
        auto equals = line.find('=', at);
        if (equals == std::string_view::npos || equals + 1 >= line.size() || line[equals + 1] != '"') {
          readable = false;
          break;
        }
        std::string key(line.substr(at, equals - at));
        std::string value;
        at = equals + 2;
        while (at < line.size() && line[at] != '"') {
          if (line[at] == '\\' && at + 1 < line.size()) {
            ++at;
            // Only \n changes meaning; a backslash before another character yields that character,
            // so \" does not close the value.
            value.push_back(line[at] == 'n' ? '\n' : line[at]);
          } else {
            value.push_back(line[at]);
          }
          ++at;
        }
        if (at >= line.size()) {
          readable = false;
          break;
        }
        ++at;  // the closing quote
        sample.labels.emplace(std::move(key), std::move(value));
        if (at < line.size() && line[at] == ',') ++at;
      }
      if (at >= line.size()) readable = false;
      ++at;  // the closing brace
    }
    if (!readable) continue;
    while (at < line.size() && line[at] == ' ') ++at;
    auto value_end = line.find(' ', at);
    // Text after the next blank, such as a timestamp, is ignored: `up 1 1700` gives 1.
    auto number = line.substr(at, value_end == std::string_view::npos ? std::string_view::npos : value_end - at);
    if (number.empty()) continue;
    if (number == "+Inf" || number == "-Inf" || number == "NaN") continue;
    auto [parsed_end, error] = std::from_chars(number.data(), number.data() + number.size(), sample.value);
    // The number must be consumed whole, so `12x` is dropped rather than read as 12.
    if (error != std::errc() || parsed_end != number.data() + number.size()) continue;
    samples.push_back(std::move(sample));
  }
  return samples;
}

std::optional<double> prometheus_sum(const std::vector<PrometheusSample>& samples, std::string_view name,
                                     std::string_view label, std::string_view prefix) {
  // Stays empty until a sample matches, so a sum of 0 differs from no match.
  std::optional<double> sum;
  for (const auto& sample : samples) {
    if (sample.name != name) continue;
    if (!label.empty()) {
      auto found = sample.labels.find(std::string(label));
      if (found == sample.labels.end() || !found->second.starts_with(prefix)) continue;
    }
    sum = sum.value_or(0) + sample.value;
  }
  return sum;
}

std::uint64_t prometheus_count(const std::vector<PrometheusSample>& samples, std::string_view name) {
  return static_cast<std::uint64_t>(
      std::count_if(samples.begin(), samples.end(), [&](const auto& sample) { return sample.name == name; }));
}

}  // namespace tessaline::utils
