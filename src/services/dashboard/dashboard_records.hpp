#pragma once
// The user's dashboards: a grid, its widgets with their chart settings, a refresh interval, a time
// range and template variables. Texts and numbers are kept as the page sent them; nothing checks
// them against the chart-type or colour catalogues.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/record_codec.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services::dashboard {

struct DashboardLayout {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::uint32_t gap = 0;
};
TESSALINE_RECORD(DashboardLayout);

struct RelativeTime {
  std::uint32_t amount = 0;
  std::string unit;
};
TESSALINE_RECORD(RelativeTime);

//! A dashboard's own time range (texts, not read as times), unlike the query time range.
struct TimeRange {
  std::string start;
  std::string end;
  std::optional<RelativeTime> relative;
};
TESSALINE_RECORD(TimeRange);

struct VariableOption {
  std::string label;
  utils::Json value;  //!< any JSON, null included
};
TESSALINE_RECORD(VariableOption);

struct DashboardVariable {
  std::string name;
  std::string var_type;
  std::string label;
  utils::Json default_value;  //!< any JSON, null included; the key must be given
  std::optional<std::vector<VariableOption>> options;
  std::optional<std::string> query;
};
TESSALINE_RECORD(DashboardVariable);

struct WidgetPosition {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
TESSALINE_RECORD(WidgetPosition);

struct Threshold {
  double value = 0;
  std::string color;
  std::string label;
};
TESSALINE_RECORD(Threshold);

//! Every key may be missing.
struct WidgetConfig {
  std::optional<std::string> chart_type;
  std::optional<std::string> color_scheme;
  std::optional<bool> show_legend;
  std::optional<bool> show_grid;
  std::optional<std::string> y_axis_label;
  std::optional<std::string> x_axis_label;
  std::optional<std::vector<Threshold>> thresholds;
  std::optional<std::string> aggregation;
  std::optional<std::vector<std::string>> group_by;
};
TESSALINE_RECORD(WidgetConfig);

struct DashboardWidget {
  std::string id;  //!< a fresh UUID per widget, also in a copied dashboard
  std::string widget_type;
  std::string title;
  WidgetPosition position;
  WidgetConfig config;
  std::string query;
  std::string database;
  std::optional<std::uint32_t> refresh_interval;
};
TESSALINE_RECORD(DashboardWidget);

struct Dashboard {
  std::string id;
  std::string name;  //!< not unique
  std::optional<std::string> description;
  DashboardLayout layout;
  std::vector<DashboardWidget> widgets;
  std::uint32_t refresh_interval = 0;
  TimeRange time_range;
  std::vector<DashboardVariable> variables;
  utils::UtcTime created_at{};
  utils::UtcTime updated_at{};  //!< renewed by every edit; the listing puts the latest first
};
TESSALINE_RECORD(Dashboard);

//! The content of "dashboards.json".
struct DashboardFile {
  std::vector<Dashboard> dashboards;
};
TESSALINE_RECORD(DashboardFile);

struct CreateDashboardRequest {
  std::string name;
  std::optional<std::string> description;
  DashboardLayout layout;
  std::uint32_t refresh_interval = 0;
  TimeRange time_range;
};
TESSALINE_RECORD(CreateDashboardRequest);

//! Each field given (and not null) replaces the dashboard's; none can be cleared.
struct UpdateDashboardRequest {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<DashboardLayout> layout;
  std::optional<std::uint32_t> refresh_interval;
  std::optional<TimeRange> time_range;
  std::optional<std::vector<DashboardVariable>> variables;
};
TESSALINE_RECORD(UpdateDashboardRequest);

struct CreateWidgetRequest {
  std::string dashboard_id;
  std::string widget_type;
  std::string title;
  WidgetPosition position;
  WidgetConfig config;
  std::string query;
  std::string database;
  std::optional<std::uint32_t> refresh_interval;
};
TESSALINE_RECORD(CreateWidgetRequest);

//! A widget's type is fixed when it is added, so there is no key for it here.
struct UpdateWidgetRequest {
  std::string dashboard_id;
  std::string widget_id;
  std::optional<std::string> title;
  std::optional<WidgetPosition> position;
  std::optional<WidgetConfig> config;
  std::optional<std::string> query;
  std::optional<std::string> database;
  std::optional<std::uint32_t> refresh_interval;
};
TESSALINE_RECORD(UpdateWidgetRequest);

}  // namespace tessaline::services::dashboard
