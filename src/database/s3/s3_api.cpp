/*
 * Speaks the S3 REST protocol over HTTP. Each operation fills a Call and passes it to send(),
 * which works out the address with target(), signs the request, and lets a KeptAnswer collect the
 * answer or stream an object's body to the caller's sink. Answers with a status outside 2xx become
 * errors there; the operations then give successful documents to the XML readers, which may still
 * find a failure inside. presign() shares target() but sends nothing. Host, path, query and
 * headers must be the same in the signature and in the request, or the store refuses it.
 */
#include "database/s3/s3_api.hpp"
#include "database/s3/s3_api_internal.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "database/connections/peer_detail.hpp"

namespace tessaline::database::s3 {
namespace {

using utils::Error;
using utils::ErrorKind;
using utils::HttpMethod;

// The XML namespace on the root of each request document built here; it is an identifier and is
// not fetched.
constexpr std::string_view S3_NAMESPACE = "http://s3.amazonaws.com/doc/2006-03-01/";

// The largest document of the store kept whole (a listing page of 1,000 keys is about 1 MB), and
// the largest error answer (a few hundred bytes).
constexpr std::uint64_t DOCUMENT_LIMIT = std::uint64_t{16} << 20;
constexpr std::uint64_t ERROR_ANSWER_LIMIT = std::uint64_t{2} << 20;

using detail::failure;
using detail::from_http_error;
using detail::keyed;
using detail::oversized_answer;
using detail::read_object_page_in_place;
using detail::response_failure;

// HTTP header names are case-insensitive. The casts matter because std::tolower is undefined for
// negative char values.
bool client_name_is(std::string_view name, std::string_view expected) {
  return std::ranges::equal(name, expected, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// The endpoint setting in parts. Scheme http, host "store", port 9000 and path "/s3/" give tls
// false, host_name "store", port "9000" and base_path "/s3".
struct Endpoint {
  bool tls = true;
  std::string host_name;  // without port
  std::string port;       // "" for the scheme's default
  std::string base_path;  // "" or "/path", no trailing "/"
};

//! The endpoint setting's parts, or why it names no place to send requests to.
utils::Result<Endpoint> parse_endpoint(std::string_view url) {
  // Each refusal is a Configuration error that carries a key and its arguments beside the English
  // text.
  auto wrong = [](std::string text, std::string key, std::vector<std::string> args = {}) {
    return std::unexpected(Error(std::move(text), ErrorKind::Configuration).with_key(std::move(key), std::move(args)));
  };
  Endpoint endpoint;
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos)
    return wrong(fmt::format("no scheme in the endpoint {}", url), "endpoint_no_scheme", {std::string(url)});
  auto scheme = url.substr(0, scheme_end);
  if (scheme == "https")
    endpoint.tls = true;
  else if (scheme == "http")
    endpoint.tls = false;
  else
    return wrong(fmt::format("unsupported scheme {}", scheme), "endpoint_scheme_unsupported", {std::string(scheme)});
  auto rest = url.substr(scheme_end + 3);
  // The authority ends at the first of these characters; when none occurs, substr with npos takes
  // all of the rest and base_path stays empty.
  auto path_start = rest.find_first_of("/?#");
  auto authority = rest.substr(0, path_start);
  if (path_start != std::string_view::npos) {
    auto path = rest.substr(path_start);
    // Bucket and key are appended to this path, so a query or fragment would end up in the middle
    // of the URL.
    if (path.find_first_of("?#") != std::string_view::npos)
      return wrong("the endpoint holds a query or fragment", "endpoint_query_held");
    while (path.ends_with('/')) path.remove_suffix(1);
    // "/store/" has become "/store" and a lone "/" has become "", so target() can append "/" and a
    // segment without doubling the slash.
    endpoint.base_path = std::string(path);
  }
  // An "@" would mean user information in the URL; credentials come from the settings, so it is
  // refused.
  if (authority.empty() || authority.find('@') != std::string_view::npos)
    return wrong(fmt::format("invalid host in the endpoint {}", url), "endpoint_host_invalid", {std::string(url)});
  std::string_view host = authority;
  std::string_view port;
  // The colons inside an IPv6 literal do not mark a port, so the closing bracket is located first.
  // The brackets stay part of the host, which is_ip_literal relies on.
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos)
      return wrong("unclosed IPv6 literal in the endpoint", "endpoint_ipv6_unclosed");
    host = authority.substr(0, close + 1);
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return wrong("invalid port in the endpoint", "endpoint_ipv6_port_invalid");
      port = after.substr(1);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty())
      return wrong(fmt::format("invalid port in the endpoint {}", url), "endpoint_port_invalid", {std::string(url)});
  }
  if (host.empty())
    return wrong(fmt::format("invalid host in the endpoint {}", url), "endpoint_host_invalid", {std::string(url)});
  // The host goes into the URL and into the signed host value, where blanks, control characters
  // and backslashes have no place.
  for (char character : host)
    if (std::iscntrl(static_cast<unsigned char>(character)) || character == ' ' || character == '\\')
      return wrong(fmt::format("invalid host in the endpoint {}", url), "endpoint_host_invalid", {std::string(url)});
  if (!port.empty()) {
    // The whole text must be a number from 1 to 65535: "80a", "0" and "70000" are refused.
    // Formatting the parsed value again also drops leading zeros.
    unsigned value = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
      return wrong(fmt::format("invalid port in the endpoint {}", url), "endpoint_port_invalid", {std::string(url)});
    // HTTP clients leave the scheme's default port out of the Host header, and the signed host has
    // to equal the one sent. https with 443 therefore leaves the port empty, while https with 80
    // keeps "80".
    if (!((endpoint.tls && value == 443) || (!endpoint.tls && value == 80))) endpoint.port = std::to_string(value);
  }
  endpoint.host_name = std::string(host);
  return endpoint;
}

