#include "database/iotdb/rpc_link.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <utility>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include "database/iotdb/rpc_framing.hpp"
#include "database/iotdb/server_probe.hpp"
#include "utils/tls_trust.hpp"

namespace tessaline::database::iotdb {
namespace {

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

constexpr std::string_view DETAIL_CONNECT = "iotdb-rpc:connect";
constexpr std::string_view DETAIL_HANDSHAKE = "iotdb-rpc:tls-handshake";
constexpr std::string_view DETAIL_UNTRUSTED = "iotdb-rpc:tls-untrusted";
// A TLS server answers the greeting within a round trip; longer silence may be a plain server.
constexpr std::chrono::milliseconds TLS_ANSWER_SILENCE{300};
// A plain server's answer to the check on a second connection; a busy server (a loaded machine, a
// collecting JVM) may take a second or more, and missing it costs the whole connection limit.
constexpr std::chrono::milliseconds PLAIN_CHECK_LIMIT{2000};

//! A TLS failure of the handshake, told apart by whether the peer's certificate was the reason.
class TlsFailure final : public TTransportException {
 public:
  TlsFailure(std::string text, bool untrusted, utils::RefusedCertificate refused = {})
      : TTransportException(TTransportException::INTERNAL_ERROR, std::move(text)),
        untrusted_(untrusted),
        refused_(std::move(refused)) {}
  //! Why no authorities could be set up (the settings' CA file unreadable).
  explicit TlsFailure(utils::Error trust)
      : TTransportException(TTransportException::INTERNAL_ERROR, trust.render()),
        untrusted_(true),
        trust_(std::move(trust)) {}
  bool untrusted() const { return untrusted_; }
  const utils::RefusedCertificate& refused() const { return refused_; }
  const std::optional<utils::Error>& trust() const { return trust_; }

 private:
  bool untrusted_;
  utils::RefusedCertificate refused_;
  std::optional<utils::Error> trust_;
};

//! OpenSSL reads and writes through the socket object, so that its time limits (and any deadline a
//! subclass keeps) hold for the TLS records too. A socket failure is kept and thrown again once
//! OpenSSL has returned.
struct SocketBio {
  TSocket* socket = nullptr;
  std::exception_ptr failure;
  //! Run once, before the first read (the wait for the server's first TLS answer).
  std::function<void()> before_first_read;

  static int write(BIO* bio, const char* data, int size) {
    auto* self = static_cast<SocketBio*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    try {
      self->socket->write(reinterpret_cast<const uint8_t*>(data), static_cast<uint32_t>(size));
      return size;
    } catch (...) {
      self->failure = std::current_exception();
      return -1;
    }
  }
  static int read(BIO* bio, char* data, int size) {
    auto* self = static_cast<SocketBio*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    try {
      if (auto check = std::exchange(self->before_first_read, nullptr)) check();
      return static_cast<int>(self->socket->read(reinterpret_cast<uint8_t*>(data), static_cast<uint32_t>(size)));
    } catch (...) {
      self->failure = std::current_exception();
      return -1;
    }
  }
  static long control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }
  static int create(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
  }

  static BIO_METHOD* method() {
    static BIO_METHOD* made = [] {
      BIO_METHOD* kind = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "iotdb rpc socket");
      BIO_meth_set_write(kind, &SocketBio::write);
      BIO_meth_set_read(kind, &SocketBio::read);
      BIO_meth_set_ctrl(kind, &SocketBio::control);
      BIO_meth_set_create(kind, &SocketBio::create);
      return kind;
    }();
    return made;
  }
};

//! The library's text of the newest error in this thread's queue, or `fallback`.
std::string openssl_text(std::string_view fallback) {
  unsigned long code = 0;
  unsigned long last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  if (last == 0) return std::string(fallback);
  char text[256];
  ERR_error_string_n(last, text, sizeof text);
  return text;
}

//! A TLS session over a connected socket.
class TlsTransport final : public apache::thrift::transport::TVirtualTransport<TlsTransport> {
 public:
  TlsTransport(std::shared_ptr<TSocket> socket, RpcLink link, std::chrono::milliseconds handshake_limit)
      : TVirtualTransport(socket->getConfiguration()),
        socket_(std::move(socket)),
        link_(std::move(link)),
        plain_check_limit_(std::min(PLAIN_CHECK_LIMIT, handshake_limit)) {}
  ~TlsTransport() override { release(); }

