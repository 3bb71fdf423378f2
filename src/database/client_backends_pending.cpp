// A stand-in for the IoTDB client until that kind is built: the connection gets a client, and each
// operation says that the kind cannot do it yet.
#include <fmt/format.h>

#include "database/client_backends.hpp"
#include "utils/config.hpp"

namespace tessaline::database {
namespace {

// `kind` fills the message, so "IoTDB" gives "不支持的操作: IoTDB 客户端尚未接入". The `Unsupported` kind lets
// a caller tell this from a server that failed to answer.
utils::Error not_yet(std::string_view kind) {
  return utils::Error(fmt::format("不支持的操作: {} 客户端尚未接入", kind), utils::ErrorKind::Unsupported);
}

class PendingIoTDB final : public IoTDBBackend {
 public:
  // Copies the host and port, so the client does not depend on `config` outliving it; no other
  // setting is kept.
  explicit PendingIoTDB(const utils::ConnectionConfig& config) : host_(config.host), port_(config.port) {}
  const std::string& host() const override { return host_; }
  std::uint16_t port() const override { return port_; }
  utils::Status connect() override { return std::unexpected(not_yet("IoTDB")); }
  // Stays false because `connect` always fails and no session can come to exist.
  bool has_session() const override { return false; }
  utils::Status execute_statement(std::string_view) override { return std::unexpected(not_yet("IoTDB")); }
  utils::Result<QueryResult> execute_query(std::string_view) override { return std::unexpected(not_yet("IoTDB")); }
  utils::Result<std::vector<std::string>> get_storage_groups() override { return std::unexpected(not_yet("IoTDB")); }
  utils::Result<std::vector<std::string>> get_devices(std::string_view) override {
    return std::unexpected(not_yet("IoTDB"));
  }
  utils::Result<std::vector<TreeNode>> get_tree_children(std::string_view, std::string_view,
                                                         const std::optional<nlohmann::json>&) override {
    return std::unexpected(not_yet("IoTDB"));
  }

 private:
  std::string host_;
  std::uint16_t port_;
};

}  // namespace

// Succeeds without looking at whether the host or port is usable. The refusal comes later, from
// the operation itself, so a connection can be created and shown before it can do anything.
utils::Result<std::shared_ptr<IoTDBBackend>> make_iotdb_backend(const utils::ConnectionConfig& config) {
  return std::make_shared<PendingIoTDB>(config);
}

}  // namespace tessaline::database
