/*
 * Checks how the secrets of a connection record are encrypted, merged on an update, decrypted and
 * stripped for display. A secret is known by its position from 0 to 7: record() puts eight values
 * into a configuration, and describe() reads them back in the same order, so a table row can be
 * compared position by position. The S3 secrets take positions 3 to 7. The fixture's cipher_ both
 * writes and reads the stored texts, except where a test needs a random source that it can switch
 * off.
 */
#include "utils/connection_secrets.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::utils {
namespace {

using Secrets = std::array<std::optional<std::string>, 8>;
// Absent and empty are different inputs: on an update an absent password is kept, while an empty
// one is cleared.
const std::optional<std::string> ABSENT;

//! A record holding the eight secrets in their order. v2Config exists when the apiToken is given;
//! proxyConfig and the S3 record when asked for or when one of their secrets is given.
ConnectionConfig record(const Secrets& secrets, bool proxy = false, bool s3 = false) {
  ConnectionConfig config;
  config.id = "c";
  config.username = "user";
  config.password = secrets[0];
  // The token in this holder is no optional, so an absent token can only be expressed by having no
  // holder. An empty one still creates the holder.
  if (secrets[1]) config.v2_config = InfluxDBV2Config{*secrets[1], "org", "bucket", true};
  // With proxy set and no secret given, the holder exists with an absent password. The update
  // tests need this to tell "password left out" from "proxy removed".
  if (proxy || secrets[2])
    config.proxy_config = ProxyConfig{true, "proxy", 3128, "proxy-user", secrets[2], ProxyType::Http};
  bool any_s3 = s3;
  // has_value() counts an empty string as given, so a row of empty secrets still gets its S3
  // record.
  for (int index = 3; index < 8; ++index) any_s3 = any_s3 || secrets[index].has_value();
  if (any_s3) {
    S3Config settings;
    settings.access_key = "access";
    settings.secret_key = secrets[3];
    settings.session_token = secrets[4];
    settings.upyun_operator_password = secrets[5];
    settings.github_token = secrets[6];
    settings.smms_token = secrets[7];
    config.driver_config = DatabaseDriverConfig{std::nullopt, settings};
  }
  return config;
}

class ConnectionSecretsTest : public ::testing::Test {
 protected:
  // value() throws when the key or the self-test fails, so no test body runs with an unusable
  // cipher.
  EncryptionService cipher_ = EncryptionService::create(secret_key_from_text(DEFAULT_SECRET_KEY).value()).value();

  //! Each secret as "-" (absent), "" (empty), "enc:<secret>" (a stored text) or the text itself.
  std::vector<std::string> describe(ConnectionConfig config) {
    // Points into the by-value parameter, so it is valid until describe() returns. It is null when
    // either the driver configuration or its S3 part is missing.
    auto s3 = config.driver_config && config.driver_config->s3 ? &*config.driver_config->s3 : nullptr;
    // The order must match the indices used in record(), or the expected rows would be compared
    // with the wrong fields.
    std::vector<std::optional<std::string>> values = {
        config.password,
        config.v2_config ? std::optional<std::string>(config.v2_config->api_token) : ABSENT,
        config.proxy_config ? config.proxy_config->password : ABSENT,
        s3 ? s3->secret_key : ABSENT,
        s3 ? s3->session_token : ABSENT,
        s3 ? s3->upyun_operator_password : ABSENT,
        s3 ? s3->github_token : ABSENT,
        s3 ? s3->smms_token : ABSENT,
    };
    std::vector<std::string> described;
    // Empty is tested before decryption, so "" stands for a field that is really empty and "enc:"
    // for an encrypted empty secret. A text that does not decrypt is shown as it is, which makes a
    // secret left in plain form visible as "pw" instead of "enc:pw".
    for (const auto& value : values) {
      if (!value)
        described.push_back("-");
      else if (value->empty())
        described.push_back("");
      else if (auto secret = cipher_.decrypt_password(*value))
        described.push_back("enc:" + *secret);
      else
        described.push_back(*value);
    }
    return described;
  }

