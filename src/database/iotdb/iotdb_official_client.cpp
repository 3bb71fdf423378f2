/*
 * Implements the IoTDB backend on top of the Thrift session client: it opens the session when
 * first needed, runs statements and turns their answers into results and name lists. Statements go
 * through run(), which makes sure of a session and marks the failure when there is none. The
 * listings rely on that mark: a refused statement makes them try the next form or return an empty
 * list, while a lost session ends them with an error. Version and session are remembered between
 * calls. Stopping a query is done from a second, short-lived session, because the first one is
 * waiting for its answer.
 */
#include "database/iotdb/iotdb_official_client.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <initializer_list>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "database/iotdb/drivers/official_thrift.hpp"
#include "database/iotdb/management_nodes.hpp"
#include "database/iotdb/paths.hpp"
#include "database/iotdb/server_probe.hpp"
#include "database/iotdb/tree_nodes.hpp"
#include "utils/cancel_steps.hpp"
#include "utils/config.hpp"
#include "utils/logger.hpp"

namespace tessaline::database {
namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::database::iotdb_official_client";

namespace drivers = iotdb::drivers;
using drivers::OfficialThriftClient;
using drivers::StatementAnswer;
using iotdb::extract_device_path;
using iotdb::path_nodes;
using iotdb::system_info_names;
using iotdb::VersionItem;
using utils::Error;
using utils::Result;

//! `text` filled with the error's own message; its cause (an OS or transport reason) stays below.
//! The page's key of a lead this client words ("连接IoTDB服务器失败: {}").
std::string lead_key(std::string_view format) {
  // Matches the lead's opening words, without the placeholder. The formats come from connect(); a
  // lead that is not listed yields an empty key.
  if (format.starts_with("连接IoTDB服务器失败")) return "iotdb_connect_failed";
  if (format.starts_with("打开IoTDB会话失败")) return "iotdb_session_failed";
  return {};
}

// Puts a lead before an error's message while keeping what the error carries: its key and values
// where it has them, and its cause or, without one, its kind.
Error wrapped(std::string_view format, const Error& error) {
  std::string text = fmt::format(fmt::runtime(format), error.message());
  // The lead joins the error's own text; the page names it by the error's key where it has one.
  auto key = error.key().empty() ? lead_key(format) : error.key();
  // The key's values go with it (the refused certificate's names).
  auto args = error.key().empty() ? std::vector<std::string>() : error.args();
  if (const Error* cause = error.cause()) {
    auto joined = Error(std::move(text), *cause).with_key(std::move(key), std::move(args));
    // The joined error is built from the cause, so the wish to keep causes quiet has to be set on
    // it again.
    return error.causes_quiet() ? Error(joined).quiet_causes() : joined;
  }
  return Error(std::move(text), error.kind()).with_key(std::move(key), std::move(args));
}

//! A statement as SHOW QUERIES lists it and as it was sent read alike (spacing, case, a last ";").
std::string comparable_statement(std::string_view text) {
  // Whitespace is dropped, not merely collapsed: "SELECT * FROM root.sg ;" becomes
  // "select*fromroot.sg". Semicolons are removed from the end after that, so a blank before or
  // behind them makes no difference.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The cast matters for UTF-8 text: the character functions are undefined for negative values,
    // which bytes above 127 can be in a plain char.
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  while (!out.empty() && out.back() == ';') out.pop_back();
  return out;
}

//! A query id as the server makes them ("20261225_062600_00042_1"): nothing else goes into KILL QUERY.
bool plain_query_id(std::string_view id) {
  return !id.empty() &&
         std::ranges::all_of(id, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Marks a statement's failure as the session's (none could be opened), not the statement's own.
constexpr std::string_view NO_SESSION = "iotdb:no-session";

// The mark travels in the error's detail and is set by run(). Callers ask for it before they treat
// a failure as the statement's own.
bool no_session(const Error& error) { return error.detail() == NO_SESSION; }

// Finding out what the server speaks instead stays short: each attempt answers at once from the
// right server.
constexpr std::chrono::milliseconds MISMATCH_PROBE_LIMIT{5000};

// Folds ASCII letters alone, independent of the locale. The lengths are compared first because
// std::equal reads the right side for as long as the left one lasts.
bool same_name(std::string_view left, std::string_view right) {
  return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(a) == lower(b);
         });
}

//! The column of the first name the answer has (names of several server generations).
std::optional<std::size_t> column_named(const StatementAnswer& answer, std::initializer_list<std::string_view> names) {
  // Names are the outer loop, so their order counts more than that of the columns: with names
  // BuildInfo, Build and columns Build, BuildInfo the result is column 1.
  for (auto name : names)
    for (std::size_t column = 0; column < answer.columns.size(); ++column)
      if (same_name(answer.columns[column], name)) return column;
  return std::nullopt;
}

//! The text cells of one column, in row order.
std::vector<std::string> column_texts(const StatementAnswer& answer, std::optional<std::size_t> column) {
  // Rows that are too short and cells that are not text are skipped, so the list can be shorter
  // than the answer and its indexes are not row numbers. No column gives an empty list.
  std::vector<std::string> texts;
  if (!column) return texts;
  for (auto row : answer.rows)
    if (*column < row.size() && row[*column].is_text()) texts.emplace_back(row[*column].text());
  return texts;
}

//! The column named so, else the first one.
std::vector<std::string> named_or_first(const StatementAnswer& answer, std::initializer_list<std::string_view> names) {
  // The fallback to column 0 lets an answer with an unfamiliar heading still be used. Only an
  // answer without columns ends with no column at all.
  auto column = column_named(answer, names);
  if (!column && !answer.columns.empty()) column = 0;
  return column_texts(answer, column);
}

// Takes the first integer cell, row by row, whatever its column is called. An answer without one
// gives nothing, which is different from a count of 0.
std::optional<std::uint64_t> count_cell(const StatementAnswer& answer) {
  for (auto row : answer.rows)
    for (auto cell : row)
      if (cell.is_integer()) return cell.unsigned_integer();
  return std::nullopt;
}

struct ServerVersion {
  std::string version;
  std::uint32_t major = 1;
};

// The whole piece has to be a number that fits 32 bits: "13" gives 13, while "1-rc", an empty
// piece and an overflow give nothing. A leading plus is removed because from_chars does not accept
// one.
std::optional<std::uint32_t> version_piece(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  std::uint32_t value = 0;
  auto [end, failure] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (piece.empty() || failure != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

ServerVersion parse_server_version(std::string text) {
  // The text is moved into the result first and the view is taken from there; a view of the
  // parameter would refer to a moved-from string.
  ServerVersion version{.version = std::move(text)};
  std::string_view text_view = version.version;
  // "0.13.4" gives 0 and "1.3.2" gives 1. Without a dot the whole text is the piece, and a text
  // that is no number, such as "v1.3", falls back to 1, the newer statement order.
  version.major = version_piece(text_view.substr(0, text_view.find('.'))).value_or(1);
  return version;
}

// Names tried below root when the listings found nothing. There are 27, each costing up to two
// statements, so a longer list makes the last step of probe_storage_groups slower.
constexpr std::string_view PROBE_NAMES[] = {
    "test", "demo", "example",    "sample", "vehicle", "energy",   "medical", "agriculture", "factory",
    "home", "city", "datacenter", "data",   "sensor",  "device",   "monitor", "log",         "metric",
    "dev",  "prod", "staging",    "local",  "db",      "database", "storage", "ts",          "timeseries"};

// One connection's client. Creating it opens nothing; the first call that needs the server does.
class IoTDBOfficialClient final : public IoTDBBackend {
 public:
  explicit IoTDBOfficialClient(drivers::SessionSettings settings) : settings_(std::move(settings)) {}

  const std::string& host() const override { return settings_.host; }
  std::uint16_t port() const override { return settings_.port; }

  // Cheap when a session is held, so run() can call it before each statement. It trusts the
  // session's own state and does not ask the server.
  utils::Status connect() override {
    if (session_ && session_->session_valid()) {
      TESSALINE_LOG_DEBUG("IoTDB连接已存在且会话有效，跳过重新连接");
      return {};
    }
    if (session_) TESSALINE_LOG_WARN("IoTDB会话已失效，需要重新连接");
    TESSALINE_LOG_INFO("连接到IoTDB服务器: {}:{}", settings_.host, settings_.port);
    // Built aside and moved into session_ once both steps have succeeded. A failed attempt closes
    // its own half-open client and leaves session_ as it was.
    auto fresh = std::make_unique<OfficialThriftClient>(settings_);
    if (auto connected = fresh->connect(); !connected)
      return std::unexpected(
          explained("连接IoTDB服务器失败: {}", connected.error(), iotdb::rpc_open_failure(connected.error())));
    auto opened = fresh->open_session();
    if (!opened) {
      // A refused login is the server's answer; a broken exchange may be a protocol the server
      // does not speak.
      if (opened.error().kind() != utils::ErrorKind::Network)
        return std::unexpected(wrapped("打开IoTDB会话失败: {}", opened.error()));
      // No open failure is passed because the channel did open; it was the first exchange on it
      // that broke.
      return std::unexpected(explained("打开IoTDB会话失败: {}", opened.error(), std::nullopt));
    }
    TESSALINE_LOG_INFO("IoTDB连接建立成功，会话ID: {}", *opened);
    session_ = std::move(fresh);
    return {};
  }

  bool has_session() const override { return session_ && session_->session_valid(); }

  utils::Status execute_statement(std::string_view statement) override {
    TESSALINE_RETURN_IF_ERROR(run(statement));
    return {};
  }

  Result<QueryResult> execute_query(std::string_view statement) override { return query(statement, nullptr, false); }

  Result<QueryResult> execute_query_streamed(std::string_view statement, const FirstSeriesSink& sink) override {
    // The sink is captured by reference, which holds because query() returns after the last batch.
    // The names are copied for each batch, since each series carries its own. The call comes from
    // the session's thread.
    drivers::AnswerSink rows_sink = [&sink](const std::vector<std::string>& columns, Rows&& rows) {
      return sink(Series{.name = "default", .columns = columns, .values = std::move(rows)});
    };
    // An answer's rows stay within the row limit, as when it is read whole; an export takes them all.
    return query(statement, &rows_sink, sink.for_answer());
  }

  // Shared by the kept and the streamed form. With a sink the rows have already gone there, and
  // the result carries the column names, the timing and a possible warning.
  Result<QueryResult> query(std::string_view statement, const drivers::AnswerSink* sink, bool limit_handed) {
    // Taken before the statement is sent, so it bounds how long the server can have been running
    // it; kill_own_query relies on that. The cancel step gets copies of settings and text because
    // it works without this object.
    const auto start = std::chrono::steady_clock::now();
    // A stop of the run tells the server, from a session of its own: this one waits on the answer.
    utils::ScopedCancelStep kill_on_stop(
        [settings = settings_, text = std::string(statement), start] { return kill_own_query(settings, text, start); });
    TESSALINE_ASSIGN_OR_RETURN(auto answer, run(statement, sink, limit_handed));
    const auto elapsed = static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()));
    // Truncation and row count are read now, because the answer's rows are moved into the series
    // below.
    const bool truncated = answer.truncated;
    const std::size_t kept = answer.rows.size() + answer.handed;
    // A statement whose answer has no columns, such as an update, leaves the item without a
    // series.
    QueryResultItem item;
    // Built in place: braced lists would copy the rows, twice.
    if (!answer.columns.empty())
      item.series.emplace().push_back(
          Series{.name = "default", .columns = std::move(answer.columns), .values = std::move(answer.rows)});
    std::vector<QueryResultItem> items;
    items.push_back(std::move(item));
    auto result = query_result_from_items(std::move(items), elapsed);
    // A cut answer is still a success; the message tells the reader that it is not whole. The
    // number given is what was kept or handed over.
    if (truncated) {
      auto text = fmt::format("结果超过 {} 行，只返回了前 {} 行", settings_.max_rows, kept);
      result.messages = std::vector<ExecutionMessage>{
          ExecutionMessage{.type = MessageType::Warning, .timestamp = utils::utc_now(), .message = std::move(text)}};
    }
    TESSALINE_LOG_INFO("IoTDB查询执行成功: {} 行结果，耗时: {}ms", result.row_count.value_or(0), elapsed);
    return result;
  }

  Result<std::vector<std::string>> get_storage_groups() override {
    TESSALINE_LOG_DEBUG("获取IoTDB存储组列表");
    // Without a session there is nothing to list: that is a failure, not an empty server.
    TESSALINE_RETURN_IF_ERROR(connect());
    // Asking for the version can fail without harm: an unknown version takes the order for newer
    // servers.
    const ServerVersion* version = known_server_version();
    // 0.x servers know only STORAGE GROUP statements.
    const std::vector<std::string_view> order =
        version && version->major == 0
            ? std::vector<std::string_view>{"SHOW STORAGE GROUP", "SHOW DATABASES", "SHOW DATABASE", "LIST DATABASE"}
            : std::vector<std::string_view>{"SHOW DATABASES", "SHOW DATABASE", "SHOW STORAGE GROUP", "LIST DATABASE"};
    TESSALINE_LOG_DEBUG("IoTDB 版本: {}, 优先查询: {}", version ? version->version : std::string("未知"),
                        order.front());
    // The first statement that yields names wins. A refusal and an empty answer both lead to the
    // next form, since a server may know one of them and not another.
    for (auto statement : order) {
      auto answer = run(statement);
      if (!answer) {
        // With no session the remaining statements would fail in the same way, each after trying
        // to connect again.
        if (no_session(answer.error())) return std::unexpected(std::move(answer).error());
        TESSALINE_LOG_DEBUG("查询 '{}' 失败: {}", statement, answer.error().render());
        continue;
      }
      auto names = named_or_first(*answer, {"Database", "storage group"});
      if (names.empty()) {
        TESSALINE_LOG_DEBUG("查询 '{}' 没有返回存储组数据", statement);
        continue;
      }
      TESSALINE_LOG_INFO("使用查询 '{}' 获取到 {} 个存储组: {}", statement, names.size(), names);
      return names;
    }
    TESSALINE_LOG_DEBUG("所有存储组查询都失败，尝试智能探测存储组");
    // Reached when no listing gave a name. An empty result from here is a valid answer: the server
    // has nothing that could be found.
    TESSALINE_ASSIGN_OR_RETURN(auto found, probe_storage_groups());
    if (found.empty())
      TESSALINE_LOG_INFO("没有找到任何存储组，返回空列表");
    else
      TESSALINE_LOG_INFO("通过智能探测找到 {} 个存储组: {}", found.size(), found);
    return found;
  }

  Result<std::vector<std::string>> get_devices(std::string_view storage_group) override {
    TESSALINE_LOG_DEBUG("获取IoTDB设备列表: {}", storage_group);
    // The argument can be a management container's label key instead of a path, so this comes
    // before the path check, which is meant for paths.
    if (auto listed = management_list(storage_group)) return *listed;
    TESSALINE_RETURN_IF_ERROR(connect());
    // An empty group and "root" both stand for the whole tree; `path` then stays empty and is not
    // used.
    const bool whole_tree = storage_group.empty() || storage_group == "root";
    std::string path;
    if (!whole_tree) {
      // The path becomes part of statement text below, so it is checked and written out first; a
      // bad one ends the call.
      TESSALINE_ASSIGN_OR_RETURN(path, iotdb::checked_iotdb_path(storage_group));
    }
    // From the narrow form to the wide one: for root.sg first SHOW DEVICES root.sg, then SHOW
    // DEVICES root.sg.**. The second is sent when the first was refused or named no device.
    const std::vector<std::string> statements =
        whole_tree ? std::vector<std::string>{"SHOW DEVICES", "SHOW DEVICES root", "SHOW DEVICES root.**"}
                   : std::vector<std::string>{"SHOW DEVICES " + path, "SHOW DEVICES " + path + ".**"};
    for (const auto& statement : statements) {
      auto answer = run(statement);
      if (!answer) {
        if (no_session(answer.error())) return std::unexpected(std::move(answer).error());
        TESSALINE_LOG_DEBUG("设备查询 '{}' 失败: {}", statement, answer.error().render());
        continue;
      }
      auto devices = named_or_first(*answer, {"Device", "devices"});
      std::erase_if(devices, [](const std::string& device) { return device.empty(); });
      if (devices.empty()) {
        TESSALINE_LOG_DEBUG("设备查询 '{}' 没有返回设备数据", statement);
        continue;
      }
      // std::unique removes neighbouring duplicates only, so the list has to be sorted first.
      std::sort(devices.begin(), devices.end());
      devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
      TESSALINE_LOG_INFO("使用设备查询 '{}' 获取到 {} 个设备: {}", statement, devices.size(), devices);
      return devices;
    }
    TESSALINE_LOG_DEBUG("所有设备查询都失败，尝试从时间序列中提取设备");
    // Second way to the same list: a series path contains its device's path, so devices can be
    // derived where SHOW DEVICES gave none.
    const std::vector<std::string> series_statements =
        whole_tree ? std::vector<std::string>{"SHOW TIMESERIES", "SHOW TIMESERIES root.**"}
                   : std::vector<std::string>{"SHOW TIMESERIES " + path + ".**"};
    for (const auto& statement : series_statements) {
      auto answer = run(statement);
      if (!answer) {
        if (no_session(answer.error())) return std::unexpected(std::move(answer).error());
        TESSALINE_LOG_DEBUG("时间序列查询 '{}' 失败: {}", statement, answer.error().render());
        continue;
      }
      // The set removes repeats, since a device turns up once for each of its series, and it also
      // gives the sorted order that the first way returns.
      std::set<std::string> devices;
      for (const auto& series : named_or_first(*answer, {"Timeseries", "timeseries"}))
        if (series.size() >= 5 && series.starts_with("root."))
          if (auto device = extract_device_path(series); !device.empty()) devices.insert(std::move(device));
      if (devices.empty()) {
        TESSALINE_LOG_DEBUG("时间序列查询 '{}' 没有返回设备数据", statement);
        continue;
      }
      std::vector<std::string> sorted(devices.begin(), devices.end());
      TESSALINE_LOG_INFO("使用时间序列查询 '{}' 获取到 {} 个设备（去重后）: {}", statement, sorted.size(), sorted);
      return sorted;
    }
    TESSALINE_LOG_INFO("没有找到任何设备，返回空列表");
    // Refused statements end here as well, so an empty list means that no device could be found,
    // not that the server confirmed there are none.
    return std::vector<std::string>{};
  }

  // Unlike the listings above it has one statement and no fallback, so a refusal is returned to
  // the caller as an error.
  Result<std::vector<std::string>> get_timeseries(std::string_view device_path) override {
    TESSALINE_LOG_DEBUG("获取设备 {} 的时间序列", device_path);
    TESSALINE_ASSIGN_OR_RETURN(auto path, iotdb::checked_iotdb_path(device_path));
    // A single star matches one level, so series of devices nested deeper are left out.
    const std::string statement = fmt::format("SHOW TIMESERIES {}.*", path);
    TESSALINE_LOG_DEBUG("时间序列查询: {}", statement);
    TESSALINE_ASSIGN_OR_RETURN(auto answer, run(statement));
    std::vector<std::string> names;
    for (const auto& series : named_or_first(answer, {"Timeseries", "timeseries"})) {
      auto nodes = path_nodes(series);
      // The last node is the measurement: root.sg.d1.s1 gives s1. A path that yields no nodes is
      // kept whole, so that the entry does not vanish.
      names.push_back(nodes.empty() ? series : nodes.back());
    }
    TESSALINE_LOG_INFO("设备 {} 的时间序列: {}", device_path, names);
    return names;
  }

  Result<std::vector<TreeNode>> get_tree_children(std::string_view parent_node_id, std::string_view node_type,
                                                  const std::optional<nlohmann::json>& metadata) override {
    // The tree builder reaches this client through callbacks. They capture `this`, which is fine
    // for a local that is gone when the call returns.
    const iotdb::TreeListings listings{
        .storage_groups = [this] { return get_storage_groups(); },
        .devices = [this](std::string_view group) { return get_devices(group); },
        .timeseries = [this](std::string_view device) { return get_timeseries(device); },
        .functions = [this] { return get_functions(); },
        .triggers = [this] { return get_triggers(); },
        .schema_templates = [this] { return get_schema_templates(); },
        .version_items = [this] { return version_info(); },
    };
    return iotdb::tree_children(listings, parent_node_id, node_type, metadata);
  }

 private:
  //! KILL QUERY for the statement a run of ours sent at `started`, found in SHOW QUERIES: the same
  //! text, the one begun closest after ours.
  static utils::Status kill_own_query(const drivers::SessionSettings& settings, const std::string& statement,
                                      std::chrono::steady_clock::time_point started) {
    // A session of its own, closed by its destructor on each way out. The function is static and
    // works on copies, because the client's session is occupied by the very statement to be
    // stopped.
    OfficialThriftClient session(settings);
    auto failed = [](const Error& cause) {
      return std::unexpected(Error("停止服务器上的语句失败", cause).with_key("kill_failed", {cause.message()}));
    };
    if (auto connected = session.connect(); !connected) return failed(connected.error());
    if (auto opened = session.open_session(); !opened) return failed(opened.error());
    auto listed = session.execute_statement("SHOW QUERIES");
    if (!listed) return failed(listed.error());
    auto column = [&](std::string_view name) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < listed->columns.size(); ++i)
        if (listed->columns[i] == name) return i;
      return std::nullopt;
    };
    auto id_column = column("QueryId"), text_column = column("Statement"), elapsed_column = column("ElapsedTime");
    // Without an id or a text column the statement cannot be recognised. That is not reported as
    // an error, and nothing is killed.
    if (!id_column || !text_column) return {};
    const auto wanted = comparable_statement(statement);
    // The server's clock counts from a little after ours: a second of slack.
    const double longest = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() + 1.0;
    // The best match so far and its running time. The starting value of -1 lets a statement with
    // an elapsed time of 0 be chosen.
    std::optional<std::string> chosen;
    double chosen_for = -1;
    for (auto row : listed->rows) {
      if (row.size() <= std::max(*id_column, *text_column)) continue;
      if (comparable_statement(row[*text_column].text()) != wanted) continue;
      std::string id(row[*id_column].text());
      // The id is the server's own; anything else in it would change the statement.
      if (!plain_query_id(id)) continue;
      // Stays 0 when the answer has no elapsed column; the first statement with the same text is
      // then taken. Text cells are parsed as numbers, and one that does not parse counts as 0 too.
      double elapsed = 0;
      if (elapsed_column && *elapsed_column < row.size()) {
        auto cell = row[*elapsed_column];
        elapsed = cell.is_number() ? cell.number() : std::strtod(std::string(cell.text()).c_str(), nullptr);
      }
      // Drops statements that began before ours and keeps the longest-running of the rest. If ours
      // was sent 5 s ago, the bound is 6 s: among equal texts running 2, 4.8 and 30 s, the last is
      // too old and 4.8 wins over 2.
      if (elapsed > longest || elapsed <= chosen_for) continue;
      chosen = std::move(id);
      chosen_for = elapsed;
    }
    // Ended meanwhile: nothing is left to stop.
    if (!chosen) return {};
    if (auto killed = session.execute_statement(fmt::format("KILL QUERY '{}'", *chosen)); !killed)
      return failed(killed.error());
    TESSALINE_LOG_INFO("已停止服务器上的语句 {}", *chosen);
    return {};
  }

  // The way for this client's statements to its session. It connects when needed and marks a
  // failure to do so with NO_SESSION; an error from the statement itself is passed on as it is.
  Result<StatementAnswer> run(std::string_view statement, const drivers::AnswerSink* sink = nullptr,
                              bool limit_handed = false) {
    if (auto connected = connect(); !connected) {
      Error failure = std::move(connected).error();
      return std::unexpected(std::move(failure).with_detail(std::string(NO_SESSION)));
    }
    if (!session_)
      return std::unexpected(Error("IoTDB客户端未连接", utils::ErrorKind::Connection)
                                 .with_key("iotdb_not_connected")
                                 .with_detail(std::string(NO_SESSION)));
    return session_->execute_statement(statement, sink, limit_handed);
  }

 public:
  // Asks once and remembers either outcome: the version, or that the server would not tell it.
  // Later calls then cost no statement.
  Result<std::string> server_version() override {
    if (!version_) {
      const Error untold("服务器没有报告版本");
      if (version_untold_) return std::unexpected(untold);
      auto answer = run("SHOW VERSION");
      if (!answer) {
        // A server that refuses the statement is not asked again; one not reached is.
        version_untold_ = !no_session(answer.error());
        return std::unexpected(std::move(answer).error());
      }
      auto versions = named_or_first(*answer, {"Version", "version"});
      // An answer without a version is remembered like a refusal, so that listings do not repeat
      // the question each time.
      if (versions.empty()) {
        version_untold_ = true;
        return std::unexpected(untold);
      }
      version_ = parse_server_version(std::move(versions.front()));
    }
    return version_->version;
  }

 private:
  //! The server's version once it has told it; nothing when it cannot be asked.
  const ServerVersion* known_server_version() {
    // The pointer leads into version_, which is not assigned again once it is set, so it stays
    // good for as long as this client exists.
    if (!server_version()) return nullptr;
    return &*version_;
  }

  //! Explains why a session could not be opened: when the server answers in another protocol or
  //! TLS setting than the connection's, the message says which setting to change.
  Error explained(std::string_view format, const Error& error, std::optional<iotdb::RpcOpenFailure> failure) {
    // Probes the server within five seconds or the connect timeout, whichever is shorter. No hint
    // means that no mismatch was found, and the original error is used.
    auto hint = iotdb::rpc_link_mismatch(settings_.host, settings_.port, settings_.link, failure,
                                         std::min(MISMATCH_PROBE_LIMIT, settings_.connect_timeout));
    if (!hint) return wrapped(format, error);
    // The probed reason replaces the transport's words (an "oversized frame", a time-out of the
    // handshake), which would only mislead; they stay in the log.
    TESSALINE_LOG_WARN("IoTDB服务器与连接设置不一致: {} ({})", *hint, error.render());
    // The page's keys: of the lead, and of each of the probe's own hints the text names.
    const bool connecting = format.starts_with("连接IoTDB服务器失败");
    // The flat form of the explanation: lead and hint in one text. It is returned when the hint is
    // not made up of the known sentences and so cannot be given keys of its own.
    auto explanation = Error(fmt::format(fmt::runtime(format), *hint), utils::ErrorKind::Configuration)
                           .with_key(connecting ? "iotdb_connect_failed" : "iotdb_session_failed");
    // Maps a sentence of the probe to its page key by exact comparison; other text gives an empty
    // key.
    auto hint_key = [](std::string_view text) -> std::string_view {
      if (text == iotdb::HINT_SERVER_COMPACT) return "iotdb_server_compact";
      if (text == iotdb::HINT_SERVER_BINARY) return "iotdb_server_binary";
      if (text == iotdb::HINT_SERVER_TLS) return "iotdb_server_tls";
      if (text == iotdb::HINT_SERVER_PLAIN) return "iotdb_server_plain";
      return {};
    };
    // Joins two hints when both the protocol and the TLS setting differ. The mark takes three
    // bytes in UTF-8, so the second hint starts at joint plus its size, not plus one.
    constexpr std::string_view BOTH = "；";
    const std::string_view text = *hint;
    const auto joint = text.find(BOTH);
    std::optional<Error> hints;
    if (joint == std::string_view::npos) {
      if (auto key = hint_key(text); !key.empty())
        hints = Error(std::string(text), utils::ErrorKind::Configuration).with_key(std::string(key));
    } else if (auto first = hint_key(text.substr(0, joint)), second = hint_key(text.substr(joint + BOTH.size()));
               !first.empty() && !second.empty()) {
      // Two hints become a chain: the outer error has the whole text and the first key, its cause
      // the second sentence and key. The cause is quiet because its words are already in the outer
      // text.
      hints = Error::wrap(std::string(text),
                          Error(std::string(text.substr(joint + BOTH.size())), utils::ErrorKind::Configuration)
                              .with_key(std::string(second)))
                  .quiet_causes()
                  .with_key(std::string(first));
    }
    if (!hints) return explanation;
    // The lead is the outermost error here and carries no placeholder, as the hint follows as its
    // cause.
    return Error::wrap(std::string(connecting ? "连接IoTDB服务器失败" : "打开IoTDB会话失败"), std::move(*hints))
        .with_key(connecting ? "iotdb_connect_failed" : "iotdb_session_failed");
  }

  // Last resort for finding databases: derives them from series, devices and child paths, then
  // guesses common names. The steps add to one list, and repeats are removed at the end.
  Result<std::vector<std::string>> probe_storage_groups() {
    TESSALINE_LOG_DEBUG("开始智能探测存储组");
    std::vector<std::string> candidates;
    std::optional<Error> lost;
    // A statement the server refuses proves nothing; a session that is gone ends the search.
    auto ask = [&](std::string_view statement) -> std::optional<StatementAnswer> {
      // Once the session is lost, the remaining questions return at once without trying to connect
      // again, so the steps below need no check of their own.
      if (lost) return std::nullopt;
      auto answer = run(statement);
      if (answer) return std::move(*answer);
      if (no_session(answer.error())) lost = std::move(answer).error();
      return std::nullopt;
    };
    // Reduces longer paths to their first two nodes: root.sg.d1.s1 becomes root.sg. That takes the
    // database to be one level below root.
    auto first_two = [&](std::string_view statement, std::initializer_list<std::string_view> names) {
      auto answer = ask(statement);
      if (!answer) return;
      for (const auto& path : named_or_first(*answer, names)) {
        if (path.size() < 5 || !path.starts_with("root.")) continue;
        auto nodes = path_nodes(path);
        if (nodes.size() >= 2) candidates.push_back(iotdb::iotdb_path_text({nodes[0], nodes[1]}));
      }
    };
    TESSALINE_LOG_DEBUG("尝试通过SHOW TIMESERIES探测存储组");
    first_two("SHOW TIMESERIES", {"Timeseries"});
    TESSALINE_LOG_DEBUG("尝试通过SHOW DEVICES探测存储组");
    first_two("SHOW DEVICES", {"Device"});
    TESSALINE_LOG_DEBUG("尝试通过SHOW CHILD PATHS探测存储组");
    for (std::string_view statement : {"SHOW CHILD PATHS root", "SHOW CHILD PATHS root.*"}) {
      auto answer = ask(statement);
      if (!answer) continue;
      // Only paths of exactly two nodes count. The second statement lists one level deeper, and
      // its longer paths are not databases in this sense.
      for (const auto& path : named_or_first(*answer, {"ChildPaths"}))
        if (path.size() >= 5 && path.starts_with("root.") && path_nodes(path).size() == 2) candidates.push_back(path);
    }
    TESSALINE_LOG_DEBUG("尝试通过COUNT TIMESERIES探测存储组");
    // Guessing common names is worth its 54 statements only when some timeseries exist at all.
    if (auto counted = ask("COUNT TIMESERIES root.**"); counted && count_cell(*counted).value_or(0) > 0) {
      TESSALINE_LOG_DEBUG("探测常见的存储组模式");
      for (auto name : PROBE_NAMES) {
        const std::string path = fmt::format("root.{}", name);
        // A refusal and an answer without rows both count as a miss.
        auto hit = [&](const std::string& statement) {
          auto answer = ask(statement);
          return answer && !answer->rows.empty();
        };
        // The second statement is sent only when the first one missed.
        if (hit("SHOW CHILD PATHS " + path) || hit(fmt::format("COUNT TIMESERIES {}.**", path))) {
          TESSALINE_LOG_DEBUG("通过模式探测发现存储组: {}", path);
          candidates.push_back(path);
        }
      }
    }
    // Whatever was found before the session was lost is given up, because a partial list would
    // look like a complete one.
    if (lost) return std::unexpected(std::move(*lost));
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    TESSALINE_LOG_DEBUG("智能探测完成，找到 {} 个存储组: {}", candidates.size(), candidates);
    return candidates;
  }

  //! The list of a management container named by its label key in place of a storage group.
  std::optional<Result<std::vector<std::string>>> management_list(std::string_view label_key) {
    // No value means that the key names no container, and get_devices goes on to treat it as a
    // path. A container type without a list below ends the same way.
    const auto& containers = iotdb::management_containers();
    auto found = std::ranges::find(containers, label_key, &iotdb::ManagementContainer::label_key);
    if (found == containers.end()) return std::nullopt;
    TESSALINE_LOG_DEBUG("处理管理节点: {}", label_key);
    switch (found->type) {
      case TreeNodeType::SystemInfo:
        // These names are fixed and need no server; the other lists run a statement.
        return system_info_names();
      case TreeNodeType::VersionInfo:
        return get_version_info_items();
      case TreeNodeType::SchemaTemplate:
        return get_schema_templates();
      case TreeNodeType::Function:
        return get_functions();
      case TreeNodeType::Trigger:
        return get_triggers();
      default:
        return std::nullopt;
    }
  }

  //! A statement the server refuses lists nothing; a missing session is a failure.
  Result<std::vector<std::string>> listed(std::string_view statement, std::initializer_list<std::string_view> names,
                                          std::string_view failure) {
    // Shared by triggers, functions and templates, which not every server offers. The names are
    // tried in the given order, and the first column serves when none of them fits.
    auto answer = run(statement);
    if (!answer) {
      if (no_session(answer.error())) return std::unexpected(std::move(answer).error());
      TESSALINE_LOG_WARN("{}: {}", failure, answer.error().render());
      return std::vector<std::string>{};
    }
    return named_or_first(*answer, names);
  }

  Result<std::vector<std::string>> get_triggers() {
    TESSALINE_LOG_DEBUG("获取触发器列表");
    return listed("SHOW TRIGGERS", {"TriggerName", "trigger"}, "获取触发器列表失败");
  }
  Result<std::vector<std::string>> get_functions() {
    TESSALINE_LOG_DEBUG("获取函数列表");
    return listed("SHOW FUNCTIONS", {"FunctionName", "function name"}, "获取函数列表失败");
  }
  Result<std::vector<std::string>> get_schema_templates() {
    TESSALINE_LOG_DEBUG("获取模式模板");
    return listed("SHOW SCHEMA TEMPLATES", {"TemplateName", "template name"}, "获取模式模板失败");
  }
  Result<std::vector<VersionItem>> version_info() {
    TESSALINE_LOG_DEBUG("获取版本信息项目");
    // Asks anew instead of using version_, which holds the version text but not the build.
    auto answer = run("SHOW VERSION");
    if (!answer) {
      if (no_session(answer.error())) return std::unexpected(std::move(answer).error());
      TESSALINE_LOG_WARN("获取版本信息失败: {}", answer.error().render());
      return std::vector<VersionItem>{};
    }
    std::vector<VersionItem> items;
    const auto version = column_named(*answer, {"Version"});
    const auto build = column_named(*answer, {"BuildInfo", "Build"});
    // Both columns are needed for the pair of entries; with one of them absent there are no items.
    if (!version || !build) return items;
    // Entry 0 goes with the version and entry 1 with the build, so the order of that list matters
    // here.
    const auto& words = iotdb::version_info_items();
    for (auto row : answer->rows)
      if (*version < row.size() && *build < row.size() && row[*version].is_text() && row[*build].is_text())
        for (const auto& [column, word] : {std::pair{*version, words[0]}, std::pair{*build, words[1]}}) {
          std::string value(row[column].text());
          // The braces are evaluated from left to right, so the value is formatted into the text
          // before it is moved away.
          items.push_back({fmt::format("{}: {}", word.prefix, value), word.label_key, std::move(value)});
        }
    return items;
  }
  Result<std::vector<std::string>> get_version_info_items() {
    TESSALINE_ASSIGN_OR_RETURN(auto items, version_info());
    std::vector<std::string> names;
    for (auto& item : items) names.push_back(std::move(item.name));
    return names;
  }

  drivers::SessionSettings settings_;
  // Null until the first successful connect. A lost session is replaced by a whole new client and
  // not repaired here, though the client reopens its own session while running a statement.
  std::unique_ptr<OfficialThriftClient> session_;
  std::optional<ServerVersion> version_;
  // Set when the server was reached but gave no version. It stays set for as long as this client
  // lives, reconnects included.
  bool version_untold_ = false;
};

