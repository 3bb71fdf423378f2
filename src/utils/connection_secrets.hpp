#pragma once
// The eight secrets of a saved connection and the four moves between its forms: plain (as the page
// sends it and as clients are built from it), stored (secrets encrypted; kept in memory and in the
// connections file) and page (no secret at all). Every operation works on a copy; on failure no
// partial record is returned.
//
// Secrets, in the order every operation visits them: the connection's password, the apiToken of
// v2Config, the proxy's password, and the S3 record's secretKey, sessionToken,
// upyunOperatorPassword, githubToken and smmsToken.
#include <expected>

#include "utils/config.hpp"
#include "utils/encryption.hpp"
#include "utils/error.hpp"

namespace tessaline::utils {

//! Plain to stored: the connection password whenever present (also when empty), every other
//! secret when non-empty. Fails with the field's text ("密码加密失败", ...) over the cipher's error.
std::expected<ConnectionConfig, Error> encrypt_connection_secrets(const ConnectionConfig& config,
                                                                  const EncryptionService& cipher);

//! An update: the incoming plain record in stored form. A secret left out of the incoming record
//! keeps the stored one; a secret sent empty is cleared, except the apiToken, which the page form
//! always carries empty and which therefore keeps the stored token when empty.
std::expected<ConnectionConfig, Error> merge_connection_secrets(const ConnectionConfig& incoming,
                                                                const ConnectionConfig& stored,
                                                                const EncryptionService& cipher);

//! Stored to plain: the connection password whenever present (an empty one is no stored text and
//! fails), every other secret when non-empty. Fails with the field's text ("密码解密失败", ...).
std::expected<ConnectionConfig, Error> decrypt_connection_secrets(const ConnectionConfig& config,
                                                                  const EncryptionService& cipher);

//! Stored to page form: every secret absent, the apiToken (required where it is) empty.
ConnectionConfig strip_connection_secrets(const ConnectionConfig& config);

}  // namespace tessaline::utils