  bool isOpen() const override { return ssl_ != nullptr && socket_->isOpen(); }
  bool peek() override { return isOpen() && (SSL_pending(ssl_) > 0 || socket_->peek()); }

  void open() override {
    socket_->open();
    ERR_clear_error();
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (ctx_ == nullptr) throw TlsFailure(openssl_text("SSL_CTX_new failed"), false);
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    trust();
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    utils::note_refused_certificate(ctx_, &refused_);
    ssl_ = SSL_new(ctx_);
    if (ssl_ == nullptr) throw TlsFailure(openssl_text("SSL_new failed"), false);
    utils::check_server_name(ssl_, socket_->getHost());
    BIO* bio = BIO_new(SocketBio::method());
    if (bio == nullptr) throw TlsFailure(openssl_text("BIO_new failed"), false);
    bio_.socket = socket_.get();
    bio_.before_first_read = [this] { refuse_plain_server(); };
    BIO_set_data(bio, &bio_);
    SSL_set_bio(ssl_, bio, bio);
    if (SSL_connect(ssl_) == 1) return;
    const long verified = SSL_get_verify_result(ssl_);
    if (verified != X509_V_OK) {
      ERR_clear_error();
      if (refused_.empty()) refused_.reason = X509_verify_cert_error_string(verified);
      throw TlsFailure(X509_verify_cert_error_string(verified), true, refused_);
    }
    rethrow_socket_failure();
    throw TlsFailure(openssl_text("the peer ended the handshake"), false);
  }

  void close() override {
    if (ssl_ != nullptr && bio_.failure == nullptr) {
      // A close notice, not waited for: the socket closes right after.
      SSL_set_quiet_shutdown(ssl_, 0);
      SSL_shutdown(ssl_);
    }
    release();
    socket_->close();
  }

  uint32_t read(uint8_t* buffer, uint32_t length) {
    if (ssl_ == nullptr) throw TTransportException(TTransportException::NOT_OPEN, "TLS session not open");
    ERR_clear_error();
    const int got = SSL_read(ssl_, buffer, static_cast<int>(std::min<uint32_t>(length, INT_MAX)));
    if (got > 0) return static_cast<uint32_t>(got);
    const int reason = SSL_get_error(ssl_, got);
    if (reason == SSL_ERROR_ZERO_RETURN) return 0;
    rethrow_socket_failure();
    if (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return 0;  // the peer closed the socket
    throw TTransportException(TTransportException::UNKNOWN, openssl_text("TLS read failed"));
  }

  void write(const uint8_t* buffer, uint32_t length) {
    if (ssl_ == nullptr) throw TTransportException(TTransportException::NOT_OPEN, "TLS session not open");
    while (length > 0) {
      ERR_clear_error();
      const int sent = SSL_write(ssl_, buffer, static_cast<int>(std::min<uint32_t>(length, INT_MAX)));
      if (sent <= 0) {
        rethrow_socket_failure();
        throw TTransportException(TTransportException::UNKNOWN, openssl_text("TLS write failed"));
      }
      buffer += sent;
      length -= static_cast<uint32_t>(sent);
    }
  }

 private:
  void trust() {
    if (auto loaded = utils::load_trusted_authorities(ctx_, link_.ca_file); !loaded)
      throw TlsFailure(std::move(loaded).error());
  }

  //! A plain RPC server reads the TLS greeting as the head of a frame some hundred megabytes long
  //! and waits for the rest in silence. A TLS server answers at once, so a short silence has the
  //! port asked in plain RPC on a second connection (no session, nothing secret); a server that
  //! answers there ends the handshake now instead of at the connection's time limit.
  void refuse_plain_server() {
    pollfd answer{.fd = socket_->getSocketFD(), .events = POLLIN, .revents = 0};
    if (::poll(&answer, 1, static_cast<int>(TLS_ANSWER_SILENCE.count())) != 0) return;
    const auto port = static_cast<std::uint16_t>(socket_->getPort());
    for (bool compact : {false, true})
      if (fetch_server_version(socket_->getHost(), port, RpcLink{.compact = compact, .tls = false}, plain_check_limit_))
        throw TlsFailure("the server sent no TLS answer, and its port answers plain RPC", false);
  }

  void rethrow_socket_failure() {
    if (bio_.failure == nullptr) return;
    ERR_clear_error();
    auto failure = std::exchange(bio_.failure, nullptr);
    std::rethrow_exception(failure);
  }

  void release() {
    if (ssl_ != nullptr) SSL_free(ssl_);  // frees the BIO with it
    ssl_ = nullptr;
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }

  std::shared_ptr<TSocket> socket_;
  RpcLink link_;
  std::chrono::milliseconds plain_check_limit_;
  SocketBio bio_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  utils::RefusedCertificate refused_;
};

}  // namespace

