/*
 * Chooses and builds the driver for a connection, and masks secrets in statements meant for the
 * log. connect_driver runs the detector and hands its result to create_driver; if detection fails,
 * it picks a driver from the configuration alone and marks it provisional. Both roads insist on
 * v2_config for 2.x and 3.x drivers.
 */
#include "database/influxdb/driver.hpp"

#include "database/influxdb/detector.hpp"
#include "database/influxdb/flux.hpp"
#include "database/influxdb/influxql.hpp"
#include "database/influxdb/sql.hpp"
#include "database/influxdb/v1_driver.hpp"
#include "database/influxdb/v2_driver.hpp"
#include "database/influxdb/v3_driver.hpp"
#include "database/influxdb/version.hpp"
#include "utils/logger.hpp"

namespace tessaline::database::influxdb {

DriverResult<std::shared_ptr<const InfluxDriver>> create_driver(const ConnectionConfig& config,
                                                                const DriverInfo& detected) {
  // Only the kind decides; the version text and the capability flags of the detected info are not
  // read.
  switch (detected.kind) {
    case InfluxVersion::V1:
      return make_v1_driver(config);
    case InfluxVersion::V2:
      if (!config.v2_config)
        return std::unexpected(
            utils::Error("缺少 InfluxDB 2.x 配置", utils::ErrorKind::Configuration).with_key("v2_settings_missing"));
      return make_v2_driver(config);
    case InfluxVersion::V3:
      // Every 3.x, configured or found by any probe, serves Flight SQL on its own HTTP port.
      if (!config.v2_config)
        return std::unexpected(
            utils::Error("缺少 InfluxDB 3.x 配置", utils::ErrorKind::Configuration).with_key("v3_settings_missing"));
      return make_v3_driver(config);
  }
  return std::unexpected(utils::Error::unsupported("InfluxDB").with_key("influx_version_unknown"));
}

DriverResult<ConnectedDriver> connect_driver(const ConnectionConfig& config) {
  TESSALINE_LOG_INFO("创建 InfluxDB 客户端: {}:{}", config.host, config.port);
  auto detector = InfluxDetector::create(config);
  if (!detector) return std::unexpected(std::move(detector).error());
  auto detected = detector->detect();
  if (detected) {
    auto created = create_driver(config, *detected);
    // A driver that cannot be made after a successful detection is a final error: the
    // configuration fallback below serves failed detection only.
    if (!created) return std::unexpected(std::move(created).error());
    return ConnectedDriver{std::move(*created), false};
  }
  TESSALINE_LOG_WARN("无法探测 InfluxDB 版本，按配置选择驱动: {}", detected.error().render());
  auto major = config.version ? leading_major_version(*config.version) : std::nullopt;
  DriverResult<std::shared_ptr<const InfluxDriver>> assumed;
  // With v2_config, "1.8" still gives the 1.x driver, while no version or "4.0" gives 2.x. Without
  // it, "2.7" is a configuration error rather than a silent fall to 1.x.
  if (major == 3u)
    assumed = config.v2_config ? make_v3_driver(config)
                               : std::unexpected(utils::Error("缺少 InfluxDB 3.x 配置", utils::ErrorKind::Configuration)
                                                     .with_key("v3_settings_missing"));
  else if (major == 2u || (major != 1u && config.v2_config))
    assumed = config.v2_config ? make_v2_driver(config)
                               : std::unexpected(utils::Error("缺少 InfluxDB 2.x 配置", utils::ErrorKind::Configuration)
                                                     .with_key("v2_settings_missing"));
  else
    assumed = make_v1_driver(config);
  if (!assumed) return std::unexpected(std::move(assumed).error());
  return ConnectedDriver{std::move(*assumed), true};
}

// Each language needs its own lexer, since the rules for strings and comments decide where a
// secret begins and ends.
std::string loggable_statement(std::string_view statement, QueryLanguage language) {
  switch (language) {
    case QueryLanguage::Flux:
      return redact_statement_tokens(statement, lex_flux(statement)).text;
    case QueryLanguage::SQL:
      return redact_statement_tokens(statement, lex_sql(statement)).text;
    case QueryLanguage::InfluxQL:
      // Leaving the switch instead of returning means a value outside the enumerators is masked as
      // InfluxQL too, not returned as written.
      break;
  }
  return redact_influxql_secrets(statement);
}

}  // namespace tessaline::database::influxdb