// A bucket name cannot be put in front of an IP address, so target() uses path-style for these
// hosts. The test is loose: any host made only of digits and dots counts.
bool is_ip_literal(std::string_view host) {
  if (host.starts_with('[')) return true;
  return !host.empty() &&
         std::ranges::all_of(host, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

// Names that can stand in a host name; others are addressed path-style whatever the setting.
bool dns_compatible(std::string_view bucket, bool tls) {
  if (bucket.size() < 3 || bucket.size() > 63) return false;
  if (tls && bucket.find('.') != std::string_view::npos) return false;  // the certificate would not match
  if (bucket.find("..") != std::string_view::npos) return false;
  auto alnum = [](char c) {
    return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
  };
  // Upper-case letters fail here, since host names do not keep case and the bucket's name has to.
  if (!alnum(bucket.front()) || !alnum(bucket.back())) return false;
  return std::ranges::all_of(bucket, [&](char c) { return alnum(c) || c == '-' || c == '.'; });
}

// Writes the query as it stands in the URL. A parameter with an empty value appears as its bare
// name: "uploads" with "" gives "?uploads", while "list-type" with "2" and then "prefix" with "a"
// give "?list-type=2&prefix=a". An empty list gives "", so the result can always be appended to a
// path.
std::string wire_query(const QueryParams& query) {
  std::string out;
  for (const auto& [name, value] : query) {
    out += out.empty() ? '?' : '&';
    out += uri_encode(name, false);
    if (!value.empty()) {
      out += '=';
      out += uri_encode(value, false);
    }
  }
  return out;
}

// Keys are escaped because they may hold "&" or "<", which would break the document or name
// another object. They are written in the order given.
std::string delete_document(std::span<const std::string> keys) {
  std::string body = fmt::format("<Delete xmlns=\"{}\">", S3_NAMESPACE);
  for (const auto& key : keys) body += fmt::format("<Object><Key>{}</Key></Object>", xml_escape(key));
  body += "</Delete>";
  return body;
}

//! Where a request's body comes from: memory, a file or a producer.
struct OutgoingBody {
  // Borrowed, like the upload below: both must outlive the send. These bytes are used only when
  // the upload has neither file nor producer.
  std::string_view memory;
  const UploadBody* upload = nullptr;

  bool from_file() const { return upload && upload->file; }
  bool produced() const { return upload && upload->producer; }
  // Streamed bodies are sent without a payload hash and without a limit on the wait for the
  // answer's head.
  bool streamed() const { return from_file() || produced(); }
};

// The name becomes part of the signature, so it must be the one the HTTP client sends for this
// method. Any method not listed falls through to "PATCH".
std::string method_text(HttpMethod method) {
  return std::string(method == HttpMethod::Get      ? "GET"
                     : method == HttpMethod::Put    ? "PUT"
                     : method == HttpMethod::Post   ? "POST"
                     : method == HttpMethod::Delete ? "DELETE"
                     : method == HttpMethod::Head   ? "HEAD"
                                                    : "PATCH");
}

//! The request to `target`, signed over `payload_hash`, its body attached the way it is held.
utils::HttpRequest signed_request(const S3ApiSettings& settings, HttpMethod method, RequestTarget target,
                                  const QueryParams& query, const HeaderList& headers, std::string payload_hash,
                                  const OutgoingBody& body) {
  // Copies host and path out of `target` before its URL is moved into the request below.
  SignableRequest signable{
      .method = method_text(method),
      .host = target.host,
      .canonical_path = target.canonical_path,
      .query = query,
      .headers = headers,
      .payload_hash = std::move(payload_hash),
  };
  // The signature carries the current time, and S3 refuses one too far from its own clock, so a
  // request is signed when it is about to be sent and not kept for later.
  auto signed_parts = sign_request(signable, settings.credentials, settings.region, std::chrono::system_clock::now());

  utils::HttpRequest request;
  request.method = method;
  request.url = std::move(target.url);
  // A key's "." and ".." segments name that object; folded away they would name another one (or
  // the bucket), under a signature made for the key.
  request.path_as_is = true;
  request.headers = headers;
  // The request gets the same headers that were signed, followed by those the signature adds. A
  // header meant to be signed must therefore be in `headers` before this function is called.
  request.headers.insert(request.headers.end(), signed_parts.headers.begin(), signed_parts.headers.end());
  if (body.from_file()) {
    request.body_file = body.upload->file;
  } else if (body.produced()) {
    // A producer cannot tell its length in advance, so the size is handed over with it. When an
    // upload has both, the file wins.
    request.body_producer = body.upload->producer;
    request.body_size = body.upload->size;
  } else {
    request.body = body.memory;
  }
  return request;
}

//! A store that stops sending (or taking) a body fails once nothing has moved for the
//! connection's time limit; a transfer itself may take as long as it takes.
void set_transfer_limits(utils::HttpRequest& request, const S3ApiSettings& settings, const OutgoingBody& body) {
  request.timeout = settings.transfer_timeout;
  // Rounded up to whole seconds and never below one: 1,500 ms becomes 2 s, and 0 becomes 1 s.
  request.stall_limit =
      std::max(std::chrono::ceil<std::chrono::seconds>(settings.head_timeout), std::chrono::seconds(1));
  // An upload's answer comes only after its whole body: a large one would outlast the head's
  // limit.
  if (!(body.streamed() || !body.memory.empty())) request.head_timeout = settings.head_timeout;
}

//! Every answer but an object's body is kept, within a bound that fits it: the store's documents
//! (a listing page of 1,000 keys is about 1 MB) and its error answers (a few hundred bytes).
struct KeptAnswer {
  //! Where a successful answer's body goes instead, when set.
  const utils::BodySink* object_sink = nullptr;
  // Set once a piece has gone to the sink, so that finish() can report a transfer broken midway
  // differently from one that failed before any data came.
  bool body_started = false;
  // Stays 0 until the head arrives, and success() is false until then.
  long status = 0;
  // Chosen by on_head from the status. While it is 0, any piece that is not empty would be
  // refused, so the head has to come first.
  std::uint64_t limit = 0;
  // Records why take() stopped the transfer; the client's own result would show only that the sink
  // failed.
  bool oversized = false;
  std::string kept = {};

  bool success() const { return status >= 200 && status <= 299; }

  //! Points the request's head and body here: this must outlive the request.
  void attach(utils::HttpRequest& request) {
    request.on_head = [this](long answered, const utils::HttpHeaders& headers) { on_head(answered, headers); };
    request.sink = [this](std::string_view piece) { return take(piece); };
    // The client's own cap is lifted because take() enforces `limit` on kept answers, while an
    // object sent to the sink may have any size.
    request.max_response_bytes = std::numeric_limits<std::uint64_t>::max();
  }

  void on_head(long answered, const utils::HttpHeaders& headers) {
    status = answered;
    limit = success() ? DOCUMENT_LIMIT : ERROR_ANSWER_LIMIT;
    // `object_sink` itself must point to a sink, which may be an empty one; send() passes the
    // address of the call's. A body bound for the sink needs no buffer here.
    if (success() && *object_sink) return;
    for (const auto& [name, value] : headers) {
      std::uint64_t length = 0;
      // The announced length only sizes the buffer and is capped at `limit`, so a huge value
      // cannot reserve more than may be kept. Without a usable one the buffer grows as pieces
      // arrive.
      if (client_name_is(name, "content-length") &&
          std::from_chars(value.data(), value.data() + value.size(), length).ec == std::errc())
        kept.reserve(static_cast<std::size_t>(std::min(length, limit)));
    }
  }

  utils::Status take(std::string_view piece) {
    // Only a successful answer reaches the caller's sink. An error document is kept instead, so it
    // never ends up in the downloaded object and can still be read for its code.
    if (*object_sink && success()) {
      body_started = true;
      return (*object_sink)(piece);
    }
    // kept.size() never exceeds `limit`, so the subtraction cannot wrap, whereas a sum might. With
    // 10 bytes left, a piece of 10 is taken and one of 11 is refused whole.
    if (piece.size() > limit - kept.size()) {
      oversized = true;
      return std::unexpected(Error("the answer is too large"));
    }
    kept.append(piece);
    return {};
  }

  // Turns the client's result into the answer or an error. Oversize is checked first, because
  // stopping the transfer makes `response` a failure too, and that would hide the real reason.
  utils::Result<utils::HttpResponse> finish(utils::Result<utils::HttpResponse> response) {
    if (oversized) {
      if (success()) return std::unexpected(oversized_answer(limit));
      // The status still tells what the store meant.
      utils::HttpResponse refused;
      // With no body to read, error_from_answer falls back to the status: an oversized 403 is
      // still reported as "Forbidden".
      refused.status = status;
      return std::unexpected(error_from_answer(refused));
    }
    if (!response) return std::unexpected(from_http_error(response.error(), body_started));
    // The body went through the sink, so it is put back before the status check: error_from_answer
    // needs it to find the store's code and message.
    response->body = std::move(kept);
    if (!response->is_success()) return std::unexpected(error_from_answer(*response));
    return response;
  }
};

}  // namespace

// Escapes text for element content and quoted attributes. Each input character is looked at once,
// so the ampersands written here are not escaped again; passing text through twice would do that.
std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char character : text) {
    switch (character) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\r':
        out += "&#13;";  // a literal one would be read back as a line feed
        break;
      default:
        out.push_back(character);
    }
  }
  return out;
}

