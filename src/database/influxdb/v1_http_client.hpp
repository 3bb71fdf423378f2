#pragma once
// The direct InfluxDB 1.x HTTP client of a connection: InfluxQL statements over the query
// endpoint, the schema listings, the data-source tree, line-protocol writes and the connection
// test. Built once per connection and shared read-only; calls block the calling task.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/model/query_result.hpp"
#include "database/model/line_write.hpp"
#include "database/model/schema.hpp"
#include "database/model/tree_node.hpp"
#include "utils/config.hpp"
#include "utils/error.hpp"

namespace tessaline::database::influxdb {

class InfluxDB1Client {
 public:
  virtual ~InfluxDB1Client() = default;

  //! Fails with "创建代理配置失败" or "创建HTTP客户端失败" when its HTTP clients cannot be built.
  static utils::Result<std::shared_ptr<const InfluxDB1Client>> create(const utils::ConnectionConfig& config);

  virtual const utils::ConnectionConfig& config() const = 0;

  virtual utils::Result<std::vector<std::string>> get_databases() const = 0;
  virtual utils::Result<std::vector<std::string>> get_measurements(std::string_view database) const = 0;
  virtual utils::Result<std::vector<RetentionPolicy>> get_retention_policies(std::string_view database) const = 0;
  virtual utils::Result<std::vector<TagInfo>> get_tag_keys(std::string_view database,
                                                           std::string_view measurement) const = 0;
  virtual utils::Result<std::vector<FieldInfo>> get_field_keys(std::string_view database,
                                                               std::string_view measurement) const = 0;
  //! Every statement of the text, one result item each, every series with its own columns and tags.
  //! With a `sink`, the first series' rows go there as they arrive instead of into the result.
  virtual utils::Result<QueryResult> execute_query(std::string_view statement, std::optional<std::string_view> database,
                                                   const FirstSeriesSink* sink = nullptr) const = 0;
  virtual utils::Status write_line_protocol(std::string_view database, std::string_view line_protocol,
                                            const LineWriteOptions& options = {}) const = 0;

  //! The databases of the server, one node each.
  virtual utils::Result<std::vector<TreeNode>> get_tree_nodes() const = 0;
  //! Never fails: what cannot be listed is logged and left out.
  virtual utils::Result<std::vector<TreeNode>> get_tree_children(
      std::string_view parent_node_id, std::string_view node_type,
      const std::optional<nlohmann::json>& metadata) const = 0;
  //! "InfluxDB-1.8+", "InfluxDB-1.7+", "InfluxDB-1.x", "InfluxDB-2.x", "InfluxDB-3.x" or "InfluxDB-unknown".
  virtual std::string detect_version() const = 0;
  //! Latency in milliseconds of a ping and a statement that needs the configured credentials.
  virtual utils::Result<std::uint64_t> test_connection() const = 0;
};

}  // namespace tessaline::database::influxdb
