#include "services/video_server/video_server.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <variant>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "services/video_server/video_server_internal.hpp"
#include "utils/connection_admission.hpp"
#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/paths.hpp"
#include "utils/utf8.hpp"

namespace tessaline::services::video_server {

constexpr std::string_view LOG_TARGET = "Tessaline::services::video_server";

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view ROUTE = "/video/";  // "/video/{*path}"
constexpr std::size_t READ_CHUNK = 256 * 1024;
// A media element opens a few connections at a time; unfinished ones give way past these.
constexpr std::size_t MAX_CONNECTIONS = 64;
constexpr std::size_t MAX_CONNECTIONS_PER_PEER = 48;
// A request with a larger body fails in the parser, and on_read then closes the connection without
// an answer.
constexpr std::uint64_t REQUEST_BODY_LIMIT = 64 * 1024;
constexpr std::chrono::seconds IDLE_TIMEOUT{60};
constexpr std::chrono::seconds WRITE_TIMEOUT{60};

// ---- the file body: bytes read with pread as the answer is written, never the whole file ----

struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

struct FileRangeBody {
  struct value_type {
    // Keeps the file open until the answer is released, well after send_file has returned.
    std::shared_ptr<FileDescriptor> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };

  static std::uint64_t size(const value_type& body) { return body.length; }

  // Beast calls get for one piece after another. Each call overwrites buffer_, which works because
  // Beast asks for the next piece only once the previous one has been written out.
  class writer {
   public:
    using const_buffers_type = asio::const_buffer;

    template <bool IsRequest, class Fields>
    writer(const http::header<IsRequest, Fields>&, const value_type& body) : body_(body) {}

    void init(beast::error_code& error) { error = {}; }

    // The bool beside the buffer tells Beast whether to ask again. A range of 600 KiB comes out as
    // 256, 256 and 88 KiB when pread fills each request, and only the last carries false.
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& error) {
      std::uint64_t remaining = body_.length - sent_;
      if (remaining == 0) {
        error = {};
        return boost::none;
      }
      if (buffer_.empty()) buffer_.resize(std::min<std::uint64_t>(READ_CHUNK, body_.length));
      auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer_.size()));
      ssize_t read = 0;
      do {
        // pread takes its position from the body, so the descriptor's own offset plays no part. It
        // may return less than wanted; sent_ moves by what came and the next call carries on from
        // there.
        read = ::pread(body_.file->fd, buffer_.data(), wanted, static_cast<off_t>(body_.offset + sent_));
      } while (read < 0 && errno == EINTR);
      if (read < 0) {
        error = beast::error_code(errno, boost::system::system_category());
        return boost::none;
      }
      // The Content-Length has already gone out, so the answer cannot be shortened; the error
      // makes write_some close the connection, and the client sees a body that was cut off.
      if (read == 0) {  // the file shrank while it was sent
        error = beast::error_code(EIO, boost::system::system_category());
        return boost::none;
      }
      sent_ += static_cast<std::uint64_t>(read);
      error = {};
      return std::pair{asio::const_buffer(buffer_.data(), static_cast<std::size_t>(read)), sent_ < body_.length};
    }

   private:
    const value_type& body_;
    std::uint64_t sent_ = 0;
    std::vector<char> buffer_;
  };
};

// ---- request handling ----

int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

//! "%" and two hex digits become that byte; anything else, "+" included, stays as it is.
std::string percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 2 < text.size()) {
      int high = hex_value(text[at + 1]);
      int low = hex_value(text[at + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        at += 2;
        continue;
      }
    }
    decoded += text[at];
  }
  return decoded;
}

bool valid_utf8(std::string_view text) { return utils::valid_utf8_prefix(text) == text.size(); }

std::string_view content_type_of(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "video/mp4";
  auto extension = file_name.substr(dot + 1);
  if (extension == "webm") return "video/webm";
  if (extension == "mp4") return "video/mp4";
  if (extension == "ogg" || extension == "ogv") return "video/ogg";
  if (extension == "mov") return "video/quicktime";
  if (extension == "avi") return "video/x-msvideo";
  if (extension == "mkv") return "video/x-matroska";
  if (extension == "m4v") return "video/x-m4v";
  return "video/mp4";
}

