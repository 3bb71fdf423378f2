/*
 * Signs S3 requests with AWS Signature Version 4, either in headers (sign_request) or in the query
 * of a shareable URL (presign_request). Both write the request in one canonical form, hash it into
 * a string to sign, and sign that with a key derived from the secret, the date and the region. The
 * store repeats the computation on what it receives, so path, query and signed headers must be
 * sent just as they were signed. Nothing is shared between calls; the time is passed in, so equal
 * input gives an equal signature.
 */
#include "database/s3/sigv4.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <map>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "utils/base64.hpp"

namespace tessaline::database::s3 {
namespace {

constexpr std::string_view ALGORITHM = "AWS4-HMAC-SHA256";
constexpr char HEX[] = "0123456789abcdef";

std::string to_hex(const unsigned char* bytes, std::size_t size) {
  std::string text;
  text.reserve(size * 2);
  for (std::size_t index = 0; index < size; ++index) {
    text.push_back(HEX[bytes[index] >> 4]);
    text.push_back(HEX[bytes[index] & 0x0f]);
  }
  return text;
}

// Returns the 32 raw bytes, not hex, because signing_key() feeds each result in as the next key.
// They may include zero bytes, so the string is built with an explicit size.
std::string hmac(std::string_view key, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out.data(), &size);
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

// Raw bytes again, as many as the algorithm yields: 32 for SHA-256, 16 for MD5. The callers choose
// hex or base64.
std::string digest(const EVP_MD* type, std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, type, nullptr);
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& character : out) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  return out;
}

// Header values are signed trimmed, with inner runs of blanks folded to one.
std::string fold_value(std::string_view value) {
  std::string out;
  bool blank = false;
  for (char character : value) {
    if (character == ' ' || character == '\t') {
      // A blank is only remembered here and written before the next visible character. Leading
      // blanks are dropped because out is still empty, trailing ones because nothing follows: "  a
      // \t b " becomes "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(character);
  }
  return out;
}

// Both texts are built in one pass over the same sorted map, so the names are listed in the order
// of the header lines, as the signature requires.
struct CanonicalHeaders {
  std::string text;  // "name:value\n" each
  std::string signed_names;
};

CanonicalHeaders canonical_headers(const HeaderList& headers) {
  // The map sorts by lower-cased name and brings repeated headers together: "X-A: 1" and "x-a: 2"
  // become the single line "x-a:1,2", values in the order given.
  std::map<std::string, std::string> merged;
  for (const auto& [name, value] : headers) {
    auto& slot = merged[lower(name)];
    if (!slot.empty()) slot += ',';
    slot += fold_value(value);
  }
  CanonicalHeaders out;
  for (const auto& [name, value] : merged) {
    out.text += fmt::format("{}:{}\n", name, value);
    if (!out.signed_names.empty()) out.signed_names += ';';
    out.signed_names += name;
  }
  return out;
}

std::string date_of(std::string_view timestamp) { return std::string(timestamp.substr(0, 8)); }

// A chain of HMACs, each result keying the next. Date and region must be the ones written in the
// scope, or the store derives another key and rejects the signature.
std::string signing_key(const Credentials& credentials, std::string_view date, std::string_view region) {
  auto key = hmac("AWS4" + credentials.secret_key, date);
  key = hmac(key, region);
  key = hmac(key, "s3");
  return hmac(key, "aws4_request");
}

std::string string_to_sign(std::string_view timestamp, std::string_view scope, std::string_view canonical_request) {
  return fmt::format("{}\n{}\n{}\n{}", ALGORITHM, timestamp, scope, sha256_hex(canonical_request));
}

}  // namespace

// Works byte by byte, so a UTF-8 character becomes several escapes, and a space becomes %20, never
// "+". With keep_slash "a/b c" gives "a/b%20c"; without it, "a%2Fb%20c". The hex digits are
// upper-case, as the canonical form demands, unlike those of to_hex().
std::string uri_encode(std::string_view text, bool keep_slash) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char character : text) {
    if (std::isalnum(character) || character == '-' || character == '.' || character == '_' || character == '~' ||
        (keep_slash && character == '/')) {
      out.push_back(static_cast<char>(character));
    } else {
      out.push_back('%');
      out.push_back("0123456789ABCDEF"[character >> 4]);
      out.push_back("0123456789ABCDEF"[character & 0x0f]);
    }
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  auto raw = digest(EVP_sha256(), bytes);
  return to_hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string md5_base64(std::string_view bytes) { return utils::base64_encode(digest(EVP_md5(), bytes)); }

// UTC in the form YYYYMMDDTHHMMSSZ. date_of() relies on the first eight characters being the date.
std::string amz_timestamp(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y%m%dT%H%M%SZ", &parts);
  return text.data();
}

std::string canonical_query(const QueryParams& query) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(query.size());
  for (const auto& [name, value] : query) encoded.emplace_back(uri_encode(name, false), uri_encode(value, false));
  // Sorting must follow encoding, since escapes change the order: "a-" sorts before "a/" as plain
  // text, but after "a%2F" once encoded. Equal names are ordered by value.
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out += '&';
    out += name;
    // Written for an empty value too: a bare "uploads" parameter is signed as "uploads=".
    out += '=';
    out += value;
  }
  return out;
}