// One request before it is addressed and signed. `bucket`, `body` and `upload` are borrowed, so a
// document built in a local string must stay alive and unchanged until send() returns. The
// defaults describe a GET without a body.
struct S3Api::Call {
  HttpMethod method = HttpMethod::Get;
  std::string_view bucket;
  // Unset addresses the bucket itself, or the service when `bucket` is empty too.
  std::optional<std::string> key;
  QueryParams query;
  HeaderList headers;
  std::string_view body;
  // Takes the place of `body` when set.
  const UploadBody* upload = nullptr;
  // Left empty, the answer is kept in memory and returned; set, a successful body goes there and
  // the returned one is empty.
  utils::BodySink sink;
  // Replaces the client's ordinary time limit with the limits for long transfers.
  bool transfer = false;
  //! A part held in memory goes unhashed: its CRC32 header guards it instead.
  bool unsigned_payload = false;
};

// A client that cannot be built leaves http_ empty instead of throwing; each send() then reports
// it, while presign() still works. The settings are read from the member because the parameter has
// been moved from.
S3Api::S3Api(S3ApiSettings settings) : settings_(std::move(settings)) {
  utils::HttpClientSettings http;
  http.timeout = settings_.timeout;
  // Connecting may not take longer than the whole request is allowed.
  http.connect_timeout = std::min(settings_.connect_timeout, settings_.timeout);
  if (auto built = utils::HttpClient::build(std::move(http))) http_.emplace(std::move(*built));
}