std::string describe_rpc_link(const RpcLink& link) {
  return fmt::format("{}{}", link.compact ? "compact" : "binary", link.tls ? " over TLS" : "");
}

std::optional<RpcOpenFailure> rpc_open_failure(const utils::Error& error) {
  if (error.detail() == DETAIL_CONNECT) return RpcOpenFailure::Connect;
  if (error.detail() == DETAIL_HANDSHAKE) return RpcOpenFailure::TlsHandshake;
  if (error.detail() == DETAIL_UNTRUSTED) return RpcOpenFailure::TlsUntrusted;
  return std::nullopt;
}

utils::Result<RpcChannel> open_rpc_channel(const std::shared_ptr<TSocket>& socket, const RpcLink& link,
                                           std::size_t max_frame_bytes, std::chrono::milliseconds handshake_limit) {
  std::shared_ptr<TTransport> under = socket;
  if (link.tls) under = std::make_shared<TlsTransport>(socket, link, handshake_limit);
  auto framed = frame_rpc(under, link.compact, max_frame_bytes);
  try {
    framed.transport->open();
  } catch (const TlsFailure& failure) {
    framed.transport->close();
    if (failure.trust())
      return std::unexpected(utils::Error(*failure.trust()).with_detail(std::string(DETAIL_UNTRUSTED)));
    if (failure.untrusted())
      return std::unexpected(
          utils::untrusted_certificate_error(failure.refused(), utils::Error(failure.what(), utils::ErrorKind::Network))
              .with_detail(std::string(DETAIL_UNTRUSTED)));
    // One text, as the user reads it; the library's words travel under it for the page.
    return std::unexpected(utils::Error(fmt::format("TLS 握手失败: {}", failure.what()),
                                        utils::Error(failure.what(), utils::ErrorKind::Network))
                               .quiet_causes()
                               .with_detail(std::string(DETAIL_HANDSHAKE))
                               .with_key("tls_handshake_failed"));
  } catch (const std::exception& failure) {
    const bool connected = socket->isOpen();
    try {
      framed.transport->close();
    } catch (const std::exception&) {
    }
    // The TCP connection stood and the handshake broke off: the peer does not speak TLS here.
    if (link.tls && connected)
      return std::unexpected(utils::Error(fmt::format("TLS 握手失败: {}", failure.what()),
                                          utils::Error(failure.what(), utils::ErrorKind::Network))
                                 .quiet_causes()
                                 .with_detail(std::string(DETAIL_HANDSHAKE))
                                 .with_key("tls_handshake_failed"));
    // The RPC library gives the system's reason only as its text: how the connection failed is
    // read from it here, once, for the advice.
    utils::Error reason(failure.what(), utils::ErrorKind::Network);
    const std::string_view what = failure.what();
    if (what.find(std::strerror(ECONNREFUSED)) != std::string_view::npos)
      reason = utils::Error(reason).with_detail(std::string(utils::CONNECT_REFUSED));
    else if (what.find(std::strerror(EHOSTUNREACH)) != std::string_view::npos ||
             what.find(std::strerror(ENETUNREACH)) != std::string_view::npos)
      reason = utils::Error(reason).with_detail(std::string(utils::CONNECT_UNREACHABLE));
    return std::unexpected(utils::Error("无法连接到IoTDB服务器", std::move(reason))
                               .with_detail(std::string(DETAIL_CONNECT))
                               .with_key("iotdb_unreachable"));
  }
  return RpcChannel{std::move(framed.transport), std::move(framed.protocol)};
}

}  // namespace tessaline::database::iotdb
