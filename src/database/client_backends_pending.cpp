// A stand-in for the object-storage client until that kind is built: the connection gets a client,
// and each operation says that the kind cannot do it yet.
#include <fmt/format.h>

#include "database/client_backends.hpp"
#include "utils/config.hpp"

namespace tessaline::database {
namespace {

utils::Error not_yet(std::string_view kind) {
  return utils::Error(fmt::format("不支持的操作: {} 客户端尚未接入", kind), utils::ErrorKind::Unsupported);
}

class PendingObjectStore final : public ObjectStorageBackend {
 public:
  explicit PendingObjectStore(const utils::ConnectionConfig& config) : id_(config.id) {}
  const std::string& connection_id() const override { return id_; }
  const std::optional<std::string>& bucket() const override { return bucket_; }
  utils::Result<std::vector<ObjectStoreBucket>> list_buckets() const override {
    return std::unexpected(not_yet("对象存储"));
  }
  utils::Result<ObjectStoreListing> list_objects(const ObjectListingRequest&) const override {
    return std::unexpected(not_yet("对象存储"));
  }
  utils::Result<bool> test_connection() const override { return std::unexpected(not_yet("对象存储")); }

 private:
  std::string id_;
  std::optional<std::string> bucket_;
};

}  // namespace

utils::Result<std::shared_ptr<const ObjectStorageBackend>> make_object_storage_backend(
    const utils::ConnectionConfig& config) {
  if (config.driver_config && !config.driver_config->s3) return std::unexpected(utils::Error("缺少S3配置信息"));
  return std::make_shared<const PendingObjectStore>(config);
}

}  // namespace tessaline::database