// Works out where a request goes: the configured endpoint if there is one, else the AWS host of
// the region, or the general one when the region is empty. send() and presign() both use it, so a
// presigned URL addresses an object just as a request would.
utils::Result<RequestTarget> S3Api::target(std::string_view bucket, const std::optional<std::string>& key,
                                           const QueryParams& query) const {
  std::string endpoint_url = settings_.endpoint         ? *settings_.endpoint
                             : settings_.region.empty() ? std::string("https://s3.amazonaws.com")
                                                        : fmt::format("https://s3.{}.amazonaws.com", settings_.region);
  auto endpoint = parse_endpoint(endpoint_url);
  // The request is what failed to be built; why (the setting's own fault) travels as its cause.
  if (!endpoint) {
    auto description = fmt::format("{}: {}", CONSTRUCTION_FAILURE, endpoint.error().message());
    return std::unexpected(
        keyed(Error::wrap_as(ErrorKind::InvalidInput, std::string(CONSTRUCTION_FAILURE), std::move(endpoint).error())
                  .quiet_causes()
                  .with_detail(std::move(description))));
  }
  // The bucket moves into the host name only if all of these hold, else it goes into the path.
  // "photos" on an https host name becomes "photos." in front of that host, while "my.photos" over
  // https stays in the path because of its dot.
  bool virtual_host = !bucket.empty() && !settings_.path_style && !is_ip_literal(endpoint->host_name) &&
                      dns_compatible(bucket, endpoint->tls);
  RequestTarget target;
  std::string host_name = virtual_host ? fmt::format("{}.{}", bucket, endpoint->host_name) : endpoint->host_name;
  // The port belongs to the signed host whenever it is not the scheme's default.
  target.host = endpoint->port.empty() ? host_name : fmt::format("{}:{}", host_name, endpoint->port);
  std::string path = endpoint->base_path;
  // Base path, bucket and key follow one another. With base "/s3", bucket "photos" and key "a/b"
  // the path is "/s3/photos/a/b", or "/s3/a/b" when the bucket is in the host.
  if (!bucket.empty() && !virtual_host) path += "/" + uri_encode(bucket, false);
  if (key) path += "/" + uri_encode(*key, true);
  // A request without bucket, key or base path still needs "/", both in the URL and in the signed
  // path.
  if (path.empty()) path = "/";
  target.canonical_path = path;
  // The URL uses the same encoded path as canonical_path. Encoding it again for either one would
  // break the signature.
  target.url = fmt::format("{}://{}{}{}", endpoint->tls ? "https" : "http", target.host, path, wire_query(query));
  return target;
}

