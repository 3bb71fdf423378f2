#include "database/iotdb/rpc_link.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include "database/iotdb/rpc_framing.hpp"
#include "utils/http_client.hpp"

namespace tessaline::database::iotdb {
namespace {

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

constexpr std::string_view DETAIL_CONNECT = "iotdb-rpc:connect";
constexpr std::string_view DETAIL_HANDSHAKE = "iotdb-rpc:tls-handshake";
constexpr std::string_view DETAIL_UNTRUSTED = "iotdb-rpc:tls-untrusted";

//! A TLS failure of the handshake, told apart by whether the peer's certificate was the reason.
class TlsFailure final : public TTransportException {
 public:
  TlsFailure(std::string text, bool untrusted)
      : TTransportException(TTransportException::INTERNAL_ERROR, std::move(text)), untrusted_(untrusted) {}
  bool untrusted() const { return untrusted_; }

 private:
  bool untrusted_;
};

//! OpenSSL reads and writes through the socket object, so that its time limits (and any deadline a
//! subclass keeps) hold for the TLS records too. A socket failure is kept and thrown again once
//! OpenSSL has returned.
struct SocketBio {
  TSocket* socket = nullptr;
  std::exception_ptr failure;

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
  TlsTransport(std::shared_ptr<TSocket> socket, RpcLink link)
      : TVirtualTransport(socket->getConfiguration()), socket_(std::move(socket)), link_(std::move(link)) {}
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
    ssl_ = SSL_new(ctx_);
    if (ssl_ == nullptr) throw TlsFailure(openssl_text("SSL_new failed"), false);
    name_check();
    BIO* bio = BIO_new(SocketBio::method());
    if (bio == nullptr) throw TlsFailure(openssl_text("BIO_new failed"), false);
    bio_.socket = socket_.get();
    BIO_set_data(bio, &bio_);
    SSL_set_bio(ssl_, bio, bio);
    if (SSL_connect(ssl_) == 1) return;
    const long verified = SSL_get_verify_result(ssl_);
    if (verified != X509_V_OK) {
      ERR_clear_error();
      throw TlsFailure(X509_verify_cert_error_string(verified), true);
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
    if (link_.ca_file) {
      if (SSL_CTX_load_verify_locations(ctx_, link_.ca_file->c_str(), nullptr) != 1)
        throw TlsFailure(openssl_text("the certificate file cannot be read"), false);
      return;
    }
    const auto system = utils::system_tls_authorities();
    if (!system.file && !system.folder) {
      SSL_CTX_set_default_verify_paths(ctx_);
      return;
    }
    // A missing bundle or folder leaves nothing trusted from it, as for an HTTPS request.
    SSL_CTX_load_verify_locations(ctx_, system.file ? system.file->c_str() : nullptr,
                                  system.folder ? system.folder->c_str() : nullptr);
    ERR_clear_error();
  }

  //! The certificate must name the host: as an address when it is one, else as a DNS name (SNI too).
  void name_check() {
    const std::string host = socket_->getHost();
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    in6_addr address6{};
    in_addr address4{};
    const bool literal =
        inet_pton(AF_INET, host.c_str(), &address4) == 1 || inet_pton(AF_INET6, host.c_str(), &address6) == 1;
    if (literal) {
      X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
      SSL_set_tlsext_host_name(ssl_, host.c_str());
    }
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
  SocketBio bio_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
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
                                           std::size_t max_frame_bytes) {
  std::shared_ptr<TTransport> under = socket;
  if (link.tls) under = std::make_shared<TlsTransport>(socket, link);
  auto framed = frame_rpc(under, link.compact, max_frame_bytes);
  try {
    framed.transport->open();
  } catch (const TlsFailure& failure) {
    framed.transport->close();
    // One text, as the user reads it; the library's words travel under it for the page.
    std::string text = fmt::format("{}: {}", failure.untrusted() ? "TLS 证书验证失败" : "TLS 握手失败", failure.what());
    return std::unexpected(utils::Error(std::move(text), utils::Error(failure.what(), utils::ErrorKind::Network))
                               .quiet_causes()
                               .with_detail(std::string(failure.untrusted() ? DETAIL_UNTRUSTED : DETAIL_HANDSHAKE))
                               .with_key(failure.untrusted() ? "tls_untrusted" : "tls_handshake_failed"));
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
