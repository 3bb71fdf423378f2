/*
 * Adds certificate authorities to OpenSSL's trust and explains why a server's certificate was
 * refused. Extra files come from a configured path and from environment variables; they are
 * parsed, cached by modification time and size, and either put into a context's store or joined to
 * the system bundle as PEM text. A verification callback records a refusal in a struct the caller
 * owns, from which an error text is built. A probe connection runs the same steps against a host.
 * One mutex guards the configured path and the cache.
 */
#include "utils/tls_trust.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "utils/http_client.hpp"
#include "utils/logger.hpp"

namespace tessaline::utils {
namespace {

// What the user reads in the settings dialog; the failure texts name it.
constexpr std::string_view SETTING_NAME = "设置 › 常规 › 受信任的 CA 证书文件";
// Consulted in this order, after the settings' file.
constexpr const char* ENVIRONMENT_FILES[] = {"SSL_CERT_FILE", "TESSALINE_UPDATE_CA_FILE"};

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

//! One file's certificates, kept while the file is unchanged.
struct LoadedFile {
  std::int64_t modified = 0;
  // No real file has this size, so an unfilled entry cannot match one.
  std::int64_t size = -1;
  std::vector<std::shared_ptr<X509>> certificates;
  // The certificates encoded again as PEM, so a DER file can be joined to a bundle as well.
  std::string pem;
};

// Guards the two variables below. It is not recursive, and files are read and parsed without
// holding it.
std::mutex state_mutex;
std::optional<std::string> settings_file;
// Keyed by path. Entries are immutable once stored; a changed file replaces its entry, while
// holders of the old one keep it alive.
std::map<std::string, std::shared_ptr<const LoadedFile>> loaded_files;

// A variable that is unset and one that is empty both give an empty string.
std::string env_file(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

//! PEM certificates, or one DER certificate (what keytool exports without -rfc).
std::vector<std::shared_ptr<X509>> parse_certificates(const std::string& bytes) {
  std::vector<std::shared_ptr<X509>> found;
  // The BIO reads `bytes` in place without copying, so the string must outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())),
                                                &BIO_free);
  while (bio) {
    X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    // Reached at the end of the input and also at a block that does not parse; certificates found
    // before it are kept.
    if (certificate == nullptr) break;
    found.emplace_back(certificate, X509_free);
  }
  // DER is tried only when PEM gave nothing. `d2i_X509` moves the pointer it is given, hence the
  // separate cursor.
  if (found.empty()) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
    if (X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(bytes.size())))
      found.emplace_back(certificate, X509_free);
  }
  // The PEM loop ends by failing, which leaves an entry in the thread's error queue that a later
  // TLS call could take for its own.
  ERR_clear_error();
  return found;
}

// The text is formatted before `reason` is moved into the key's arguments; the other order would
// lose it.
Error unreadable(const std::string& path, std::string reason) {
  return Error(fmt::format("无法读取受信任的 CA 证书文件 {}: {}", path, reason), ErrorKind::Configuration)
      .with_key("tls_ca_file_unreadable", {path, std::move(reason)});
}

