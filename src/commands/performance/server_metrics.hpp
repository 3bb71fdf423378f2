#pragma once
// The server figures a performance answer shows. Each database kind reads its own server
// (database/<kind>/server_metrics) and the service combines them (services/server_metrics); the
// commands shape what they give.
#include <nlohmann/json.hpp>

#include "services/server_metrics.hpp"

namespace tessaline::commands::performance {

using database::RemoteSystemMetrics;
using services::get_remote_system_metrics;

//! The figures as JSON: the figures by their keys (null when absent) and "reasons".
nlohmann::ordered_json server_figures_json(const RemoteSystemMetrics& figures);

}  // namespace tessaline::commands::performance