// The result's headers must be added to the request as they are. The host is signed as well but
// not returned, so the request has to go out with the same host value as request.host.
SigningResult sign_request(const SignableRequest& request, const Credentials& credentials, std::string_view region,
                           std::chrono::system_clock::time_point now) {
  SigningResult result;
  auto timestamp = amz_timestamp(now);
  auto date = date_of(timestamp);
  result.headers.emplace_back("x-amz-date", timestamp);
  // The same hash also ends the canonical request below; the two must agree, so both come from
  // request.payload_hash.
  result.headers.emplace_back("x-amz-content-sha256", request.payload_hash);
  if (credentials.session_token) result.headers.emplace_back("x-amz-security-token", *credentials.session_token);

  HeaderList signed_headers = request.headers;
  signed_headers.emplace_back("host", request.host);
  // Copied before Authorization is appended further down, because that header carries the
  // signature and cannot be part of what is signed.
  signed_headers.insert(signed_headers.end(), result.headers.begin(), result.headers.end());
  auto headers = canonical_headers(signed_headers);

  result.canonical_request =
      fmt::format("{}\n{}\n{}\n{}\n{}\n{}", request.method, request.canonical_path, canonical_query(request.query),
                  headers.text, headers.signed_names, request.payload_hash);
  auto scope = fmt::format("{}/{}/s3/aws4_request", date, region);
  result.string_to_sign = string_to_sign(timestamp, scope, result.canonical_request);
  auto signature = hmac(signing_key(credentials, date, region), result.string_to_sign);
  result.signature = to_hex(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
  result.headers.emplace_back("Authorization",
                              fmt::format("{} Credential={}/{}, SignedHeaders={}, Signature={}", ALGORITHM,
                                          credentials.access_key, scope, headers.signed_names, result.signature));
  return result;
}

// Signs for a client that only has the URL: host is the only signed header and the body is
// declared unsigned. The headers and payload hash of the request are therefore not used.
PresignResult presign_request(const SignableRequest& request, const Credentials& credentials, std::string_view region,
                              std::chrono::system_clock::time_point now, std::uint64_t expires_seconds) {
  PresignResult result;
  auto timestamp = amz_timestamp(now);
  auto date = date_of(timestamp);
  auto scope = fmt::format("{}/{}/s3/aws4_request", date, region);
  QueryParams query = request.query;
  query.emplace_back("X-Amz-Algorithm", std::string(ALGORITHM));
  query.emplace_back("X-Amz-Credential", fmt::format("{}/{}", credentials.access_key, scope));
  query.emplace_back("X-Amz-Date", timestamp);
  query.emplace_back("X-Amz-Expires", std::to_string(expires_seconds));
  query.emplace_back("X-Amz-SignedHeaders", "host");
  // Added before the query is made canonical, so the token is covered by the signature like the
  // other parameters.
  if (credentials.session_token) query.emplace_back("X-Amz-Security-Token", *credentials.session_token);
  auto canonical = canonical_query(query);
  result.canonical_request = fmt::format("{}\n{}\n{}\nhost:{}\n\nhost\n{}", request.method, request.canonical_path,
                                         canonical, fold_value(request.host), UNSIGNED_PAYLOAD);
  auto signature =
      hmac(signing_key(credentials, date, region), string_to_sign(timestamp, scope, result.canonical_request));
  result.signature = to_hex(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
  // The signature goes last, outside the text it signs. The query is already encoded and must be
  // used as it stands; encoding it again would turn each "%" into "%25" and invalidate the URL.
  result.query = canonical + "&X-Amz-Signature=" + result.signature;
  return result;
}

}  // namespace tessaline::database::s3