Result<std::shared_ptr<const LoadedFile>> load_file(const std::string& path) {
  struct stat status {};
  // Taken before the read: if the file changes in between, the entry carries the older stamp and
  // the next call loads it again.
  if (::stat(path.c_str(), &status) != 0) return std::unexpected(unreadable(path, std::strerror(errno)));
  const std::int64_t modified =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  {
    std::lock_guard lock(state_mutex);
    auto kept = loaded_files.find(path);
    if (kept != loaded_files.end() && kept->second->modified == modified && kept->second->size == status.st_size)
      return kept->second;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(unreadable(path, std::strerror(errno)));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto file = std::make_shared<LoadedFile>();
  file->modified = modified;
  file->size = status.st_size;
  file->certificates = parse_certificates(bytes);
  // Returns before the cache is written, so a file without certificates is read anew on each call.
  if (file->certificates.empty())
    return std::unexpected(Error(fmt::format("受信任的 CA 证书文件中没有证书: {}", path), ErrorKind::Configuration)
                               .with_key("tls_ca_file_empty", {path}));
  for (const auto& certificate : file->certificates) {
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
    if (!out || PEM_write_bio_X509(out.get(), certificate.get()) != 1) continue;
    char* data = nullptr;
    // `data` points into the BIO's own buffer and must be copied before `out` is freed.
    const long length = BIO_get_mem_data(out.get(), &data);
    file->pem.append(data, static_cast<std::size_t>(length));
  }
  // Two threads may load the same path at once; the later one's entry stays, and each returns a
  // valid file.
  std::lock_guard lock(state_mutex);
  loaded_files[path] = file;
  return file;
}

//! The extra files' certificates: the settings' file must load; an environment's file that does
//! not is left out (a variable set for other programs should not break this one).
Result<std::vector<std::shared_ptr<const LoadedFile>>> load_extra_files(const std::optional<std::string>& also) {
  std::vector<std::shared_ptr<const LoadedFile>> files;
  std::optional<std::string> chosen;
  {
    // Copied in a scope of its own, because `extra_ca_files` below takes the same mutex and would
    // deadlock.
    std::lock_guard lock(state_mutex);
    chosen = settings_file;
  }
  for (const auto& path : extra_ca_files()) {
    auto file = load_file(path);
    if (file) {
      files.push_back(std::move(*file));
    } else if (path == chosen) {
      // With no setting chosen the comparison is false, so an environment file cannot fail the
      // call. A path named by both counts as the setting.
      return std::unexpected(std::move(file).error());
    } else {
      // One flag for the whole process: only the first file left out is logged.
      static std::once_flag warned;
      std::call_once(warned,
                     [&] { TESSALINE_LOG_WARN("CA file of the environment left out: {}", file.error().render()); });
    }
  }
  // A file named by the caller must load, like the settings' file.
  if (also && !also->empty()) {
    TESSALINE_ASSIGN_OR_RETURN(auto file, load_file(*also));
    files.push_back(std::move(file));
  }
  return files;
}

std::string name_text(const X509_NAME* name) {
  if (name == nullptr) return {};
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  if (!out) return {};
  // Dropping the MSB flag keeps non-ASCII names readable, where plain RFC 2253 output would escape
  // their bytes.
  X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// Allocated once per process; the function that stores the record and the callback that reads it
// must use the same slot.
int refused_index() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// OpenSSL calls this during chain verification. It returns `verified` unchanged on each path, so
// recording a failure does not alter the outcome.
int note_verification(int verified, X509_STORE_CTX* store) {
  if (verified == 1) return verified;
  // The way to the record leads from the store context to its SSL, from there to the SSL_CTX, and
  // then to the slot.
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (ssl == nullptr) return verified;
  auto* into = static_cast<RefusedCertificate*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), refused_index()));
  // A record that is already filled stays as it is, so the first failure is the one reported.
  if (into == nullptr || !into->empty()) return verified;
  X509* certificate = X509_STORE_CTX_get_current_cert(store);
  const int error = X509_STORE_CTX_get_error(store);
  into->reason = X509_verify_cert_error_string(error);
  into->name_mismatch = error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH;
  // Some failures have no current certificate; the names then stay empty and the error text shows
  // "?".
  if (certificate != nullptr) {
    into->subject = name_text(X509_get_subject_name(certificate));
    into->issuer = name_text(X509_get_issuer_name(certificate));
  }
  return verified;
}