// The one way out to the store for all operations: address, hash, sign, attach the collector,
// send. A result holds a 2xx answer; any other status arrives as an error.
utils::Result<utils::HttpResponse> S3Api::send(const Call& call) const {
  if (!http_)
    return std::unexpected(failure(CONSTRUCTION_FAILURE, fmt::format("{}: no HTTP client", CONSTRUCTION_FAILURE)));
  TESSALINE_ASSIGN_OR_RETURN(auto target, this->target(call.bucket, call.key, call.query));
  OutgoingBody body{.memory = call.upload ? call.upload->bytes : call.body, .upload = call.upload};
  // A file or a produced body is streamed as it is read, so it is not hashed first.
  std::string payload_hash =
      body.streamed() || call.unsigned_payload ? std::string(UNSIGNED_PAYLOAD) : sha256_hex(body.memory);
  auto request = signed_request(settings_, call.method, std::move(target), call.query, call.headers,
                                std::move(payload_hash), body);
  // Lives on this stack frame through the whole send, as the request's callbacks point to it.
  KeptAnswer answer{.object_sink = &call.sink};
  answer.attach(request);
  if (call.transfer) set_transfer_limits(request, settings_, body);
  return answer.finish(http_->send(request));
}

// Names no bucket, so target() addresses the service itself.
utils::Result<std::vector<BucketEntry>> S3Api::list_buckets(std::optional<int> max_buckets) const {
  Call call;
  if (max_buckets) call.query.emplace_back("max-buckets", std::to_string(*max_buckets));
  TESSALINE_ASSIGN_OR_RETURN(auto response, send(call));
  return read_bucket_list(response.body);
}

// Fetches one page. The caller repeats the request with the page's token, and with the same prefix
// and delimiter, until the page is no longer truncated.
utils::Result<ObjectPage> S3Api::list_objects(std::string_view bucket, const ListObjectsParams& params) const {
  Call call;
  call.bucket = bucket;
  // Selects version 2 of the listing, the one that pages by continuation token.
  call.query.emplace_back("list-type", "2");
  if (params.prefix) call.query.emplace_back("prefix", *params.prefix);
  if (params.delimiter) call.query.emplace_back("delimiter", *params.delimiter);
  if (params.max_keys) call.query.emplace_back("max-keys", std::to_string(*params.max_keys));
  if (params.continuation_token) call.query.emplace_back("continuation-token", *params.continuation_token);
  TESSALINE_ASSIGN_OR_RETURN(auto response, send(call));
  // The body is moved in because the reader parses it in place and consumes it.
  return read_object_page_in_place(std::move(response.body));
}

// Sends the object in a single request. Bytes held in memory are hashed for the signature before
// they go out; a file or producer is streamed unhashed.
utils::Status S3Api::put_object(std::string_view bucket, std::string_view key, const UploadBody& body,
                                const std::optional<std::string>& content_type) const {
  Call call;
  call.method = HttpMethod::Put;
  call.bucket = bucket;
  call.key = std::string(key);
  if (content_type) call.headers.emplace_back("content-type", *content_type);
  call.upload = &body;
  call.transfer = true;
  TESSALINE_RETURN_IF_ERROR(send(call));
  return {};
}

// The object goes to `sink` piece by piece and is never held whole. If the transfer breaks off,
// the sink may already have received a part, so the caller must discard what it wrote on an error.
utils::Status S3Api::get_object(std::string_view bucket, std::string_view key, utils::BodySink sink) const {
  Call call;
  call.bucket = bucket;
  call.key = std::string(key);
  call.sink = std::move(sink);
  call.transfer = true;
  TESSALINE_RETURN_IF_ERROR(send(call));
  return {};
}

// Starts an upload in parts and returns its id, which upload_part, complete_multipart_upload and
// abort_multipart_upload need. S3 keeps the parts until the upload is completed or aborted.
utils::Result<std::string> S3Api::create_multipart_upload(std::string_view bucket, std::string_view key,
                                                          const std::optional<std::string>& content_type) const {
  Call call;
  call.method = HttpMethod::Post;
  call.bucket = bucket;
  call.key = std::string(key);
  call.query.emplace_back("uploads", "");
  if (content_type) call.headers.emplace_back("content-type", *content_type);
  // Declared, the store combines the parts' checksums at completion instead of reading the whole
  // object again for one of its own.
  call.headers.emplace_back("x-amz-checksum-algorithm", "CRC32");
  TESSALINE_ASSIGN_OR_RETURN(auto response, send(call));
  return read_initiate_answer(response.body);
}