//! Digits with at most one leading "+", within 64 bits.
std::optional<std::uint64_t> parse_position(std::string_view text) {
  // from_chars takes no plus sign, so one is dropped first; the digit test then refuses a second
  // one as well as blanks and minus signs.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
};
struct Unsatisfiable {};
struct WholeFile {};
using RangeAnswer = std::variant<WholeFile, ByteRange, Unsatisfiable>;

//! One range of "bytes=first-last", "bytes=first-" or "bytes=-suffix"; a malformed header or a
//! list of ranges is ignored and the whole file is served.
RangeAnswer parse_range(std::string_view header, std::uint64_t size) {
  if (header.empty() ||
      !std::all_of(header.begin(), header.end(), [](char c) { return (c >= 32 && c <= 126) || c == '\t'; }))
    return WholeFile{};
  if (!header.starts_with("bytes=")) return WholeFile{};
  auto spec = header.substr(6);
  auto dash = spec.find('-');
  // A second dash means a list such as "0-1,5-9". A list like "0-1,5" has one dash and falls out
  // later, because "1,5" is not a number.
  if (dash == std::string_view::npos || spec.find('-', dash + 1) != std::string_view::npos) return WholeFile{};
  auto first = spec.substr(0, dash);
  auto last = spec.substr(dash + 1);
  if (size == 0) return WholeFile{};  // nothing to cut: the empty body
  // With 1000 bytes, "-200" gives 800 to 999. A suffix longer than the file is cut to its size, so
  // "-5000" gives 0 to 999 and the subtraction cannot go below zero.
  if (first.empty()) {
    auto suffix = parse_position(last);
    if (!suffix || last.starts_with('+')) return WholeFile{};
    if (*suffix == 0) return Unsatisfiable{};
    return ByteRange{size - std::min(*suffix, size), size - 1};
  }
  auto start = parse_position(first);
  if (!start) return WholeFile{};
  std::uint64_t end = size - 1;
  if (!last.empty()) {
    auto parsed = parse_position(last);
    if (!parsed) return WholeFile{};
    // Tested before the start is held against the size: with 1000 bytes, "2000-1500" is malformed
    // and gets the whole file, while "2000-2500" is unsatisfiable.
    if (*parsed < *start) return WholeFile{};
    end = std::min(*parsed, size - 1);
  }
  if (*start >= size) return Unsatisfiable{};
  return ByteRange{*start, end};
}

//! Why a path is not served.
enum class Refusal { Denied, NotFound, ReadFailed };
struct OpenFailure {
  Refusal refusal;
  std::string reason;  // the system's text for ReadFailed
};

struct OpenedFile {
  std::shared_ptr<FileDescriptor> file;
  std::uint64_t size = 0;
};

