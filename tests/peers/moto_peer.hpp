#pragma once
// The real S3 stores of the tests: moto's server mode (tests/peers/moto.sh), one instance checking
// keys and rights, one open instance for presigned URLs (which moto cannot check), and s3rver
// (tests/peers/s3rver.sh), each shared by the run or started by the first test that needs it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "peers/script_peer.hpp"

namespace tessaline::testing {

struct MotoPeer {
  std::uint16_t port = 0;
  std::string access_key;
  std::string secret_key;
  std::string limited_access_key;  //!< a user without any rights
  std::string limited_secret_key;
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port); }
};

namespace moto_detail {

inline std::optional<MotoPeer> read_peer(const std::filesystem::path& dir) {
  std::ifstream file(dir / "peer");
  MotoPeer peer;
  unsigned port = 0;
  if (!(file >> port >> peer.access_key >> peer.secret_key >> peer.limited_access_key >> peer.limited_secret_key) ||
      port == 0 || port > 65535)
    return std::nullopt;
  peer.port = static_cast<std::uint16_t>(port);
  return peer;
}

}  // namespace moto_detail

//! The store that checks keys and rights.
inline const std::optional<MotoPeer>& moto_peer() {
  static ScriptPeer<MotoPeer> peer("moto", "moto", "", moto_detail::read_peer);
  return peer.get(true);
}
//! The store that takes any keys.
inline const std::optional<MotoPeer>& moto_open_peer() {
  static ScriptPeer<MotoPeer> peer("moto", "moto_open", "--open", moto_detail::read_peer);
  return peer.get(true);
}
//! A second store, s3rver, which lacks bucket policies, bucket ACLs and bucket tagging; it has no
//! limited user.
inline const std::optional<MotoPeer>& s3rver_peer() {
  static ScriptPeer<MotoPeer> peer("s3rver", "s3rver", "", moto_detail::read_peer);
  return peer.get(true);
}

}  // namespace tessaline::testing

//! In a test body: the peer, or a failure when moto did not start.
#define TESSALINE_REQUIRE_MOTO(variable, accessor)                                      \
  const auto& variable##_slot = ::tessaline::testing::accessor();                       \
  ASSERT_TRUE(variable##_slot.has_value()) << "tests/peers/moto.sh did not start moto"; \
  const ::tessaline::testing::MotoPeer& variable = *variable##_slot
