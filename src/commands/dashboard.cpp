// The dashboards as the page creates, lists, edits and copies them, and the chart-type and
// colour-scheme catalogues it builds widgets from.
#include "commands/register.hpp"

#include <nlohmann/json.hpp>

#include "ipc/command.hpp"
#include "services/dashboard/dashboard_store.hpp"
#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/uuid.hpp"

namespace tessaline::commands {

using services::dashboard::CreateDashboardRequest;
using services::dashboard::CreateWidgetRequest;
using services::dashboard::Dashboard;
using services::dashboard::DashboardStorage;
using services::dashboard::DashboardWidget;
using services::dashboard::UpdateDashboardRequest;
using services::dashboard::UpdateWidgetRequest;
using utils::Json;

namespace {

//! The widget of that id in the dashboard (the first one, should ids repeat), or nullptr.
DashboardWidget* find_widget(Dashboard& dashboard, const std::string& widget_id) {
  // The pointer returned leads into the dashboard's own vector, so an edit through it changes the
  // dashboard itself. It is good only until a widget is added or removed, which may move the
  // elements.
  for (auto& widget : dashboard.widgets)
    if (widget.id == widget_id) return &widget;
  return nullptr;
}

// Takes a new value into a field when the request carries one and leaves the field alone
// otherwise, which is what makes the updates below partial. The value is moved out, so the
// request's optional must not be read for its content afterwards.
template <class T>
void replace_if_given(T& field, std::optional<T>& given) {
  // Given but empty still counts as given: an empty string replaces the old text, and only an
  // absent value keeps it.
  if (given) field = std::move(*given);
}

// Turns the fixed table below into a JSON array of objects, in the table's order. A new chart type
// needs only a new row, with its fields in the order of Row, since the rows are filled by
// position.
Json chart_types() {
  struct Row {
    const char* id;
    const char* name;
    const char* description;
    const char* icon;
    const char* category;
  };
  static constexpr Row ROWS[] = {
      {"line", "折线图", "显示数据随时间的变化趋势", "line-chart", "time-series"},
      {"bar", "柱状图", "比较不同类别的数据", "bar-chart", "categorical"},
      {"pie", "饼图", "显示数据的比例关系", "pie-chart", "proportion"},
      {"area", "面积图", "显示数据的累积变化", "area-chart", "time-series"},
      {"scatter", "散点图", "显示两个变量之间的关系", "dot-chart", "correlation"},
      {"gauge", "仪表盘", "显示单个指标的当前值", "dashboard", "metric"},
      {"table", "表格", "以表格形式显示详细数据", "table", "data"},
      {"metric", "指标卡", "显示关键指标的数值", "number", "metric"},
  };
  // Started as an array rather than a default value, so that the answer would be [] and not null
  // even with no rows. The same holds for the schemes below.
  Json types = Json::array();
  for (const auto& row : ROWS)
    types.push_back({{"id", row.id},
                     {"name", row.name},
                     {"description", row.description},
                     {"icon", row.icon},
                     {"category", row.category}});
  return types;
}

// Builds the palettes as objects whose "colors" is a nested array, in the order written here.
Json color_schemes() {
  struct Row {
    const char* id;
    const char* name;
    // Each row has to fill all eight places. A shorter list would compile and leave null pointers
    // at its end, which the loop below would then pass to Json as strings.
    std::array<const char*, 8> colors;
  };
  static constexpr Row ROWS[] = {
      {"default", "默认", {"#1890ff", "#52c41a", "#faad14", "#f5222d", "#722ed1", "#13c2c2", "#eb2f96", "#fa541c"}},
      {"blue", "蓝色系", {"#0050b3", "#1890ff", "#40a9ff", "#69c0ff", "#91d5ff", "#bae7ff", "#d6f7ff", "#e6f7ff"}},
      {"green", "绿色系", {"#135200", "#389e0d", "#52c41a", "#73d13d", "#95de64", "#b7eb8f", "#d9f7be", "#f6ffed"}},
      {"purple", "紫色系", {"#391085", "#531dab", "#722ed1", "#9254de", "#b37feb", "#d3adf7", "#efdbff", "#f9f0ff"}},
      {"orange", "橙色系", {"#ad2102", "#d4380d", "#fa541c", "#ff7a45", "#ff9c6e", "#ffbb96", "#ffd8bf", "#fff2e8"}},
  };
  Json schemes = Json::array();
  for (const auto& row : ROWS) {
    Json colors = Json::array();
    for (const char* color : row.colors) colors.push_back(color);
    // The colours are moved because the array is built anew for each row and not needed after
    // this.
    schemes.push_back({{"id", row.id}, {"name", row.name}, {"colors", std::move(colors)}});
  }
  return schemes;
}

}  // namespace

// Binds each command name to a lambda. The names in braces stand in the same order as the lambda's
// parameters, so a parameter added, dropped or moved needs the same change in the list. Storage
// results are returned as they come, failures included, unless the command has more to report.
void register_dashboard_commands(ipc::CommandTable& table) {
  table.add_async("create_dashboard", {"request", "dashboardStorage"},
                  [](CreateDashboardRequest request, std::shared_ptr<DashboardStorage> storage) {
                    // Logged before the request is moved into the storage on the next line, after
                    // which its name could no longer be relied on.
                    TESSALINE_LOG_DEBUG("创建仪表板: {}", request.name);
                    return storage->create(std::move(request));
                  });
  table.add_async("get_dashboards", {"dashboardStorage"}, [](std::shared_ptr<DashboardStorage> storage) {
    TESSALINE_LOG_DEBUG("获取仪表板列表");
    return storage->list();
  });
  table.add_async("get_dashboard", {"dashboardId", "dashboardStorage"},
                  [](std::string dashboard_id, std::shared_ptr<DashboardStorage> storage) {
                    TESSALINE_LOG_DEBUG("获取仪表板详情: {}", dashboard_id);
                    return storage->get(dashboard_id);
                  });
  table.add_async("delete_dashboard", {"dashboardId", "dashboardStorage"},
                  [](std::string dashboard_id, std::shared_ptr<DashboardStorage> storage) {
                    TESSALINE_LOG_DEBUG("删除仪表板: {}", dashboard_id);
                    return storage->remove(dashboard_id);
                  });
  table.add_async("duplicate_dashboard", {"dashboardId", "newName", "dashboardStorage"},
                  [](std::string dashboard_id, std::string new_name, std::shared_ptr<DashboardStorage> storage) {
                    // Both names are read here first, because new_name is given away in the call
                    // that follows.
                    TESSALINE_LOG_DEBUG("复制仪表板: {} -> {}", dashboard_id, new_name);
                    return storage->duplicate(dashboard_id, std::move(new_name));
                  });

  table.add_async("update_dashboard", {"request", "dashboardStorage"},
                  [](UpdateDashboardRequest request, std::shared_ptr<DashboardStorage> storage) {
                    TESSALINE_LOG_DEBUG("更新仪表板: {}", request.id);
                    // The callback changes the dashboard it is handed, and its Status tells
                    // whether the change went well. It captures the request by reference and moves
                    // values out of it, so it is fit for one run, within this call.
                    auto done = storage->edit(request.id, [&](Dashboard& dashboard) -> utils::Status {
                      replace_if_given(dashboard.name, request.name);
                      // The dashboard's description is itself optional, so the whole optional is
                      // assigned and replace_if_given, which unwraps one, does not fit. An absent
                      // description keeps the old one; an empty text replaces it.
                      if (request.description) dashboard.description = std::move(request.description);
                      replace_if_given(dashboard.layout, request.layout);
                      replace_if_given(dashboard.refresh_interval, request.refresh_interval);
                      replace_if_given(dashboard.time_range, request.time_range);
                      replace_if_given(dashboard.variables, request.variables);
                      return {};
                    });
                    // The id is the one part of the request that the callback does not move from,
                    // so it can still be logged here.
                    if (done) TESSALINE_LOG_INFO("仪表板已更新: {}", request.id);
                    return done;
                  });
  table.add_async("add_widget_to_dashboard", {"request", "dashboardStorage"},
                  [](CreateWidgetRequest request, std::shared_ptr<DashboardStorage> storage) -> utils::Result<Json> {
                    TESSALINE_LOG_DEBUG("添加组件到仪表板: {}", request.dashboard_id);
                    // Declared outside the callback because the new id is made inside it and is
                    // needed afterwards, for the log and for the answer.
                    std::string widget_id;
                    auto done = storage->edit(request.dashboard_id, [&](Dashboard& dashboard) -> utils::Status {
                      // The id is made here and not taken from the page, which learns it from the
                      // command's answer.
                      widget_id = utils::new_uuid_v4();
                      // The new widget goes to the end of the list. Position and refresh interval
                      // are copied, the other parts moved; dashboard_id stays untouched for the
                      // log line below.
                      dashboard.widgets.push_back(DashboardWidget{.id = widget_id,
                                                                  .widget_type = std::move(request.widget_type),
                                                                  .title = std::move(request.title),
                                                                  .position = request.position,
                                                                  .config = std::move(request.config),
                                                                  .query = std::move(request.query),
                                                                  .database = std::move(request.database),
                                                                  .refresh_interval = request.refresh_interval});
                      return {};
                    });
                    // The edit yields a Status and the command a Json, so the error has to be
                    // handed over by itself. On failure the id made above is dropped and not
                    // reported.
                    if (!done) return std::unexpected(done.error());
                    TESSALINE_LOG_INFO("组件已添加到仪表板: {} -> {}", request.dashboard_id, widget_id);
                    return Json(widget_id);
                  });
  table.add_async("update_dashboard_widget", {"request", "dashboardStorage"},
                  [](UpdateWidgetRequest request, std::shared_ptr<DashboardStorage> storage) {
                    TESSALINE_LOG_DEBUG("更新仪表板组件: {} -> {}", request.dashboard_id, request.widget_id);
                    auto done = storage->edit(request.dashboard_id, [&](Dashboard& dashboard) -> utils::Status {
                      // Looked up inside the callback, on the very dashboard being edited, since a
                      // pointer taken from another copy would change nothing here.
                      auto* widget = find_widget(dashboard, request.widget_id);
                      // The check comes before the first replacement, so a request for an unknown
                      // widget leaves every field of the dashboard as it was.
                      if (widget == nullptr)
                        return std::unexpected(utils::Error::not_found("组件不存在").with_key("widget_missing"));
                      replace_if_given(widget->title, request.title);
                      replace_if_given(widget->position, request.position);
                      replace_if_given(widget->config, request.config);
                      replace_if_given(widget->query, request.query);
                      replace_if_given(widget->database, request.database);
                      // Optional on both sides, like the description above: an absent interval
                      // means no change, so a request cannot use it to clear an interval already
                      // set.
                      if (request.refresh_interval) widget->refresh_interval = request.refresh_interval;
                      return {};
                    });
                    if (done) TESSALINE_LOG_INFO("仪表板组件已更新: {} -> {}", request.dashboard_id, request.widget_id);
                    return done;
                  });
  table.add_async("remove_widget_from_dashboard", {"dashboardId", "widgetId", "dashboardStorage"},
                  [](std::string dashboard_id, std::string widget_id, std::shared_ptr<DashboardStorage> storage) {
                    TESSALINE_LOG_DEBUG("从仪表板删除组件: {} -> {}", dashboard_id, widget_id);
                    auto done = storage->edit(dashboard_id, [&](Dashboard& dashboard) -> utils::Status {
                      // Searches by the id member directly, not through find_widget, because erase
                      // needs an iterator. It takes the first match, as find_widget does, so with
                      // a repeated id just one widget goes.
                      auto found = std::ranges::find(dashboard.widgets, widget_id, &DashboardWidget::id);
                      // The end iterator must not reach erase, so a missing widget returns here,
                      // with the same error key as an update of one.
                      if (found == dashboard.widgets.end())
                        return std::unexpected(utils::Error::not_found("组件不存在").with_key("widget_missing"));
                      dashboard.widgets.erase(found);
                      return {};
                    });
                    if (done) TESSALINE_LOG_INFO("组件已从仪表板删除: {} -> {}", dashboard_id, widget_id);
                    return done;
                  });

  // The two catalogues take no arguments and no storage; they are built afresh from the constant
  // tables on each call.
  table.add_async("get_chart_types", [] { return chart_types(); });
  table.add_async("get_color_schemes", [] { return color_schemes(); });
}

}  // namespace tessaline::commands
