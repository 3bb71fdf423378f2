#pragma once
// The Flight SQL read path of InfluxDB 3.x: one gRPC channel per driver, a statement sent as
// GetFlightInfo with CommandStatementQuery, then DoGet for every endpoint's ticket, and the Arrow
// record batches turned into typed rows. gRPC and protobuf stay inside the .cpp file.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "database/influxdb/flight_rows.hpp"

namespace tessaline::database::influxdb {

struct FlightSqlSettings {
  std::string base_url;              //!< "http://host:port" or "https://host:port"
  std::chrono::seconds timeout{30};  //!< per call, and the longest silence of a result stream
  std::string token;                 //!< sent as "Bearer {}" when not empty
  //! The most values (rows times columns) one result may hold; a larger result fails.
  std::uint64_t max_result_values = std::uint64_t{1} << 25;
};

//! Receives the rows of a result batch by batch as they arrive: the result's column names and the
//! rows of one batch, which the sink may take. Answering false cancels the call.
struct FlightBatchSink {
  std::function<bool(FlightSqlResult& piece)> rows;
  //! When set, each batch goes here instead, its rows as their own text writer.
  std::function<bool(const std::vector<std::string>& columns, std::shared_ptr<const RowText> rows)> texts;

  FlightBatchSink() = default;
  template <class Take>
  requires std::is_invocable_r_v<bool, Take&, FlightSqlResult&> FlightBatchSink(
      Take take)  // NOLINT(google-explicit-constructor)
      : rows(std::move(take)) {}
};

class FlightSqlClient {
 public:
  //! Opens the channel and waits until it is connected (or `timeout` passes). Fails with
  //! "invalid URI" or "连接 FlightSQL 服务失败: transport error".
  static utils::Result<std::shared_ptr<FlightSqlClient>> connect(const FlightSqlSettings& settings);
  ~FlightSqlClient();
  FlightSqlClient(const FlightSqlClient&) = delete;
  FlightSqlClient& operator=(const FlightSqlClient&) = delete;

  //! Runs one statement against `database` (sent as request metadata when not empty). Fails with
  //! "执行 SQL 查询失败: {}", "获取数据流失败: {}", "收集数据批次失败: {}" or a conversion text.
  //! With a `sink` the rows go there batch by batch (no value limit applies) and the answer keeps
  //! only the column names; a sink that says stop fails the call with "读取已停止".
  utils::Result<FlightSqlResult> execute(std::string_view statement, std::string_view database,
                                         const FlightBatchSink* sink = nullptr) const;

  //! Runs one InfluxQL statement the way 3.x takes it: a DoGet whose ticket is JSON naming the
  //! database, the statement and the query type "influxql". Fails like `execute`'s stream reads.
  utils::Result<FlightSqlResult> execute_influxql(std::string_view statement, std::string_view database,
                                                  const FlightBatchSink* sink = nullptr) const;

 private:
  struct Impl;
  explicit FlightSqlClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

//! A driver's holder of at most one client. Connection attempts are serialised; a failed attempt
//! leaves the slot empty so that the next call tries again.
class FlightSqlClientSlot {
 public:
  utils::Result<std::shared_ptr<FlightSqlClient>> get(const FlightSqlSettings& settings);
  //! Empties the slot; answers whether it held a client. Calls that already hold one finish.
  bool close();

 private:
  std::mutex mutex_;
  std::shared_ptr<FlightSqlClient> client_;
};

}  // namespace tessaline::database::influxdb
