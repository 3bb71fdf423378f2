#pragma once
// The pool of every connected connection, by connection id.
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "database/connections/pool.hpp"
#include "utils/config.hpp"
#include "utils/error.hpp"
#include "utils/json_fwd.hpp"

namespace tessaline::services {

class ConnectionPools {
 public:
  //! A new pool for the stored connection, in place of any it had.
  void open(std::string_view id, const utils::ConnectionConfig& stored);
  //! Closes and drops the connection's pool; harmless when it has none.
  void close(std::string_view id);
  //! The pool's figures, or "连接池不存在" when the connection has no pool.
  utils::Result<utils::Json> stats(std::string_view id) const;

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<database::ConnectionPool>> pools_;
};

}  // namespace tessaline::services
