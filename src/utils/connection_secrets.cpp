/*
 * Moves the secrets of a connection between plain, stored and page form by walking one table of
 * fields. Each table row has a function that finds its secret in a given record, plus the error
 * texts and the rules for empty values. The public functions copy the record, point a slot into
 * the copy for each row and change the value in place, so the caller's record is untouched.
 * Encrypting and merging share one helper, and decrypting applies the same rule for empty values,
 * so both directions agree on which texts are ciphertext.
 */
#include "utils/connection_secrets.hpp"

#include <array>
#include <optional>
#include <string>

namespace tessaline::utils {

namespace {

//! Where one secret lives in a record: an optional text, the required apiToken, or nowhere because
//! the record holding it is absent.
struct Slot {
  // At most one pointer is set. Both point into the record the slot was made from, so a slot must
  // not outlive that record.
  std::optional<std::string>* optional = nullptr;
  std::string* required = nullptr;

  bool holder_present() const { return optional != nullptr || required != nullptr; }
  // A required text counts as present even when empty; an optional one only when it has a value.
  bool present() const { return required != nullptr || (optional != nullptr && optional->has_value()); }
  // Call only when present() holds; otherwise this dereferences a null pointer or an empty
  // optional.
  const std::string& text() const { return required != nullptr ? *required : **optional; }
  // Needs holder_present(). Const because only the record changes, not the slot; an absent
  // optional becomes present.
  void set(std::string value) const {
    if (required != nullptr)
      *required = std::move(value);
    else
      *optional = std::move(value);
  }
};

S3Config* s3_of(ConnectionConfig& config) {
  if (!config.driver_config || !config.driver_config->s3) return nullptr;
  return &*config.driver_config->s3;
}

// The member is a template argument, so each instantiation is an ordinary function that fits the
// table's function pointer.
template <std::optional<std::string> S3Config::*Member>
Slot s3_slot(ConnectionConfig& config) {
  S3Config* s3 = s3_of(config);
  return s3 == nullptr ? Slot{} : Slot{&(s3->*Member)};
}

struct SecretField {
  Slot (*slot)(ConnectionConfig& config);
  const char* encryption_failure;
  const char* decryption_failure;
  bool empty_is_secret;  //!< encrypted and decrypted also when empty
  bool empty_keeps;      //!< on update an empty value keeps the stored one
};

// Row order decides which failure is reported when several secrets would fail. The size is written
// out: raising it without adding a row leaves a null slot function that the loops would call.
const std::array<SecretField, 8> SECRET_FIELDS = {{
    {[](ConnectionConfig& config) { return Slot{&config.password}; }, "密码加密失败", "密码解密失败", true, false},
    {[](ConnectionConfig& config) {
       return config.v2_config ? Slot{nullptr, &config.v2_config->api_token} : Slot{};
     },
     "API Token 加密失败", "API Token 解密失败", false, true},
    {[](ConnectionConfig& config) { return config.proxy_config ? Slot{&config.proxy_config->password} : Slot{}; },
     "代理密码加密失败", "代理密码解密失败", false, false},
    {s3_slot<&S3Config::secret_key>, "S3 Secret Key 加密失败", "S3 Secret Key 解密失败", false, false},
    {s3_slot<&S3Config::session_token>, "S3 Session Token 加密失败", "S3 Session Token 解密失败", false, false},
    {s3_slot<&S3Config::upyun_operator_password>, "又拍云操作员密码加密失败", "又拍云操作员密码解密失败", false, false},
    {s3_slot<&S3Config::github_token>, "GitHub Token 加密失败", "GitHub Token 解密失败", false, false},
    {s3_slot<&S3Config::smms_token>, "SM.MS Token 加密失败", "SM.MS Token 解密失败", false, false},
}};

//! Encrypts the slot's value in place when the encryption rule covers it.
std::expected<void, Error> encrypt_slot(const SecretField& field, const Slot& slot, const EncryptionService& cipher) {
  // An empty password is encrypted, while an empty githubToken stays an empty string.
  if (!slot.present() || (slot.text().empty() && !field.empty_is_secret)) return {};
  auto stored = cipher.encrypt_password(slot.text());
  if (!stored) return std::unexpected(Error(field.encryption_failure, std::move(stored).error()));
  slot.set(std::move(*stored));
  return {};
}

}  // namespace

std::expected<ConnectionConfig, Error> encrypt_connection_secrets(const ConnectionConfig& config,
                                                                  const EncryptionService& cipher) {
  ConnectionConfig result = clone_connection_config(config);
  for (const auto& field : SECRET_FIELDS)
    if (auto encrypted = encrypt_slot(field, field.slot(result), cipher); !encrypted)
      return std::unexpected(std::move(encrypted).error());
  return result;
}

std::expected<ConnectionConfig, Error> merge_connection_secrets(const ConnectionConfig& incoming,
                                                                const ConnectionConfig& stored,
                                                                const EncryptionService& cipher) {
  ConnectionConfig result = clone_connection_config(incoming);
  // Copied only because the slot functions take a mutable record; nothing is written to it.
  ConnectionConfig kept = clone_connection_config(stored);
  for (const auto& field : SECRET_FIELDS) {
    Slot slot = field.slot(result);
    // When the incoming record has no proxy, v2 or S3 part, the part stays absent, and its stored
    // secrets are dropped with it.
    if (!slot.holder_present()) continue;
    // An absent password keeps the stored one, but "" is encrypted as a new empty password. An
    // empty apiToken keeps the stored token, whereas an empty proxy password stays empty and so
    // replaces the old one.
    bool keep = !slot.present() || (slot.text().empty() && field.empty_keeps);
    if (keep) {
      // Taken over as it is stored: already encrypted, possibly absent.
      Slot previous = field.slot(kept);
      // The stored record lacks this part, so there is nothing to take over and the incoming value
      // stays absent or empty.
      if (!previous.holder_present()) continue;
      // Both slots come from the same row, so they are of the same kind and the matching pointer
      // in previous is set too.
      if (slot.required != nullptr)
        slot.set(previous.text());
      else
        *slot.optional = *previous.optional;
      continue;
    }
    if (auto encrypted = encrypt_slot(field, slot, cipher); !encrypted)
      return std::unexpected(std::move(encrypted).error());
  }
  return result;
}

std::expected<ConnectionConfig, Error> decrypt_connection_secrets(const ConnectionConfig& config,
                                                                  const EncryptionService& cipher) {
  ConnectionConfig result = clone_connection_config(config);
  for (const auto& field : SECRET_FIELDS) {
    Slot slot = field.slot(result);
    // Must match the test in encrypt_slot: an empty value that was stored unencrypted would
    // otherwise be handed to the cipher.
    if (!slot.present() || (slot.text().empty() && !field.empty_is_secret)) continue;
    auto secret = cipher.decrypt_password(slot.text());
    if (!secret) return std::unexpected(Error(field.decryption_failure, std::move(secret).error()));
    slot.set(std::move(*secret));
  }
  return result;
}

ConnectionConfig strip_connection_secrets(const ConnectionConfig& config) {
  ConnectionConfig result = clone_connection_config(config);
  for (const auto& field : SECRET_FIELDS) {
    Slot slot = field.slot(result);
    // A required text cannot be absent, so it is emptied. When the page sends it back that way,
    // merging restores the stored token.
    if (slot.required != nullptr)
      slot.required->clear();
    else if (slot.optional != nullptr)
      slot.optional->reset();
  }
  return result;
}

}  // namespace tessaline::utils
