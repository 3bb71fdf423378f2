#pragma once
// The one rule every TLS connection of the program trusts by: the system's authorities, plus the
// certificates of the CA file named in the settings, of the file SSL_CERT_FILE names and of the
// file TESSALINE_UPDATE_CA_FILE names. A server whose certificate does not verify against them is
// refused with a text that names the certificate and the setting; nothing falls back to plain.
// OpenSSL stays out of this header: contexts travel as `void*` (an `SSL_CTX*`).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"

namespace tessaline::utils {

//! The CA file the settings name (nullopt or "": none); every connection opened after the call
//! trusts it.
void set_trusted_ca_file(std::optional<std::string> path);

//! The files trusted beside the system's authorities, in the rule's order: the settings' file, then
//! the environment's files (those unset or empty left out).
std::vector<std::string> extra_ca_files();

//! The system's bundle followed by the certificates of the extra files, as one PEM text (for a
//! library that takes its roots as text); nullopt when there are no extra files, so that the
//! library keeps its own defaults. Fails when the settings' file cannot be read or holds no
//! certificate.
Result<std::optional<std::string>> trusted_roots_pem();

//! Adds the certificates of the extra files (and of `also`, when given) to the context's store,
//! which holds the system's authorities already. Fails as `trusted_roots_pem`; a file named only
//! by the environment that cannot be read is left out.
Status add_trusted_authorities(void* ssl_ctx, const std::optional<std::string>& also = std::nullopt);

//! The system's authorities, then those of `add_trusted_authorities`, for a context of our own.
Status load_trusted_authorities(void* ssl_ctx, const std::optional<std::string>& also = std::nullopt);

//! The server's certificate must name `host`: as an address when it is one, else as a DNS name (sent
//! as SNI too). `ssl` is an `SSL*`.
void check_server_name(void* ssl, std::string_view host);

//! The certificate a check refused, as the TLS library names it.
struct RefusedCertificate {
  std::string reason;   //!< "self-signed certificate", "unable to get local issuer certificate", ...
  std::string subject;  //!< "CN=127.0.0.1"
  std::string issuer;
  //! The certificate is sound but names another host: no CA file changes that.
  bool name_mismatch = false;
  bool empty() const { return reason.empty(); }
};

//! Makes the context note into `into` the first certificate its check refuses (it must outlive
//! every handshake of the context); the check itself stays as it is.
void note_refused_certificate(void* ssl_ctx, RefusedCertificate* into);

//! The failure of a handshake whose certificate check refused `refused`: "TLS 证书验证失败: ..."
//! naming the certificate, its issuer and the setting that trusts it, keyed for the page; the
//! library's own words, when given, travel under it unrendered.
Error untrusted_certificate_error(const RefusedCertificate& refused, std::optional<Error> library = std::nullopt);

//! A TLS handshake of its own with `host`:`port` under the rule, the server's name checked, for
//! a library that does not say why its handshake failed: the certificate it refused, if it did.
//! Nothing is sent after the handshake; nullopt also when no TLS session came about.
std::optional<RefusedCertificate> find_refused_certificate(std::string_view host, std::uint16_t port,
                                                           std::chrono::milliseconds timeout);

}  // namespace tessaline::utils
