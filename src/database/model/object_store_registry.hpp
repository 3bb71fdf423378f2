#pragma once
// What the connection service needs of the object-storage client registry: entering the client of
// a connection under its id, and taking it out again. The object-storage kind builds the clients.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::utils {
struct ConnectionConfig;
}

namespace tessaline::database::s3 {

//! The settings an object-storage client is built from.
struct S3ClientConfig {
  std::string access_key;
  std::string secret_key;  //!< plain text; held only by the registry's client
  std::optional<std::string> endpoint;
  std::optional<std::string> region;
  std::optional<std::string> session_token;
  std::optional<std::string> custom_domain;
  bool use_ssl = true;
  bool path_style = false;
  //! Requests without an object body, and reaching the store: the connection's own limits where
  //! the client is built for a stored connection.
  std::chrono::milliseconds timeout{60'000};
  std::chrono::milliseconds connect_timeout{15'000};

  bool operator==(const S3ClientConfig&) const = default;
};

//! The one reading of a connection's settings as its object-store client's: the endpoint, region and
//! keys of its object-storage record, else of the connection itself; its own time limits.
S3ClientConfig client_settings(const utils::ConnectionConfig& config);

class S3ClientRegistry {
 public:
  virtual ~S3ClientRegistry() = default;
  //! Builds the client and stores it under the id, replacing an earlier entry of that id.
  virtual void add_client(const std::string& connection_id, const S3ClientConfig& config) = 0;
  //! Drops the id's client and settings; an id without entry changes nothing.
  virtual void remove_client(std::string_view connection_id) = 0;
};

}  // namespace tessaline::database::s3