//! Opens `relative` (components below the previews folder) one component at a time, refusing
//! symbolic links and anything but a regular file.
std::expected<OpenedFile, OpenFailure> open_below(const std::filesystem::path& root,
                                                  const std::vector<std::string_view>& relative) {
  // Sorts an errno into the answer it leads to: a link is denied (403), a missing name or a file
  // used as a folder is not found (404), and the rest become a read failure (500) with the
  // system's text.
  auto fail = [](int error_number, std::string_view what) -> std::unexpected<OpenFailure> {
    if (error_number == ELOOP) {
      TESSALINE_LOG_WARN("Symbolic link refused: {}", what);
      return std::unexpected(OpenFailure{Refusal::Denied, {}});
    }
    if (error_number == ENOENT || error_number == ENOTDIR) return std::unexpected(OpenFailure{Refusal::NotFound, {}});
    return std::unexpected(OpenFailure{Refusal::ReadFailed, utils::os_error(error_number).message()});
  };
  auto directory =
      std::make_shared<FileDescriptor>(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (directory->fd < 0) return fail(errno, root.string());
  std::shared_ptr<FileDescriptor> current = directory;
  for (std::size_t index = 0; index < relative.size(); ++index) {
    std::string name(relative[index]);
    bool last = index + 1 == relative.size();
    // O_NOFOLLOW looks only at the last part of a path, hence one openat per component. O_NONBLOCK
    // keeps the open of a named pipe from waiting for a writer, so that the type test further down
    // is reached.
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
    // Each name is looked up in the directory already held open, so renaming a folder above it
    // does not redirect the walk.
    int opened = ::openat(current->fd, name.c_str(), flags);
    if (opened < 0) {
      // Saved at once, since fstatat may change errno.
      int error_number = errno;
      // O_DIRECTORY on a link reports ENOTDIR; say what it is.
      struct stat link {};
      if (error_number == ENOTDIR && ::fstatat(current->fd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(link.st_mode))
        error_number = ELOOP;
      return fail(error_number, name);
    }
    current = std::make_shared<FileDescriptor>(opened);
  }
  struct stat info {};
  // Type and size are taken from the open descriptor, so they describe the very file that is sent,
  // even if its name points elsewhere by now.
  if (::fstat(current->fd, &info) != 0) return fail(errno, root.string());
  // Also the outcome when the request names the previews folder itself and relative is empty.
  if (S_ISDIR(info.st_mode)) return fail(EISDIR, root.string());
  if (!S_ISREG(info.st_mode)) return std::unexpected(OpenFailure{Refusal::Denied, {}});
  return OpenedFile{current, static_cast<std::uint64_t>(info.st_size)};
}

using StringResponse = http::response<http::string_body>;

struct Server;

// One connection. Nothing owns it but its pending callbacks: each holds a shared_ptr to the
// session, and when no new operation is started the session is destroyed. It either reads a
// request or writes the answer to it, one after the other, so the parser, the buffer and the
// request are used without a lock.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<Server> server, std::unique_ptr<utils::ConnectionAdmission::Slot> slot)
      : stream_(std::move(socket)), server_(std::move(server)), slot_(std::move(slot)) {}
  void start() { read_request(); }

 private:
  void read_request();
  void on_read(beast::error_code error);
  using Request = http::request<http::string_body>;
  void serve_video_file(const Request& request);
  //! A short answer: `body` (none to a HEAD) of `content_type`, with the page's cross-origin headers.
  std::shared_ptr<StringResponse> plain(const Request& request, http::status status, std::string body,
                                        std::string_view content_type) const;
  void answer_preflight(const Request& request);
  void send_refusal(const Request& request, const OpenFailure& failure, const std::string& path);
  //! The file, whole or the range asked for.
  void send_file(const Request& request, const OpenedFile& opened, std::string_view name, const std::string& path);
  template <class Response>
  void send(std::shared_ptr<Response> response, bool keep_alive);
  template <class Response, class Serializer>
  void write_some(std::shared_ptr<Response> response, std::shared_ptr<Serializer> serializer, bool keep_alive);
  // Shutting down the sending side first lets the client read an orderly end of the answer; errors
  // are ignored because the peer may be gone already.
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  // Lives across requests, because a read may already take in the first bytes of the next one.
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Server> server_;
  // After the stream: released before the socket closes.
  std::unique_ptr<utils::ConnectionAdmission::Slot> slot_;
};

struct Server : std::enable_shared_from_this<Server> {
  // Declared first and so destroyed last, after the acceptor that runs on it.
  asio::io_context io;
  std::shared_ptr<utils::AdmittingAcceptor> acceptor;
  std::shared_ptr<utils::ConnectionAdmission> admission =
      utils::ConnectionAdmission::create({.total = MAX_CONNECTIONS, .per_peer = MAX_CONNECTIONS_PER_PEER});
  std::string prefix;  // the previews folder as text
  std::filesystem::path previews_dir;
  std::vector<std::string> page_origins;
  std::uint16_t port = 0;
  std::function<void()> on_end;
  // Fulfilled by the last thread to leave, after on_end has run.
  std::promise<void> ended;

  void serve(tcp::acceptor listener);
  void add_cors(http::fields& fields, std::string_view origin) const;
  //! Only this server's own loopback names: a page whose DNS name was rebound to 127.0.0.1
  //! sends its own and is refused.
  bool host_allowed(std::string_view host) const {
    // The port is part of the match. On port 8080 "LocalHost:8080" passes below, while "localhost"
    // alone is refused.
    if (host == fmt::format("127.0.0.1:{}", port)) return true;
    auto local = fmt::format("localhost:{}", port);
    return host.size() == local.size() && std::equal(host.begin(), host.end(), local.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  }
};

void Server::add_cors(http::fields& fields, std::string_view origin) const {
  if (!origin.empty() && std::find(page_origins.begin(), page_origins.end(), origin) != page_origins.end())
    fields.set(http::field::access_control_allow_origin, origin);
  // Vary is set even when no origin matched: the answer depends on the origin either way, and a
  // cache must not hand one origin's copy to another.
  fields.set(http::field::vary, "origin, access-control-request-method, access-control-request-headers");
}

void Server::serve(tcp::acceptor listener) {
  // The acceptor belongs to the server, so its callback holds only a weak pointer; a shared one
  // would form a cycle and keep the server from being released.
  acceptor = std::make_shared<utils::AdmittingAcceptor>(
      std::move(listener), admission,
      [weak = weak_from_this()](tcp::socket socket, std::unique_ptr<utils::ConnectionAdmission::Slot> slot) {
        if (auto self = weak.lock()) std::make_shared<Session>(std::move(socket), self, std::move(slot))->start();
      },
      [](const beast::error_code& error) {
        // Out of descriptors or a connection gone before it was taken: accepting goes on.
        if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
            error == asio::error::no_memory || error == asio::error::connection_aborted)
          return true;
        TESSALINE_LOG_ERROR("Video server error: {}", error.message());
        return false;
      });
  acceptor->start();
}

void Session::read_request() {
  // Until its head is whole, the connection may have to make room for a newer one.
  slot_->await_head([weak = weak_from_this()] {
    // The weak pointer keeps this callback from prolonging a finished session, and the post moves
    // the closing onto the stream's executor, whichever thread asked for it. The pending read then
    // fails and on_read ends the session.
    if (auto self = weak.lock())
      asio::post(self->stream_.get_executor(), [self] {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        self->stream_.close();
      });
  });
  // A Beast parser handles a single message, so each request gets a new one. This destroys the
  // previous request, which is why it may happen only after its answer is written.
  parser_.emplace();
  parser_->body_limit(REQUEST_BODY_LIMIT);
  // One limit for head and body together; it is not renewed when the head arrives.
  stream_.expires_after(IDLE_TIMEOUT);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                            if (error) return self->on_read(error);
                            self->slot_->head_arrived();
                            http::async_read(self->stream_, self->buffer_, *self->parser_,
                                             [self](beast::error_code error, std::size_t) { self->on_read(error); });
                          });
}

