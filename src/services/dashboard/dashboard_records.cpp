/*
 * Ties each dashboard record type to the JSON keys of its members, for the saved file and for the
 * requests alike. Each definition builds a static codec on its first use and returns that same one
 * afterwards. Records nest: the file holds dashboards, a dashboard holds its layout, widgets, time
 * range and variables, and each of these has a codec of its own here. The key texts are part of
 * the saved format, so a member can be renamed freely but its key cannot.
 */
#include "services/dashboard/dashboard_records.hpp"

#include "utils/record_fields.hpp"

namespace tessaline::services::dashboard {

using utils::field;
using utils::RecordCodec;
using utils::RecordField;

namespace {

// A widget and the requests that add and edit one end in the same keys, in this order.
template <class R, std::same_as<RecordField>... Leading>
RecordCodec widget_codec(std::string_view name, Leading... leading) {
  // The leading fields come first and may be of any number, but each must be a RecordField. R only
  // needs members of these names; their types may differ, as UpdateWidgetRequest has them optional
  // where the widget has plain values.
  return RecordCodec{
      name,
      leading...,
      field<&R::title>("title"),
      field<&R::position>("position"),
      field<&R::config>("config"),
      field<&R::query>("query"),
      field<&R::database>("database"),
      field<&R::refresh_interval>("refresh_interval"),
  };
}

}  // namespace

TESSALINE_RECORD(DashboardLayout) {
  using R = DashboardLayout;
  // A function-local static is built once, even when several threads ask for it first at the same
  // time.
  static const RecordCodec codec{
      "DashboardLayout",
      field<&R::columns>("columns"),
      field<&R::rows>("rows"),
      field<&R::gap>("gap"),
  };
  return codec;
}

TESSALINE_RECORD(RelativeTime) {
  using R = RelativeTime;
  static const RecordCodec codec{
      "RelativeTime",
      field<&R::amount>("amount"),
      field<&R::unit>("unit"),
  };
  return codec;
}

TESSALINE_RECORD(TimeRange) {
  using R = TimeRange;
  // "start" and "end" are plain texts, while "relative" is an optional record that goes through
  // the RelativeTime codec.
  static const RecordCodec codec{
      "TimeRange",
      field<&R::start>("start"),
      field<&R::end>("end"),
      field<&R::relative>("relative"),
  };
  return codec;
}

TESSALINE_RECORD(VariableOption) {
  using R = VariableOption;
  static const RecordCodec codec{
      "VariableOption",
      field<&R::label>("label"),
      field<&R::value>("value"),
  };
  return codec;
}

TESSALINE_RECORD(DashboardVariable) {
  using R = DashboardVariable;
  // The key "var_type" is spelled like the member, not shortened to "type"; "options" holds a list
  // of VariableOption records.
  static const RecordCodec codec{
      "DashboardVariable",
      field<&R::name>("name"),
      field<&R::var_type>("var_type"),
      field<&R::label>("label"),
      field<&R::default_value>("default_value"),
      field<&R::options>("options"),
      field<&R::query>("query"),
  };
  return codec;
}

TESSALINE_RECORD(WidgetPosition) {
  using R = WidgetPosition;
  static const RecordCodec codec{
      "WidgetPosition", field<&R::x>("x"), field<&R::y>("y"), field<&R::width>("width"), field<&R::height>("height"),
  };
  return codec;
}

TESSALINE_RECORD(Threshold) {
  using R = Threshold;
  static const RecordCodec codec{
      "Threshold",
      field<&R::value>("value"),
      field<&R::color>("color"),
      field<&R::label>("label"),
  };
  return codec;
}

TESSALINE_RECORD(WidgetConfig) {
  using R = WidgetConfig;
  // Every member here is optional, so a new setting can be added as another optional without older
  // files lacking a required key.
  static const RecordCodec codec{
      "WidgetConfig",
      field<&R::chart_type>("chart_type"),
      field<&R::color_scheme>("color_scheme"),
      field<&R::show_legend>("show_legend"),
      field<&R::show_grid>("show_grid"),
      field<&R::y_axis_label>("y_axis_label"),
      field<&R::x_axis_label>("x_axis_label"),
      field<&R::thresholds>("thresholds"),
      field<&R::aggregation>("aggregation"),
      field<&R::group_by>("group_by"),
  };
  return codec;
}

TESSALINE_RECORD(DashboardWidget) {
  using R = DashboardWidget;
  // Gives the key order id, widget_type, title, position and so on to refresh_interval, the shared
  // keys coming from widget_codec.
  static const RecordCodec codec =
      widget_codec<R>("DashboardWidget", field<&R::id>("id"), field<&R::widget_type>("widget_type"));
  return codec;
}

TESSALINE_RECORD(Dashboard) {
  using R = Dashboard;
  // A member added to Dashboard needs a line here too, or it would be lost between a save and the
  // next load.
  static const RecordCodec codec{
      "Dashboard",
      field<&R::id>("id"),
      field<&R::name>("name"),
      field<&R::description>("description"),
      field<&R::layout>("layout"),
      field<&R::widgets>("widgets"),
      field<&R::refresh_interval>("refresh_interval"),
      field<&R::time_range>("time_range"),
      field<&R::variables>("variables"),
      field<&R::created_at>("created_at"),
      field<&R::updated_at>("updated_at"),
  };
  return codec;
}

TESSALINE_RECORD(DashboardFile) {
  using R = DashboardFile;
  // The dashboards are a list under one key, without their map keys; the store takes each key back
  // from the record's own id when it loads.
  static const RecordCodec codec{
      "DashboardFile",
      field<&R::dashboards>("dashboards"),
  };
  return codec;
}

TESSALINE_RECORD(CreateDashboardRequest) {
  using R = CreateDashboardRequest;
  // Has no keys for id, widgets, variables or times: the store makes the id and times itself and
  // starts both lists empty.
  static const RecordCodec codec{
      "CreateDashboardRequest",
      field<&R::name>("name"),
      field<&R::description>("description"),
      field<&R::layout>("layout"),
      field<&R::refresh_interval>("refresh_interval"),
      field<&R::time_range>("time_range"),
  };
  return codec;
}

TESSALINE_RECORD(UpdateDashboardRequest) {
  using R = UpdateDashboardRequest;
  // Widgets have no key here, as they are changed one at a time through the widget requests.
  static const RecordCodec codec{
      "UpdateDashboardRequest",
      field<&R::id>("id"),
      field<&R::name>("name"),
      field<&R::description>("description"),
      field<&R::layout>("layout"),
      field<&R::refresh_interval>("refresh_interval"),
      field<&R::time_range>("time_range"),
      field<&R::variables>("variables"),
  };
  return codec;
}

TESSALINE_RECORD(CreateWidgetRequest) {
  using R = CreateWidgetRequest;
  // The request names its dashboard and the new widget's type; it carries no widget id.
  static const RecordCodec codec = widget_codec<R>("CreateWidgetRequest", field<&R::dashboard_id>("dashboard_id"),
                                                   field<&R::widget_type>("widget_type"));
  return codec;
}

TESSALINE_RECORD(UpdateWidgetRequest) {
  using R = UpdateWidgetRequest;
  // Two ids lead here, because a widget is looked for within its dashboard.
  static const RecordCodec codec = widget_codec<R>("UpdateWidgetRequest", field<&R::dashboard_id>("dashboard_id"),
                                                   field<&R::widget_id>("widget_id"));
  return codec;
}

}  // namespace tessaline::services::dashboard