// Sends one part and returns its ETag exactly as the store wrote it. The caller keeps it with the
// part's number and checksum for the completion. `crc32` must belong to exactly these bytes, since
// the store checks them against it.
utils::Result<std::string> S3Api::upload_part(std::string_view bucket, std::string_view key, std::string_view upload_id,
                                              int part_number, const UploadBody& body, std::string_view crc32) const {
  Call call;
  call.method = HttpMethod::Put;
  call.bucket = bucket;
  call.key = std::string(key);
  call.query.emplace_back("partNumber", std::to_string(part_number));
  call.query.emplace_back("uploadId", std::string(upload_id));
  call.headers.emplace_back("x-amz-checksum-crc32", std::string(crc32));
  call.upload = &body;
  call.transfer = true;
  call.unsigned_payload = true;
  TESSALINE_ASSIGN_OR_RETURN(auto response, send(call));
  auto etag = response.header("etag");
  // The completion must list an ETag for the part, so an answer without one fails here and not at
  // the end of the upload.
  if (!etag || etag->empty())
    return std::unexpected(response_failure(fmt::format("part {} was answered without an ETag", part_number)));
  return std::string(*etag);
}

// Joins the uploaded parts into the object. S3 requires them in ascending order of number, and
// they are written as given, so the caller must have sorted them.
utils::Status S3Api::complete_multipart_upload(std::string_view bucket, std::string_view key,
                                               std::string_view upload_id, std::span<const UploadedPart> parts) const {
  Call call;
  call.method = HttpMethod::Post;
  call.bucket = bucket;
  call.key = std::string(key);
  call.query.emplace_back("uploadId", std::string(upload_id));
  std::string body = fmt::format("<CompleteMultipartUpload xmlns=\"{}\">", S3_NAMESPACE);
  for (const auto& part : parts)
    body += fmt::format("<Part><ETag>{}</ETag><PartNumber>{}</PartNumber><ChecksumCRC32>{}</ChecksumCRC32></Part>",
                        xml_escape(part.etag), part.number, xml_escape(part.crc32));
  body += "</CompleteMultipartUpload>";
  // Only a view is stored: the string has to be complete by now and must outlive send().
  call.body = body;
  call.headers.emplace_back("content-type", "application/xml");
  // The store joins the parts before it answers: as long as a large object takes.
  call.transfer = true;
  TESSALINE_ASSIGN_OR_RETURN(auto response, send(call));
  // A 2xx status does not settle it; the document in the body does.
  return read_complete_answer(response.body, response.status);
}

// Makes the store drop the parts sent so far. The id cannot be used for a completion afterwards.
utils::Status S3Api::abort_multipart_upload(std::string_view bucket, std::string_view key,
                                            std::string_view upload_id) const {
  Call call;
  call.method = HttpMethod::Delete;
  call.bucket = bucket;
  call.key = std::string(key);
  call.query.emplace_back("uploadId", std::string(upload_id));
  TESSALINE_RETURN_IF_ERROR(send(call));
  return {};
}

// Reads an object's properties from the answer's headers. A HEAD answer has no body, so a failure
// has only its status to go by: a missing object is reported as "NotFound".
utils::Result<ObjectHead> S3Api::head_object(std::string_view bucket, std::string_view key) const {
  Call call;
  call.method = HttpMethod::Head;
  call.bucket = bucket;
  call.key = std::string(key);
  TESSALINE_ASSIGN_OR_RETURN(auto response, send(call));
  auto header = [&](std::string_view name) -> std::optional<std::string> {
    auto value = response.header(name);
    if (!value) return std::nullopt;
    return std::string(*value);
  };
  ObjectHead head{
      .content_type = header("content-type"),
      .etag = header("etag"),
      .last_modified = header("last-modified"),
      .storage_class = header("x-amz-storage-class"),
  };
  if (auto length = header("content-length")) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
    // Kept only when the whole header is a number; otherwise the length stays unset and does not
    // read as 0.
    if (error == std::errc() && end == length->data() + length->size()) head.content_length = value;
  }
  constexpr std::string_view USER_METADATA = "x-amz-meta-";
  const auto standard = standard_object_headers();
  for (const auto& [name, value] : response.headers) {
    // Lower-cased for matching, so user metadata names come out in lower case too:
    // "X-Amz-Meta-Color" yields "color".
    std::string lower(name);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The size test excludes a header that is just the prefix, which would give a nameless entry.
    if (lower.size() > USER_METADATA.size() && lower.starts_with(USER_METADATA)) {
      head.user_metadata.emplace_back(lower.substr(USER_METADATA.size()), value);
      continue;
    }
    // Headers that are neither user metadata nor in the table are left out of `standard`.
    auto known = std::ranges::find(standard, std::string_view(lower), &StandardHeader::header);
    if (known != standard.end()) head.standard.emplace_back(std::string(known->name), value);
  }
  return head;
}

