#pragma once
// AWS Signature Version 4 for S3: the header form (Authorization) and the query form (presigned
// URLs). Pure functions of their inputs and the clock reading they are given.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaline::database::s3 {

struct Credentials {
  std::string access_key = {};
  std::string secret_key = {};
  std::optional<std::string> session_token = {};
};

using QueryParams = std::vector<std::pair<std::string, std::string>>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

//! The payload hash of bodies that are streamed and not hashed first.
inline constexpr std::string_view UNSIGNED_PAYLOAD = "UNSIGNED-PAYLOAD";
//! Longest lifetime of a presigned URL.
inline constexpr std::uint64_t MAX_PRESIGN_SECONDS = 604800;

//! Percent-encodes every byte but ASCII letters, digits and "-._~" (and "/" when `keep_slash`).
std::string uri_encode(std::string_view text, bool keep_slash);

//! Lower-case hex of SHA-256.
std::string sha256_hex(std::string_view bytes);
//! Base64 of the MD5 digest, for Content-MD5.
std::string md5_base64(std::string_view bytes);

//! "20130524T000000Z".
std::string amz_timestamp(std::chrono::system_clock::time_point time);

//! One request as it is signed. `canonical_path` is the path exactly as sent (already encoded);
//! `query` holds raw names and values.
struct SignableRequest {
  std::string method = {};
  std::string host = {};  //!< the Host header: name, and ":port" when not the scheme's default
  std::string canonical_path = {};
  QueryParams query = {};
  //! Headers to sign besides host (the caller sends them as well).
  HeaderList headers = {};
  std::string payload_hash = {};
};

struct SigningResult {
  std::string canonical_request = {};
  std::string string_to_sign = {};
  std::string signature = {};
  //! Headers to send: x-amz-date, x-amz-content-sha256, x-amz-security-token (with a session
  //! token) and Authorization.
  HeaderList headers = {};
};

SigningResult sign_request(const SignableRequest& request, const Credentials& credentials, std::string_view region,
                           std::chrono::system_clock::time_point now);

struct PresignResult {
  std::string canonical_request = {};
  std::string signature = {};
  //! The whole query, encoded, the request's own parameters included, without the leading "?".
  std::string query = {};
};

//! The query form (host signed alone, UNSIGNED-PAYLOAD); `request.headers` and `payload_hash` are
//! not used.
PresignResult presign_request(const SignableRequest& request, const Credentials& credentials, std::string_view region,
                              std::chrono::system_clock::time_point now, std::uint64_t expires_seconds);

//! Sorted, encoded "name=value&..." as the signature's canonical query string.
std::string canonical_query(const QueryParams& query);

}  // namespace tessaline::database::s3