//! The system's authorities as an HTTPS request of the program finds them.
void load_system_authorities(SSL_CTX* context) {
  const auto system = system_tls_authorities();
  if (!system.file && !system.folder) {
    SSL_CTX_set_default_verify_paths(context);
  } else {
    // A missing bundle or folder leaves nothing trusted from it, as for an HTTPS request.
    SSL_CTX_load_verify_locations(context, system.file ? system.file->c_str() : nullptr,
                                  system.folder ? system.folder->c_str() : nullptr);
  }
  // Missing files leave errors in the queue, which are dropped so that they do not surface in a
  // later handshake.
  ERR_clear_error();
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

//! A TCP connection to the first address that takes it within `timeout`, in blocking mode with
//! its reads and writes bounded by what is left.
int connect_within(std::string_view host, std::uint16_t port, std::chrono::steady_clock::time_point deadline) {
  // The family is left unspecified, so both IPv4 and IPv6 addresses are tried.
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(std::string(host).c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
  for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
    // Non-blocking, so that `connect` returns at once and `poll` can limit the wait.
    Descriptor socket_fd{
        ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol)};
    if (socket_fd.fd < 0) continue;
    if (::connect(socket_fd.fd, address->ai_addr, address->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) continue;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd wait{.fd = socket_fd.fd, .events = POLLOUT, .revents = 0};
      // All addresses share one deadline, so a slow one uses up the time of those after it.
      if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) != 1) continue;
      int error = 0;
      socklen_t length = sizeof error;
      // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
      if (::getsockopt(socket_fd.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) continue;
    }
    // Back to blocking mode, so that a single `SSL_connect` call can run the whole handshake.
    const int flags = ::fcntl(socket_fd.fd, F_GETFL);
    ::fcntl(socket_fd.fd, F_SETFL, flags & ~O_NONBLOCK);
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    // A zero timeval would mean no limit, so at least 1000 microseconds are set. With 2'500'000
    // left, the limit is 2 seconds and 500'000 microseconds.
    timeval limit{.tv_sec = static_cast<time_t>(std::max<std::int64_t>(left.count(), 1000) / 1'000'000),
                  .tv_usec = static_cast<suseconds_t>(std::max<std::int64_t>(left.count(), 1000) % 1'000'000)};
    ::setsockopt(socket_fd.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket_fd.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // Hands the descriptor to the caller; the -1 left behind keeps the destructor from closing it.
    return std::exchange(socket_fd.fd, -1);
  }
  return -1;
}

}  // namespace

void set_trusted_ca_file(std::optional<std::string> path) {
  // An empty path means no file, so other code needs to test only the optional. Contexts already
  // filled are not changed by a new path.
  if (path && path->empty()) path.reset();
  std::lock_guard lock(state_mutex);
  settings_file = std::move(path);
}

std::vector<std::string> extra_ca_files() {
  std::vector<std::string> files;
  {
    std::lock_guard lock(state_mutex);
    if (settings_file) files.push_back(*settings_file);
  }
  // Repeats are found by comparing the text of the path, so two spellings of one file are both
  // listed.
  for (const char* name : ENVIRONMENT_FILES)
    if (auto path = env_file(name); !path.empty() && std::ranges::find(files, path) == files.end())
      files.push_back(std::move(path));
  return files;
}

Result<std::optional<std::string>> trusted_roots_pem() {
  TESSALINE_ASSIGN_OR_RETURN(auto files, load_extra_files(std::nullopt));
  // No extra files gives an empty optional, which is different from an empty text.
  if (files.empty()) return std::optional<std::string>();
  std::string pem;
  const auto system = system_tls_authorities();
  const std::string bundle = system.file ? *system.file : std::string(X509_get_default_cert_file());
  // If the bundle cannot be opened, the text holds the extra certificates alone.
  if (std::ifstream in(bundle, std::ios::binary); in)
    pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Without the line break, the first extra certificate's BEGIN line would run on from the
  // bundle's last line.
  if (!pem.empty() && pem.back() != '\n') pem += '\n';
  for (const auto& file : files) pem += file->pem;
  return std::optional<std::string>(std::move(pem));
}

Status add_trusted_authorities(void* ssl_ctx, const std::optional<std::string>& also) {
  // Loading comes before the store is touched, so a failure here adds nothing to it.
  TESSALINE_ASSIGN_OR_RETURN(auto files, load_extra_files(also));
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // The store takes its own reference to each certificate, so a cache entry may be replaced while
  // the context is in use.
  for (const auto& file : files)
    for (const auto& certificate : file->certificates) X509_STORE_add_cert(store, certificate.get());
  ERR_clear_error();  // a certificate already in the store is no failure
  return {};
}

Status load_trusted_authorities(void* ssl_ctx, const std::optional<std::string>& also) {
  // The system's authorities are already in the context when an extra file fails to load.
  load_system_authorities(static_cast<SSL_CTX*>(ssl_ctx));
  return add_trusted_authorities(ssl_ctx, also);
}

