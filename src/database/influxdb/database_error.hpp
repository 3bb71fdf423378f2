#pragma once
// The database layer's classified error. Only the InfluxQL answer reader makes one; everything
// else in the layer fails with a plain message text.
#include <string>
#include <string_view>

namespace tessaline::database::influxdb {

class DatabaseError {
 public:
  //! Declaration order is the kinds' order.
  enum class Kind {
    Connection,
    Authentication,
    Query,
    Write,
    UnsupportedOperation,
    Configuration,
    Network,
    Timeout,
    Internal
  };

  static DatabaseError connection(std::string message) { return {Kind::Connection, std::move(message)}; }
  static DatabaseError authentication(std::string message) { return {Kind::Authentication, std::move(message)}; }
  static DatabaseError query(std::string message) { return {Kind::Query, std::move(message)}; }
  static DatabaseError write(std::string message) { return {Kind::Write, std::move(message)}; }
  static DatabaseError unsupported_operation(std::string message) {
    return {Kind::UnsupportedOperation, std::move(message)};
  }
  static DatabaseError configuration(std::string message) { return {Kind::Configuration, std::move(message)}; }
  static DatabaseError network(std::string message) { return {Kind::Network, std::move(message)}; }
  static DatabaseError timeout() { return {Kind::Timeout, {}}; }
  static DatabaseError internal(std::string message) { return {Kind::Internal, std::move(message)}; }

  Kind kind() const { return kind_; }
  //! Empty for `Timeout`.
  const std::string& message() const { return message_; }
  //! "查询错误: {message}", or "超时错误" for `Timeout`; the message is inserted unchanged.
  std::string to_string() const;

 private:
  DatabaseError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

}  // namespace tessaline::database::influxdb
