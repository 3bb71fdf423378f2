#pragma once
// The secret-storage cipher the connection-service tests share: one key, made once per process.
#include <memory>

#include "utils/encryption.hpp"

namespace tessaline::testing {

inline std::shared_ptr<const utils::EncryptionService> test_cipher() {
  static auto cipher = std::make_shared<const utils::EncryptionService>(
      utils::EncryptionService::create(utils::secret_key_from_text(utils::DEFAULT_SECRET_KEY).value()).value());
  return cipher;
}

}  // namespace tessaline::testing