// Pairs each header with the name used for it in ObjectHead::standard. Header names here must be
// in lower case, because head_object looks them up by their lowered form. The array is static, so
// the span stays valid after the call.
std::span<const StandardHeader> standard_object_headers() {
  // The headers of a HeadObject answer as the S3 API names them (its response members).
  static constexpr StandardHeader HEADERS[] = {
      {"accept-ranges", "AcceptRanges"},
      {"cache-control", "CacheControl"},
      {"content-disposition", "ContentDisposition"},
      {"content-encoding", "ContentEncoding"},
      {"content-language", "ContentLanguage"},
      {"content-range", "ContentRange"},
      {"expires", "Expires"},
      {"x-amz-expiration", "Expiration"},
      {"x-amz-restore", "Restore"},
      {"x-amz-archive-status", "ArchiveStatus"},
      {"x-amz-missing-meta", "MissingMeta"},
      {"x-amz-version-id", "VersionId"},
      {"x-amz-delete-marker", "DeleteMarker"},
      {"x-amz-website-redirect-location", "WebsiteRedirectLocation"},
      {"x-amz-server-side-encryption", "ServerSideEncryption"},
      {"x-amz-server-side-encryption-customer-algorithm", "SSECustomerAlgorithm"},
      {"x-amz-server-side-encryption-customer-key-md5", "SSECustomerKeyMD5"},
      {"x-amz-server-side-encryption-aws-kms-key-id", "SSEKMSKeyId"},
      {"x-amz-server-side-encryption-bucket-key-enabled", "BucketKeyEnabled"},
      {"x-amz-request-charged", "RequestCharged"},
      {"x-amz-replication-status", "ReplicationStatus"},
      {"x-amz-mp-parts-count", "PartsCount"},
      {"x-amz-tagging-count", "TagCount"},
      {"x-amz-object-lock-mode", "ObjectLockMode"},
      {"x-amz-object-lock-retain-until-date", "ObjectLockRetainUntilDate"},
      {"x-amz-object-lock-legal-hold", "ObjectLockLegalHoldStatus"},
      {"x-amz-checksum-crc32", "ChecksumCRC32"},
      {"x-amz-checksum-crc32c", "ChecksumCRC32C"},
      {"x-amz-checksum-crc64nvme", "ChecksumCRC64NVME"},
      {"x-amz-checksum-sha1", "ChecksumSHA1"},
      {"x-amz-checksum-sha256", "ChecksumSHA256"},
      {"x-amz-checksum-type", "ChecksumType"},
  };
  return HEADERS;
}

// The store makes the copy itself: the request addresses the destination, the source travels in a
// header, and no object data passes through here.
utils::Status S3Api::copy_object(std::string_view source_bucket, std::string_view source_key,
                                 std::string_view dest_bucket, std::string_view dest_key) const {
  Call call;
  call.method = HttpMethod::Put;
  call.bucket = dest_bucket;
  call.key = std::string(dest_key);
  // The store URL-decodes the header: each segment encoded, the slashes kept.
  call.headers.emplace_back("x-amz-copy-source",
                            fmt::format("{}/{}", uri_encode(source_bucket, false), uri_encode(source_key, true)));
  TESSALINE_ASSIGN_OR_RETURN(auto response, send(call));
  return read_copy_answer(response.body, response.status);
}

// S3 also answers success for a key that does not exist, so success does not prove there was an
// object.
utils::Status S3Api::delete_object(std::string_view bucket, std::string_view key) const {
  Call call;
  call.method = HttpMethod::Delete;
  call.bucket = bucket;
  call.key = std::string(key);
  TESSALINE_RETURN_IF_ERROR(send(call));
  return {};
}

// Deletes many keys in one request. Success means only that the store processed the list; refused
// keys are in the outcome's `errors`. S3 takes at most 1,000 keys at a time, and the caller has to
// keep within that.
utils::Result<DeleteOutcome> S3Api::delete_objects(std::string_view bucket, std::span<const std::string> keys) const {
  Call call;
  call.method = HttpMethod::Post;
  call.bucket = bucket;
  call.query.emplace_back("delete", "");
  auto body = delete_document(keys);
  call.body = body;
  call.headers.emplace_back("content-type", "application/xml");
  // Computed over the very bytes that are sent, so the document must not change after this line.
  call.headers.emplace_back("content-md5", md5_base64(body));
  TESSALINE_ASSIGN_OR_RETURN(auto response, send(call));
  return read_delete_answer(response.body, response.status);
}

// Without a constraint the body stays empty, and S3 then uses its default region.
utils::Status S3Api::create_bucket(std::string_view bucket,
                                   const std::optional<std::string>& location_constraint) const {
  Call call;
  call.method = HttpMethod::Put;
  call.bucket = bucket;
  std::string body;
  if (location_constraint)
    body = fmt::format(
        "<CreateBucketConfiguration "
        "xmlns=\"{}\"><LocationConstraint>{}</LocationConstraint></CreateBucketConfiguration>",
        S3_NAMESPACE, xml_escape(*location_constraint));
  call.body = body;
  TESSALINE_RETURN_IF_ERROR(send(call));
  return {};
}