void Session::on_read(beast::error_code error) {
  if (error) {
    close();
    return;
  }
  serve_video_file(parser_->get());
}

template <class Response>
void Session::send(std::shared_ptr<Response> response, bool keep_alive) {
  response->keep_alive(keep_alive);
  // The serializer only refers to the response, so the write callbacks carry both pointers.
  auto serializer = std::make_shared<http::response_serializer<typename Response::body_type>>(*response);
  write_some(std::move(response), std::move(serializer), keep_alive);
}

// Piece by piece, each with its own time limit: a media element that reads slowly or pauses keeps
// its answer as long as it makes progress.
template <class Response, class Serializer>
void Session::write_some(std::shared_ptr<Response> response, std::shared_ptr<Serializer> serializer, bool keep_alive) {
  stream_.expires_after(WRITE_TIMEOUT);
  http::async_write_some(
      stream_, *serializer,
      [self = shared_from_this(), response, serializer, keep_alive](beast::error_code error, std::size_t) {
        if (error) {
          self->close();
        } else if (!serializer->is_done()) {
          self->write_some(response, serializer, keep_alive);
        } else if (keep_alive) {
          self->read_request();
        } else {
          self->close();
        }
      });
}

//! The components of `path` below `prefix`, "." and empty ones dropped; none (and a warning
//! logged) for a path outside the prefix or one that climbs out of it.
std::optional<std::vector<std::string_view>> components_below(std::string_view path, std::string_view prefix) {
  // With the prefix "/data/p", "/data/p/a.mp4" passes and "/data/p2/a.mp4" does not: the character
  // after the prefix has to be a slash.
  if (!path.starts_with(prefix) || (path.size() > prefix.size() && path[prefix.size()] != '/')) {
    TESSALINE_LOG_WARN("Access denied: path {} is outside allowed prefix {}", path, prefix);
    return std::nullopt;
  }
  std::vector<std::string_view> components;
  // From "/x//./a.mp4" the loop leaves "x" and "a.mp4". The views point into path, which the
  // caller has to keep.
  std::string_view rest = path.substr(prefix.size());
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    // A NUL would cut the name short once open_below passes it on as a C string, and the name
    // opened would differ from the one checked here.
    if (component == ".." || component.find('\0') != std::string_view::npos) {
      TESSALINE_LOG_WARN("Directory traversal attempt blocked: {}", path);
      return std::nullopt;
    }
    components.push_back(component);
  }
  return components;
}