// Reads a positive whole number and multiplies it by the unit: 64 with a unit of 1u << 20 gives
// 67108864. Unset, empty, 0, a sign, trailing characters and a number too large to parse give the
// fallback, which is already in the final unit and is not multiplied.
std::size_t environment_number(const char* name, std::size_t fallback, std::size_t unit) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  std::size_t value = 0;
  auto [end, failure] = std::from_chars(text, text + std::strlen(text), value);
  // The value ends with a zero byte, so reading *end is valid, and any other byte there means that
  // text follows the number.
  if (failure != std::errc() || *end != '\0' || value == 0) return fallback;
  return value * unit;
}

}  // namespace

IoTDBClientLimits iotdb_client_limits_from_environment() {
  IoTDBClientLimits limits;
  // The fallback is the field's own default, so an unset variable leaves it as it was.
  limits.max_rows = environment_number("TESSALINE_IOTDB_MAX_ROWS", limits.max_rows, 1);
  limits.max_frame_bytes = environment_number("TESSALINE_IOTDB_MAX_FRAME_MB", limits.max_frame_bytes, 1u << 20);
  return limits;
}

// Translates the stored connection into session settings, filling gaps with defaults and bounding
// the numbers. It opens no connection.
std::shared_ptr<IoTDBBackend> make_iotdb_official_client(const utils::ConnectionConfig& config,
                                                         IoTDBClientLimits limits) {
  const utils::IoTDBConfig driver =
      config.driver_config && config.driver_config->iotdb ? *config.driver_config->iotdb : utils::IoTDBConfig{};
  drivers::SessionSettings settings;
  settings.host = config.host;
  settings.port = config.port;
  settings.username = config.username.value_or("root");
  settings.password = config.password.value_or("");
  settings.zone_id = driver.time_zone.empty() ? utils::IoTDBConfig{}.time_zone : driver.time_zone;
  // A stored size of 0 becomes 1 and large ones stop at a million, which also keeps the cast to a
  // signed 32-bit number from overflowing.
  settings.fetch_size = static_cast<std::int32_t>(std::clamp<std::uint32_t>(driver.fetch_size, 1, 1'000'000));
  // A timeout of 0 means not set: 30 seconds for connecting and 60 for statements.
  const auto connect_seconds = config.connection_timeout > 0 ? config.connection_timeout : 30;
  const auto query_seconds = config.query_timeout > 0 ? config.query_timeout : 60;
  // Capped at one hour before the conversion. The two limits below it are capped at one day, which
  // keeps the milliseconds far from overflowing.
  settings.connect_timeout = std::chrono::seconds(std::min<std::uint64_t>(connect_seconds, 3600));
  settings.io_timeout = std::chrono::seconds(std::min<std::uint64_t>(query_seconds, 86400));
  // The same seconds as io_timeout, in milliseconds for the server: 60 gives 60000. The server's
  // limit and the wait on the socket thus have equal length.
  settings.statement_timeout_ms = static_cast<std::int64_t>(std::min<std::uint64_t>(query_seconds, 86400)) * 1000;
  settings.max_rows = limits.max_rows;
  settings.max_frame_bytes = limits.max_frame_bytes;
  // A record without IoTDB settings keeps the server's own default, uncompressed RPC.
  settings.link.compact = config.driver_config && config.driver_config->iotdb && driver.enable_compression;
  settings.link.tls = config.ssl;
  settings.link.ca_file = limits.ca_file;
  return std::make_shared<IoTDBOfficialClient>(std::move(settings));
}

// The factory the rest of the program calls, with row and frame limits taken from the environment
// each time a client is made.
utils::Result<std::shared_ptr<IoTDBBackend>> make_iotdb_backend(const utils::ConnectionConfig& config) {
  return make_iotdb_official_client(config, iotdb_client_limits_from_environment());
}

}  // namespace tessaline::database