// S3 refuses to delete a bucket that still holds objects, so the caller has to empty it first.
utils::Status S3Api::delete_bucket(std::string_view bucket) const {
  Call call;
  call.method = HttpMethod::Delete;
  call.bucket = bucket;
  TESSALINE_RETURN_IF_ERROR(send(call));
  return {};
}

// Reads the bucket's list when `key` is unset, else the object's.
utils::Result<AccessControlList> S3Api::get_acl(std::string_view bucket, const std::optional<std::string>& key) const {
  Call call;
  call.bucket = bucket;
  call.key = key;
  call.query.emplace_back("acl", "");
  TESSALINE_ASSIGN_OR_RETURN(auto response, send(call));
  return read_acl(response.body);
}

// The list is given by the name of a predefined one in a header, so there is no document to send.
// As in get_acl, an unset key means the bucket.
utils::Status S3Api::put_acl(std::string_view bucket, const std::optional<std::string>& key,
                             std::string_view canned_acl) const {
  Call call;
  call.method = HttpMethod::Put;
  call.bucket = bucket;
  call.key = key;
  call.query.emplace_back("acl", "");
  call.headers.emplace_back("x-amz-acl", std::string(canned_acl));
  TESSALINE_RETURN_IF_ERROR(send(call));
  return {};
}

// Returns the policy as the text the store sent, unparsed. S3 answers a bucket without a policy
// with an error, so that case arrives as a failure and not as an empty string.
utils::Result<std::string> S3Api::get_bucket_policy(std::string_view bucket) const {
  Call call;
  call.bucket = bucket;
  call.query.emplace_back("policy", "");
  TESSALINE_ASSIGN_OR_RETURN(auto response, send(call));
  return std::move(response.body);
}

// Sends the text as it is; whether it is a valid policy is for the store to decide.
utils::Status S3Api::put_bucket_policy(std::string_view bucket, std::string_view policy) const {
  Call call;
  call.method = HttpMethod::Put;
  call.bucket = bucket;
  call.query.emplace_back("policy", "");
  call.headers.emplace_back("content-type", "application/json");
  call.body = policy;
  TESSALINE_RETURN_IF_ERROR(send(call));
  return {};
}

utils::Status S3Api::delete_bucket_policy(std::string_view bucket) const {
  Call call;
  call.method = HttpMethod::Delete;
  call.bucket = bucket;
  call.query.emplace_back("policy", "");
  TESSALINE_RETURN_IF_ERROR(send(call));
  return {};
}

utils::Result<std::vector<Tag>> S3Api::get_object_tagging(std::string_view bucket, std::string_view key) const {
  Call call;
  call.bucket = bucket;
  call.key = std::string(key);
  call.query.emplace_back("tagging", "");
  TESSALINE_ASSIGN_OR_RETURN(auto response, send(call));
  return read_tagging(response.body);
}

// S3 replaces the object's whole tag set: tags left out of `tags` are gone afterwards, and an
// empty span clears them. To add one, read the set with get_object_tagging first and send it back
// extended.
utils::Status S3Api::put_object_tagging(std::string_view bucket, std::string_view key,
                                        std::span<const Tag> tags) const {
  Call call;
  call.method = HttpMethod::Put;
  call.bucket = bucket;
  call.key = std::string(key);
  call.query.emplace_back("tagging", "");
  std::string body = fmt::format("<Tagging xmlns=\"{}\"><TagSet>", S3_NAMESPACE);
  for (const auto& [name, value] : tags)
    body += fmt::format("<Tag><Key>{}</Key><Value>{}</Value></Tag>", xml_escape(name), xml_escape(value));
  body += "</TagSet></Tagging>";
  call.body = body;
  call.headers.emplace_back("content-type", "application/xml");
  call.headers.emplace_back("content-md5", md5_base64(body));
  TESSALINE_RETURN_IF_ERROR(send(call));
  return {};
}

// Builds a URL that carries its signature in the query and needs no credentials from whoever uses
// it. It is good for `method` alone and for `expires_seconds` counted from `now`. Nothing is sent,
// so success does not show that the object exists.
utils::Result<std::string> S3Api::presign(std::string_view method, std::string_view bucket, std::string_view key,
                                          std::uint64_t expires_seconds,
                                          std::chrono::system_clock::time_point now) const {
  TESSALINE_ASSIGN_OR_RETURN(auto target, this->target(bucket, std::string(key), {}));
  SignableRequest signable{.method = std::string(method), .host = target.host, .canonical_path = target.canonical_path};
  auto presigned = presign_request(signable, settings_.credentials, settings_.region, now, expires_seconds);
  // target() was given no query, so its URL has no "?" yet.
  return target.url + "?" + presigned.query;
}

}  // namespace tessaline::database::s3