std::shared_ptr<StringResponse> Session::plain(const Request& request, http::status status, std::string body,
                                               std::string_view content_type) const {
  auto response = std::make_shared<StringResponse>(status, request.version());
  if (!content_type.empty()) response->set(http::field::content_type, content_type);
  response->body() = request.method() == http::verb::head ? std::string() : std::move(body);
  response->prepare_payload();
  server_->add_cors(*response, request[http::field::origin]);
  return response;
}

// The cross-origin layer answers every preflight itself.
void Session::answer_preflight(const Request& request) {
  auto origin = request[http::field::origin];
  auto response = std::make_shared<StringResponse>(http::status::ok, request.version());
  if (std::find(server_->page_origins.begin(), server_->page_origins.end(), origin) != server_->page_origins.end())
    response->set(http::field::access_control_allow_origin, origin);
  // The wildcard is offered whether or not the origin matched; without the allow-origin header
  // above, the browser refuses the request anyway.
  response->set(http::field::access_control_allow_methods, "*");
  response->set(http::field::access_control_allow_headers, "*");
  response->set(http::field::vary, "origin, access-control-request-method, access-control-request-headers");
  response->prepare_payload();
  send(response, request.keep_alive());
}

void Session::send_refusal(const Request& request, const OpenFailure& failure, const std::string& path) {
  switch (failure.refusal) {
    case Refusal::Denied:
      send(plain(request, http::status::forbidden, "Access denied", "application/octet-stream"), request.keep_alive());
      return;
    case Refusal::NotFound:
      TESSALINE_LOG_ERROR("Video file not found: {}", path);
      send(plain(request, http::status::not_found, "File not found", "application/octet-stream"), request.keep_alive());
      return;
    case Refusal::ReadFailed:
      TESSALINE_LOG_ERROR("Failed to read video file: {}", failure.reason);
      send(plain(request, http::status::internal_server_error, fmt::format("Failed to read file: {}", failure.reason),
                 "application/octet-stream"),
           request.keep_alive());
      return;
  }
}

void Session::send_file(const Request& request, const OpenedFile& opened, std::string_view name,
                        const std::string& path) {
  const bool keep_alive = request.keep_alive();
  std::uint64_t size = opened.size;
  auto content_type = content_type_of(name);
  auto range = parse_range(request[http::field::range], size);
  if (std::holds_alternative<Unsatisfiable>(range)) {
    auto response = plain(request, http::status::range_not_satisfiable, {}, {});
    response->set(http::field::content_range, fmt::format("bytes */{}", size));
    send(response, keep_alive);
    return;
  }
  ByteRange bytes{0, size == 0 ? 0 : size - 1};
  bool partial = std::holds_alternative<ByteRange>(range);
  if (partial) bytes = std::get<ByteRange>(range);
  // Both ends count: 100 to 199 is 199 - 100 + 1 = 100 bytes. An empty file has no last byte, so
  // its length is set directly.
  std::uint64_t length = size == 0 ? 0 : bytes.end - bytes.start + 1;
  if (partial)
    TESSALINE_LOG_INFO("Serving partial video: {} (range {}-{}/{}, {} bytes, {})", path, bytes.start, bytes.end, size,
                       length, content_type);
  else
    TESSALINE_LOG_INFO("Serving full video: {} ({} bytes, {})", path, size, content_type);

  // Used by both branches below, so that a HEAD gets the same headers as the GET, Content-Length
  // included.
  auto fill_headers = [&](http::fields& fields) {
    fields.set(http::field::content_type, content_type);
    fields.set(http::field::content_length, std::to_string(length));
    if (partial) fields.set(http::field::content_range, fmt::format("bytes {}-{}/{}", bytes.start, bytes.end, size));
    fields.set(http::field::accept_ranges, "bytes");
    fields.set(http::field::cache_control, "no-cache");
    server_->add_cors(fields, request[http::field::origin]);
  };
  auto status = partial ? http::status::partial_content : http::status::ok;
  if (request.method() == http::verb::head) {
    auto response = std::make_shared<http::response<http::empty_body>>(status, request.version());
    fill_headers(*response);
    send(response, keep_alive);
    return;
  }
  auto response = std::make_shared<http::response<FileRangeBody>>(status, request.version());
  fill_headers(*response);
  response->body() = FileRangeBody::value_type{opened.file, bytes.start, length};
  send(response, keep_alive);
}

