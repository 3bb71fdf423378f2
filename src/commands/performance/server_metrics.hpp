#pragma once
// The server figures a performance answer shows. Each database kind reads its own server
// (database/<kind>/server_metrics) and the service combines them (services/server_metrics); the
// commands shape what they give.
#include <nlohmann/json.hpp>

#include "commands/performance/reasons.hpp"
#include "services/server_metrics.hpp"

namespace tessaline::commands::performance {

using database::RemoteSystemMetrics;
using services::get_remote_system_metrics;

//! The figures as JSON: the figures by their keys (null when absent), "reasons" and "reasonKeys".
nlohmann::ordered_json server_figures_json(const RemoteSystemMetrics& figures);

//! The reason and key the server's figures give `server_figure`, as `figure`'s in `reasons` (a
//! `Reasons` or anything with its `give`); `fallback`'s where they give none.
template <class R>
void pass_on_server_reason(R& reasons, const std::string& figure, const RemoteSystemMetrics& figures,
                           const std::string& server_figure, const char* fallback = "服务器不报告这一项",
                           utils::KeyedReason fallback_key = {.key = "figure_unreported"}) {
  auto found = figures.reasons.find(server_figure);
  if (found == figures.reasons.end()) return reasons.give(figure, fallback, std::move(fallback_key));
  auto key = figures.reason_keys.find(server_figure);
  reasons.give(figure, found->second, key == figures.reason_keys.end() ? std::move(fallback_key) : key->second);
}

}  // namespace tessaline::commands::performance