// Stores the pointer, not a copy, so `into` must outlive the handshakes. Call it before creating
// sessions, which copy the callback from the context.
void note_refused_certificate(void* ssl_ctx, RefusedCertificate* into) {
  auto* context = static_cast<SSL_CTX*>(ssl_ctx);
  SSL_CTX_set_ex_data(context, refused_index(), into);
  // Keeps the verify mode already set on the context, so choose the mode first.
  SSL_CTX_set_verify(context, SSL_CTX_get_verify_mode(context), &note_verification);
}

// Must run before the handshake, which both checks the name and sends it.
void check_server_name(void* ssl, std::string_view host_name) {
  auto* session = static_cast<SSL*>(ssl);
  const std::string host(host_name);
  X509_VERIFY_PARAM* param = SSL_get0_param(session);
  in6_addr address6{};
  in_addr address4{};
  const bool literal =
      inet_pton(AF_INET, host.c_str(), &address4) == 1 || inet_pton(AF_INET6, host.c_str(), &address6) == 1;
  if (literal) {
    // An address is matched against the certificate's IP entries, and no server name is sent,
    // since that TLS extension carries host names only.
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    // Still accepts "*.example.com" but not a partial pattern such as "www*.example.com".
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    SSL_set_tlsext_host_name(session, host.c_str());
  }
}

// A wrong host name and an untrusted issuer need different advice: choosing a CA file does not
// help when the name is wrong. The key and its arguments follow the same choice.
Error untrusted_certificate_error(const RefusedCertificate& refused, std::optional<Error> library) {
  const std::string subject = refused.subject.empty() ? "?" : refused.subject;
  const std::string issuer = refused.issuer.empty() ? "?" : refused.issuer;
  std::string text =
      refused.name_mismatch
          ? fmt::format("TLS 证书验证失败: {}（证书 {}，签发者 {}）。证书不属于所连接的主机名，请使用证书中的名称连接",
                        refused.reason, subject, issuer)
          : fmt::format("TLS 证书验证失败: {}（证书 {}，签发者 {}）。要信任它，请在“{}”中选择签发它的 CA 证书文件",
                        refused.reason, subject, issuer, SETTING_NAME);
  std::string key = refused.name_mismatch ? "tls_certificate_other_name" : "tls_untrusted_certificate";
  std::vector<std::string> args{refused.reason, subject, issuer};
  // With no library error to wrap, the refusal stands alone; otherwise that error becomes its
  // cause.
  if (!library) return Error(std::move(text), ErrorKind::Network).with_key(std::move(key), std::move(args));
  return Error::wrap_as(ErrorKind::Network, std::move(text), std::move(*library))
      .quiet_causes()
      .with_key(std::move(key), std::move(args));
}

// An empty answer covers a failed connection, a failed setup, a handshake that succeeded and one
// that failed without a certificate being refused.
std::optional<RefusedCertificate> find_refused_certificate(std::string_view host, std::uint16_t port,
                                                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Descriptor connection{connect_within(host, port, deadline)};
  if (connection.fd < 0) return std::nullopt;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  if (!context) return std::nullopt;
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  // Client contexts do not verify by default, and the handshake would go on past a bad
  // certificate. Set before `note_refused_certificate`, which keeps this mode.
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  RefusedCertificate refused;
  if (!load_trusted_authorities(context.get(), std::nullopt)) return std::nullopt;
  note_refused_certificate(context.get(), &refused);
  std::unique_ptr<SSL, decltype(&SSL_free)> session(SSL_new(context.get()), &SSL_free);
  if (!session) return std::nullopt;
  check_server_name(session.get(), host);
  // The session does not own the descriptor; `connection` is declared earlier, so it closes after
  // the session is freed.
  SSL_set_fd(session.get(), connection.fd);
  const bool connected = SSL_connect(session.get()) == 1;
  ERR_clear_error();
  // Only after a completed handshake; OpenSSL does not allow a shutdown on a session that failed.
  if (connected) SSL_shutdown(session.get());
  if (connected || refused.empty()) return std::nullopt;
  return refused;
}

}  // namespace tessaline::utils