  // Builds the form that is kept at rest; value() throws if encryption fails, so callers get a
  // complete record.
  ConnectionConfig stored(const Secrets& secrets, bool proxy = false, bool s3 = false) {
    return encrypt_connection_secrets(record(secrets, proxy, s3), cipher_).value();
  }
};

TEST_F(ConnectionSecretsTest, EncryptionCoversThePasswordAlwaysAndOtherSecretsWhenNonEmpty) {
  struct Row {
    const char* name;
    Secrets plain;
    std::vector<std::string> stored;
  };
  const Row rows[] = {
      {"every secret set",
       {"pw", "tok", "ppw", "sk", "st", "up", "gh", "sm"},
       {"enc:pw", "enc:tok", "enc:ppw", "enc:sk", "enc:st", "enc:up", "enc:gh", "enc:sm"}},
      // The empty password is stored as the stored text of the empty secret; other empty secrets stay empty.
      {"every secret empty", {"", "", "", "", "", "", "", ""}, {"enc:", "", "", "", "", "", "", ""}},
      {"one secret set, the rest absent",
       {ABSENT, ABSENT, ABSENT, ABSENT, "st", ABSENT, ABSENT, ABSENT},
       {"-", "-", "-", "-", "enc:st", "-", "-", "-"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto encrypted = encrypt_connection_secrets(record(row.plain), cipher_);
    ASSERT_TRUE(encrypted.has_value()) << encrypted.error().chain_text();
    EXPECT_EQ(describe(*encrypted), row.stored);
    EXPECT_EQ(encrypted->username, "user");
    // The round trip is compared with a freshly built record, so absent secrets must come back
    // absent and empty ones empty, not merely unreadable.
    auto decrypted = decrypt_connection_secrets(*encrypted, cipher_);
    ASSERT_TRUE(decrypted.has_value()) << decrypted.error().chain_text();
    EXPECT_EQ(*decrypted, record(row.plain));
  }
  auto empty = stored({"", ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT});
  // An empty secret still carries a 12-byte nonce and a 16-byte tag: 28 bytes make 10 Base64
  // groups of 4, which is 40 characters.
  EXPECT_EQ(empty.password->size(), 40u);
}

TEST_F(ConnectionSecretsTest, UpdatesKeepWhatIsLeftOutAndClearWhatIsSentEmpty) {
  // Positions 5 and 7 stay absent although their S3 record exists, so the merge also meets a
  // holder with nothing stored in some fields.
  const auto previous = stored({"old", "oldtok", "oldppw", "oldsk", "oldst", ABSENT, "oldgh", ABSENT});
  // Only the password is given, so this record has no v2, proxy or S3 holder at all.
  const auto no_holders = stored({"old", ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT});
  struct Row {
    std::string name;
    ConnectionConfig incoming;
    // Points at one of the two records above, which outlive the rows.
    const ConnectionConfig* stored;
    std::vector<std::string> merged;
  };
  // The token cannot be absent inside its holder, so an empty token means "left out": even the row
  // that clears the rest expects "enc:oldtok". The two true flags create proxy and S3 holders
  // without secrets, which lets the stored ones be taken over.
  const Row rows[] = {
      {"left out: everything kept",
       record({ABSENT, "", ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT}, true, true),
       &previous,
       {"enc:old", "enc:oldtok", "enc:oldppw", "enc:oldsk", "enc:oldst", "-", "enc:oldgh", "-"}},
      {"new values encrypted",
       record({"new", "newtok", "newppw", "newsk", "newst", "up", "gh", "sm"}),
       &previous,
       {"enc:new", "enc:newtok", "enc:newppw", "enc:newsk", "enc:newst", "enc:up", "enc:gh", "enc:sm"}},
      // Sent empty: cleared. The password is then the stored text of the empty secret, as on creation.
      {"sent empty: cleared",
       record({"", "", "", "", "", "", "", ""}),
       &previous,
       {"enc:", "enc:oldtok", "", "", "", "", "", ""}},
      // Nothing stored to take over.
      {"stored without holders",
       record({ABSENT, "", ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT}, true, true),
       &no_holders,
       {"enc:old", "", "-", "-", "-", "-", "-", "-"}},
      // Records the incoming one leaves out are gone, with their secrets.
      {"holders dropped",
       record({ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT}),
       &previous,
       {"enc:old", "-", "-", "-", "-", "-", "-", "-"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto merged = merge_connection_secrets(row.incoming, *row.stored, cipher_);
    ASSERT_TRUE(merged.has_value()) << merged.error().chain_text();
    EXPECT_EQ(describe(*merged), row.merged);
  }
  // Taken over unchanged, not encrypted a second time.
  auto kept = merge_connection_secrets(
      record({ABSENT, "", ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT}, false, true), previous, cipher_);
  ASSERT_TRUE(kept.has_value());
  // Comparing the stored texts is stricter than describe(): encrypting "old" again would draw a
  // new nonce and give a different text that still reads as "enc:old".
  EXPECT_EQ(kept->password, previous.password);
  EXPECT_EQ(kept->v2_config->api_token, previous.v2_config->api_token);
  EXPECT_EQ(kept->driver_config->s3->secret_key, previous.driver_config->s3->secret_key);
}

TEST_F(ConnectionSecretsTest, EachFieldFailsWithItsOwnTextAndTheFirstFieldWins) {
  // Both tables are indexed by secret position, in the order used by record().
  const char* const DECRYPTION_TEXTS[] = {
      "密码解密失败",           "API Token 解密失败",        "代理密码解密失败",
      "S3 Secret Key 解密失败", "S3 Session Token 解密失败", "又拍云操作员密码解密失败",
      "GitHub Token 解密失败",  "SM.MS Token 解密失败"};
  const char* const ENCRYPTION_TEXTS[] = {
      "密码加密失败",           "API Token 加密失败",        "代理密码加密失败",
      "S3 Secret Key 加密失败", "S3 Session Token 加密失败", "又拍云操作员密码加密失败",
      "GitHub Token 加密失败",  "SM.MS Token 加密失败"};
  // Static storage lets the lambda below read the flag without a capture. It has to be true while
  // the service is created, because creation runs a trial encryption that draws random bytes.
  static bool random_works = true;
  auto flaky =
      EncryptionService::create(secret_key_from_text(DEFAULT_SECRET_KEY).value(), [](std::span<unsigned char> out) {
        return random_works && system_random(out);
      }).value();
  // One secret is set per round and the others stay absent, so the reported text can only come
  // from the field under test.
  for (int index = 0; index < 8; ++index) {
    SCOPED_TRACE(DECRYPTION_TEXTS[index]);
    Secrets secrets;
    secrets[index] = "QUJD";  // hand-edited plain text: decodes to 3 bytes
    auto decrypted = decrypt_connection_secrets(record(secrets), cipher_);
    ASSERT_FALSE(decrypted.has_value());
    // Three bytes cannot hold the 12-byte nonce, so the format is refused before any
    // authentication.
    EXPECT_EQ(decrypted.error().chain_text(), std::string(DECRYPTION_TEXTS[index]) + ": 加密数据格式错误");

    // Must be non-empty: an empty secret other than the password is not encrypted and would never
    // reach the random source.
    secrets[index] = "x";
    random_works = false;
    auto encrypted = encrypt_connection_secrets(record(secrets), flaky);
    auto merged = merge_connection_secrets(record(secrets), record({}), flaky);
    // Switched back before the assertions, since a failed ASSERT leaves the test at once and the
    // static flag would stay false for a repeated run in the same process.
    random_works = true;
    ASSERT_FALSE(encrypted.has_value());
    EXPECT_EQ(encrypted.error().chain_text(),
              std::string(ENCRYPTION_TEXTS[index]) + ": 加密失败: random source unavailable");
    ASSERT_FALSE(merged.has_value());
    // message() is the outermost text alone, while chain_text() joins the causes with ": ".
    EXPECT_EQ(merged.error().message(), ENCRYPTION_TEXTS[index]);
  }

  struct Row {
    const char* name;
    ConnectionConfig stored;
    std::string error;
  };
  // The proxy row needs a valid stored password, or decryption would stop at the first field.
  // "hand-typed-x" has 12 characters, so it passes the length check and fails at the '-' at offset
  // 4; "broken" has 6 and fails on length. In the last row both fields are bad and the password is
  // the one reported.
  const Row rows[] = {
      // An empty stored password is no stored text.
      {"an empty stored password", record({"", ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT}),
       "密码解密失败: 加密数据格式错误"},
      {"a proxy password that is no Base64",
       record({stored({"pw"}).password, ABSENT, "hand-typed-x", ABSENT, ABSENT, ABSENT, ABSENT, ABSENT}),
       "代理密码解密失败: Base64 解码失败: invalid byte 0x2d at offset 4"},
      {"the password fails first", record({"broken", ABSENT, "hand-typed", ABSENT, ABSENT, ABSENT, ABSENT, ABSENT}),
       "密码解密失败: Base64 解码失败: invalid length 6"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto decrypted = decrypt_connection_secrets(row.stored, cipher_);
    ASSERT_FALSE(decrypted.has_value());
    EXPECT_EQ(decrypted.error().chain_text(), row.error);
  }
  // An empty apiToken is left alone.
  EXPECT_TRUE(decrypt_connection_secrets(record({ABSENT, ""}), cipher_).has_value());
}

TEST_F(ConnectionSecretsTest, PageFormCarriesNoSecret) {
  auto page = strip_connection_secrets(stored({"pw", "tok", "ppw", "sk", "st", "up", "gh", "sm"}));
  // The token becomes "" where the others become absent, because its field is no optional. The
  // extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(describe(page), (std::vector<std::string>{"-", "", "-", "-", "-", "-", "-", "-"}));
  EXPECT_EQ(page.v2_config, (InfluxDBV2Config{"", "org", "bucket", true}));
  EXPECT_EQ(page.username, "user");
  EXPECT_EQ(page.proxy_config->username, "proxy-user");
  EXPECT_EQ(page.driver_config->s3->access_key, "access");
  // Stripping must not create holders that the record did not have.
  auto without_holders = strip_connection_secrets(stored({"pw"}));
  EXPECT_FALSE(without_holders.v2_config.has_value());
  EXPECT_FALSE(without_holders.proxy_config.has_value());
  EXPECT_FALSE(without_holders.driver_config.has_value());
}

}  // namespace
}  // namespace tessaline::utils