void Session::serve_video_file(const Request& request) {
  const bool keep_alive = request.keep_alive();
  // Comes before everything else, preflights included, and closes the connection whatever the
  // client asked for.
  if (!server_->host_allowed(request[http::field::host])) {
    TESSALINE_LOG_WARN("Access denied: request for host {}", request[http::field::host]);
    send(plain(request, http::status::forbidden, "Access denied", "application/octet-stream"), false);
    return;
  }
  if (request.method() == http::verb::options) {
    answer_preflight(request);
    return;
  }

  std::string_view target = request.target();
  target = target.substr(0, target.find('?'));
  if (!target.starts_with(ROUTE) || target.size() == ROUTE.size()) {
    send(plain(request, http::status::not_found, {}, {}), keep_alive);
    return;
  }
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    auto response = plain(request, http::status::method_not_allowed, {}, {});
    response->set(http::field::allow, "GET,HEAD");
    send(response, keep_alive);
    return;
  }
  auto captured = percent_decode(target.substr(ROUTE.size()));
  if (!valid_utf8(captured)) {
    send(plain(request, http::status::bad_request, "Invalid URL", "text/plain; charset=utf-8"), keep_alive);
    return;
  }
  // A path that was encoded twice works too: "%252F" first becomes "%2F" and here a slash. If the
  // result is not UTF-8, the text from the first round is used. The checks below see the same text
  // that is opened, so nothing may be decoded after them.
  auto decoded = percent_decode(captured);
  const std::string& path = valid_utf8(decoded) ? decoded : captured;
  TESSALINE_LOG_INFO("Video request for: {}", path);

  auto components = components_below(path, server_->prefix);
  if (!components) {
    send(plain(request, http::status::forbidden, "Access denied", "application/octet-stream"), keep_alive);
    return;
  }
  auto opened = open_below(server_->previews_dir, *components);
  if (!opened) {
    send_refusal(request, opened.error(), path);
    return;
  }
  send_file(request, *opened, components->empty() ? std::string_view() : components->back(), path);
}

//! Waits for the stop signal (sent, or released unsent), then stops accepting; open answers finish.
void video_server_shutdown(const std::weak_ptr<Server>& weak, std::future<void> stop_signal) {
  stop_signal.wait();
  auto server = weak.lock();
  // The server may have ended by itself, and then there is nothing to close. The weak pointer lets
  // it be released while this thread waits.
  if (!server || server->io.stopped()) return;
  TESSALINE_LOG_INFO("Video server shutting down");
  // Only accepting ends here. The threads leave io.run when the last session has finished, so an
  // idle kept-alive connection can delay the end until its 60 seconds are over.
  server->acceptor->close();
}

// ---- the process-wide server ----

std::mutex current_video_server_mutex;
// Guarded by the mutex above, as is the generation. Set while the server runs and emptied by its
// end callback.
std::optional<VideoServerState> current_video_server;
std::uint64_t current_generation = 0;

// A lock of its own lets video_server_port answer while a start holds the other mutex. Where both
// are taken, this one comes second.
std::shared_mutex video_server_port_mutex;
std::optional<std::uint16_t> video_server_port_slot;

}  // namespace

