#pragma once
// The server figures a performance answer shows. Each database kind reads its own server
// (database/<kind>/server_metrics) and the service combines them (services/server_metrics); the
// commands shape what they give.
#include <nlohmann/json.hpp>

#include "services/server_metrics.hpp"
#include "utils/prometheus_text.hpp"

namespace tessaline::commands::performance {

using database::CounterReading;
using database::DiskSize;
using database::RemoteSystemMetrics;
using database::influxdb::form_encode;
using database::influxdb::influxdb1_figures;
using database::influxdb::internal_monitoring_connection;
using database::influxdb::monitoring_settings;
using database::influxdb::MonitoringSettings;
using database::influxdb::parse_go_duration_seconds;
using database::influxdb::parse_internal_monitoring_response;
using database::influxdb::parse_stat_series;
using database::influxdb::prometheus_figures;
using database::influxdb::run_influx_http_query;
using database::influxdb::StatSeries;
using database::iotdb::parse_size_text;
using services::database_disk_size;
using services::get_remote_system_metrics;
using services::influxdb1_config_of;
using utils::PrometheusSample;

//! The figures as JSON: the figures by their keys (null when absent) and "reasons".
nlohmann::ordered_json server_figures_json(const RemoteSystemMetrics& figures);

}  // namespace tessaline::commands::performance
