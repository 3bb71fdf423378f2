/*
 * Turns one set of server figures into a JSON object, writing null for each absent figure and then
 * collecting reasons for those nulls.
 */
#include "commands/performance/server_metrics.hpp"

namespace tessaline::commands::performance {

using OrderedJson = nlohmann::ordered_json;

OrderedJson server_figures_json(const RemoteSystemMetrics& figures) {
  OrderedJson out;
  // Tests whether a value is present, not its size, so a measured 0 is written as 0, while an
  // absent one keeps its key with null.
  auto put = [&](const char* key, const auto& value) {
    if (value)
      out[key] = *value;
    else
      out[key] = nullptr;
  };
  // ordered_json keeps insertion order, so the sequence of these statements is the key order in
  // the output.
  out["serverKind"] = figures.server_kind;
  put("hostname", figures.hostname);
  put("os", figures.os);
  put("arch", figures.arch);
  put("version", figures.version);
  put("uptime_seconds", figures.uptime_seconds);
  put("cpu_count", figures.cpu_count);
  put("cpu_usage", figures.cpu_usage);
  put("memory_used", figures.memory_used);
  put("memory_total", figures.memory_total);
  put("memory_usage", figures.memory_usage);
  put("disk_used", figures.disk_used);
  put("disk_total", figures.disk_total);
  put("disk_usage", figures.disk_usage);
  put("database_count", figures.database_count);
  put("measurement_count", figures.measurement_count);
  put("series_count", figures.series_count);
  put("shard_count", figures.shard_count);
  put("active_queries", figures.active_queries);
  put("queries_per_second", figures.queries_per_second);
  put("writes_per_second", figures.writes_per_second);
  put("bytes_in_per_second", figures.bytes_in_per_second);
  put("bytes_out_per_second", figures.bytes_out_per_second);
  put("error_rate", figures.error_rate);
  Reasons<OrderedJson> reasons;
  // The contains test must come first: out[figure] would insert a null for an unknown key, which
  // would then pass as a missing figure.
  for (const auto& [figure, reason] : figures.reasons)
    if (out.contains(figure) && out[figure].is_null()) pass_on_server_reason(reasons, figure, figures, figure);
  reasons.put(out);
  return out;
}

}  // namespace tessaline::commands::performance