// Returns once the port listens and the threads are started. The caller has to keep the returned
// state: destroying its stop promise wakes the shutdown thread just as a signal does.
utils::Result<VideoServerState> serve_video_files(VideoServerOptions options, std::function<void()> on_end) {
  auto server = std::make_shared<Server>();
  server->previews_dir = options.previews_dir;
  server->prefix = options.previews_dir.string();
  while (server->prefix.size() > 1 && server->prefix.ends_with('/')) server->prefix.pop_back();
  server->page_origins = std::move(options.page_origins);
  server->on_end = std::move(on_end);

  std::optional<std::uint16_t> bound;
  tcp::acceptor listener(server->io);
  // The counter is wider than a port, so that a range up to 65535 ends the loop; a 16-bit one
  // would wrap to 0.
  for (unsigned port = options.first_port; port <= options.last_port && !bound; ++port) {
    beast::error_code error;
    tcp::acceptor acceptor(server->io);
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port));
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) continue;  // busy: the next port
    bound = acceptor.local_endpoint().port();
    server->port = *bound;
    listener = std::move(acceptor);
  }
  if (!bound)
    return std::unexpected(
        utils::Error(fmt::format("No available port found in range {}-{}", options.first_port, options.last_port))
            .with_key("video_port_none", {std::to_string(options.first_port), std::to_string(options.last_port)}));
  TESSALINE_LOG_INFO("Video server starting on http://127.0.0.1:{}", *bound);

  VideoServerState state;
  state.port = *bound;
  state.ended = server->ended.get_future().share();
  auto stop_signal = state.stop.get_future();

  // Has to come before the threads: io.run returns at once when nothing is pending, and the server
  // would end right away.
  server->serve(std::move(listener));
  auto threads = std::max<std::size_t>(1, options.threads);
  auto running = std::make_shared<std::atomic<std::size_t>>(threads);
  for (std::size_t index = 0; index < threads; ++index) {
    std::thread([server, running] {
      server->io.run();
      // The count is atomic, so exactly one thread sees it reach zero. With four threads, three
      // return here at 3, 2 and 1.
      if (--*running > 0) return;
      // The last thread out: the server has ended.
      if (server->on_end) server->on_end();
      // Comes after on_end, so whoever waits on ended finds the process-wide slots already
      // cleared.
      server->ended.set_value();
    }).detach();
  }
  std::thread(video_server_shutdown, std::weak_ptr<Server>(server), std::move(stop_signal)).detach();
  return state;
}

utils::Result<std::uint16_t> start_video_service() {
  // Held through the whole start: a second caller waits and then gets the running port, and a
  // server that ends at once can clear its slot only after it has been filled.
  std::lock_guard lock(current_video_server_mutex);
  if (current_video_server) {
    TESSALINE_LOG_INFO("Video server already running on port {}", current_video_server->port);
    return current_video_server->port;
  }
  auto cache = utils::cache_dir();
  if (!cache)
    return std::unexpected(
        utils::Error("Failed to get cache directory", cache.error()).quiet_causes().with_key("cache_folder_unknown"));

  VideoServerOptions options;
  // The folder is not created here; while it is missing, requests for files in it get 404.
  options.previews_dir = *cache / std::string(PREVIEWS_FOLDER);
  TESSALINE_LOG_INFO("Video server allowed prefix: {}", options.previews_dir.string());
  auto generation = ++current_generation;
  // A server that ends clears the slots, so that the next start binds again.
  auto started = serve_video_files(std::move(options), [generation] {
    std::lock_guard end_lock(current_video_server_mutex);
    // An end callback that belongs to an earlier generation leaves the newer state alone.
    if (generation != current_generation || !current_video_server) return;
    current_video_server.reset();
    std::unique_lock port_lock(video_server_port_mutex);
    video_server_port_slot.reset();
  });
  if (!started) return std::unexpected(std::move(started).error());
  auto port = started->port;
  current_video_server = std::move(*started);
  {
    std::unique_lock port_lock(video_server_port_mutex);
    video_server_port_slot = port;
  }
  TESSALINE_LOG_INFO("Video server started successfully on port {}", port);
  return port;
}

void stop_video_service() {
  std::shared_future<void> ended;
  {
    std::lock_guard lock(current_video_server_mutex);
    if (!current_video_server) return;
    ended = current_video_server->ended;
    current_video_server->stop.set_value();
  }
  // The wait needs the mutex released: the end callback takes it before ended is fulfilled, and
  // holding it here would block both for good.
  ended.wait();
}

std::optional<std::uint16_t> video_server_port() {
  std::shared_lock lock(video_server_port_mutex);
  return video_server_port_slot;
}

}  // namespace tessaline::services::video_server
