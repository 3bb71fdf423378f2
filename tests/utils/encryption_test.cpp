/*
 * Checks password encryption with AES-256-GCM, where a stored text is the Base64 form of nonce,
 * ciphertext and tag in that order. The results are compared with known-answer vectors and with
 * Python's cryptography package, run as a child process; both tests are skipped when their package
 * is not installed. Services are built through service_with(), and a test that needs a known nonce
 * fills the shared fixed_nonce before encrypting. The remaining tests pin the failure texts, the
 * key taken from the environment and the log lines.
 */
#include "utils/encryption.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "utils/base64.hpp"
#include "utils/utf8.hpp"

namespace tessaline::utils {
namespace {

// Debian's system interpreter; the first python3 on PATH may be another build without its packages.
constexpr const char* SYSTEM_PYTHON = "/usr/bin/python3";
constexpr const char* GCM_VECTORS =
    "/usr/lib/python3/dist-packages/cryptography_vectors/ciphers/AES/GCM/gcmEncryptExtIV256.rsp";

// Written under the default key by the Python cryptography package, as an earlier installation would have.
constexpr std::string_view EARLIER_STORED_TEXT = "8uCffeoZJlrEyzaWMrw8sRI9d6zkEeMq2XgBrhXIJAA9MntFLmYnORaaDL7uNQ==";
constexpr std::string_view EARLIER_SECRET = "influx-pw-2023 ✓";

EncryptionService::Key default_key() { return secret_key_from_text(DEFAULT_SECRET_KEY).value(); }

// Uses EXPECT because ASSERT returns without a value and so cannot be used in a function with a
// result. If creation failed, the error is recorded first and value() then throws.
EncryptionService service_with(const EncryptionService::Key& key, RandomSource random = system_random) {
  auto service = EncryptionService::create(key, random);
  EXPECT_TRUE(service.has_value()) << service.error().chain_text();
  return std::move(service).value();
}

// The "ok: " prefix keeps a decrypted text from being mistaken for an error text of the same
// wording.
std::string error_of(const std::expected<std::string, Error>& result) {
  return result ? "ok: " + *result : result.error().chain_text();
}

// The next nonce for tests that need a fixed one.
std::array<unsigned char, EncryptionService::NONCE_SIZE> fixed_nonce;
// Copies NONCE_SIZE bytes whatever the size of out, so it suits only requests of at least that
// many. Repeated calls return the same nonce until a test changes it.
bool fixed_random(std::span<unsigned char> out) {
  std::copy(fixed_nonce.begin(), fixed_nonce.end(), out.begin());
  return true;
}
bool failing_random(std::span<unsigned char>) { return false; }

// Turns two digits at a time into a byte, so "0aff" gives 0x0a and 0xff. An empty text gives no
// bytes, and an odd last digit is ignored.
std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t index = 0; index + 1 < hex.size(); index += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(index, 2)), nullptr, 16));
  return bytes;
}

// The fields hold raw bytes, already converted from the hex digits of the file.
struct GcmVector {
  std::string key, nonce, plain, cipher, tag;
};

//! The vectors with a 96-bit nonce, a 128-bit tag and no associated data.
std::vector<GcmVector> load_gcm_vectors() {
  // A missing file ends the loop at once and gives an empty list, not an error.
  std::ifstream file(GCM_VECTORS);
  std::vector<GcmVector> vectors;
  std::string line;
  // Section headers set these flags, and they hold for the records that follow until a header of
  // the same kind changes them.
  bool wanted_nonce = false, wanted_tag = false, no_aad = false;
  GcmVector current;
  // "Key = ab" gives "ab". A line without " = ", such as a bare "PT =", gives an empty text, which
  // is why the PT and CT lines are matched without the trailing space.
  auto value_of = [](const std::string& text) {
    auto at = text.find(" = ");
    return at == std::string::npos ? std::string() : text.substr(at + 3);
  };
  while (std::getline(file, line)) {
    // getline removes only the line feed. A carriage return left behind would make the exact
    // header comparisons fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[IVlen"))
      wanted_nonce = line == "[IVlen = 96]";
    else if (line.starts_with("[Taglen"))
      wanted_tag = line == "[Taglen = 128]";
    else if (line.starts_with("[AADlen"))
      no_aad = line == "[AADlen = 0]";
    else if (line.starts_with("Key = "))
      current = GcmVector{from_hex(value_of(line)), {}, {}, {}, {}};
    else if (line.starts_with("IV = "))
      current.nonce = from_hex(value_of(line));
    else if (line.starts_with("PT ="))
      current.plain = from_hex(value_of(line));
    else if (line.starts_with("CT ="))
      current.cipher = from_hex(value_of(line));
    else if (line.starts_with("Tag = ")) {
      // The tag closes a record, so the collected vector is complete here; the next "Key" line
      // starts a fresh one.
      current.tag = from_hex(value_of(line));
      if (wanted_nonce && wanted_tag && no_aad) vectors.push_back(current);
    }
  }
  return vectors;
}

//! Runs the system interpreter with the arguments; nullopt when it fails.
std::optional<std::string> run_python(const std::vector<std::string>& arguments) {
  // Index 0 is the reading end, index 1 the writing end.
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return std::nullopt;
  pid_t child = fork();
  if (child == 0) {
    // The child's standard output now goes into the pipe, so both original descriptors can be
    // closed.
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    // execv takes non-const pointers, hence the casts. They point into the arguments, which stay
    // alive until the process image is replaced, and the list must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(SYSTEM_PYTHON)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(SYSTEM_PYTHON, argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and buffered output copied from
    // the test process, and the non-zero status becomes nullopt in the parent.
    _exit(127);
  }
  // The parent has to close its writing end, or read() would never report the end of the output.
  close(pipe_ends[1]);
  std::string output;
  char buffer[4096];
  ssize_t read_size;
  while ((read_size = read(pipe_ends[0], buffer, sizeof buffer)) > 0) output.append(buffer, read_size);
  close(pipe_ends[0]);
  int status = 0;
  // Waiting comes after the output is drained: a child that fills the pipe would block, and
  // waiting first would then hang both processes.
  waitpid(child, &status, 0);
  // An uncaught Python exception exits with status 1, so a failed decryption in the script also
  // ends here.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

// argv: key, "seal" or "open", text. Prints the stored text, or the secret.
constexpr const char* PYTHON_GCM = R"(
import base64, os, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key, mode, text = sys.argv[1].encode(), sys.argv[2], sys.argv[3]
if mode == "seal":
    nonce = os.urandom(12)
    sys.stdout.write(base64.b64encode(nonce + AESGCM(key).encrypt(nonce, text.encode(), None)).decode())
else:
    raw = base64.b64decode(text, validate=True)
    sys.stdout.write(AESGCM(key).decrypt(raw[:12], raw[12:], None).decode())
)";

TEST(EncryptionServiceTest, MatchesTheNistKnownAnswers) {
  if (!std::filesystem::exists(GCM_VECTORS)) GTEST_SKIP() << "python3-cryptography-vectors is not installed";
  auto vectors = load_gcm_vectors();
  // Guards the parser as well: with no vectors loaded, the loop below would pass without checking
  // anything.
  ASSERT_EQ(vectors.size(), 75u);
  for (const auto& vector : vectors) {
    SCOPED_TRACE(base64_encode(vector.key));
    EncryptionService::Key key{};
    std::copy(vector.key.begin(), vector.key.end(), key.begin());
    // Has to happen before encryption, which takes its nonce from here through fixed_random.
    std::copy(vector.nonce.begin(), vector.nonce.end(), fixed_nonce.begin());
    auto service = service_with(key, fixed_random);
    std::string expected = base64_encode(vector.nonce + vector.cipher + vector.tag);
    EXPECT_EQ(error_of(service.encrypt_password(vector.plain)), "ok: " + expected);
    // Most plain texts of the vectors are random bytes, which are no secret text.
    auto opened = service.decrypt_password(expected);
    // The prefix length equals the full size only if the whole text is valid UTF-8; an empty plain
    // text counts as valid. For the others the tag is correct, yet decryption refuses the result
    // as no password.
    if (valid_utf8_prefix(vector.plain) == vector.plain.size())
      EXPECT_EQ(error_of(opened), "ok: " + vector.plain);
    else
      EXPECT_EQ(opened ? std::string("ok") : opened.error().message(), "密码格式错误");
  }
}

TEST(EncryptionServiceTest, StoredTextsInteroperateWithAnIndependentImplementation) {
  // Importing the module is a cheap probe that fails both when the interpreter is missing and when
  // the package is.
  if (!run_python({"-c", "import cryptography.hazmat.primitives.ciphers.aead"}))
    GTEST_SKIP() << SYSTEM_PYTHON << " lacks the cryptography module (Debian package python3-cryptography)";
  const std::string key(DEFAULT_SECRET_KEY);
  auto service = service_with(default_key());
  // The texts are passed as process arguments without a shell, so quotes and non-ASCII characters
  // need no escaping.
  const std::string secrets[] = {"", "pw", "päss 🔑 密码 \"quoted\"", std::string(1000, 'x')};
  for (const auto& secret : secrets) {
    SCOPED_TRACE(secret.substr(0, 20));
    auto stored = service.encrypt_password(secret);
    ASSERT_TRUE(stored.has_value());
    // A failed script gives nullopt, which equals no secret, not even the empty one.
    EXPECT_EQ(run_python({"-c", PYTHON_GCM, key, "open", *stored}), secret);
    // The other direction: Python seals with its own random nonce and the service has to open the
    // result.
    auto sealed = run_python({"-c", PYTHON_GCM, key, "seal", secret});
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(error_of(service.decrypt_password(*sealed)), "ok: " + secret);
  }
  // This key also has 32 characters, so it is a valid key and the failure can only come from the
  // tag.
  auto other_key = run_python({"-c", PYTHON_GCM, "another_key_of_32_characters_xyz", "seal", "pw"});
  ASSERT_TRUE(other_key.has_value());
  EXPECT_EQ(error_of(service.decrypt_password(*other_key)), "解密失败: authentication failed");
}

TEST(EncryptionServiceTest, StoredTextLayoutAndFreshNonces) {
  auto service = service_with(default_key());
  for (std::size_t length : {0u, 1u, 2u, 3u, 17u, 100u}) {
    auto stored = service.encrypt_password(std::string(length, 'a'));
    ASSERT_TRUE(stored.has_value());
    // The 28 extra bytes are nonce and tag, and Base64 writes 4 characters per started group of 3
    // bytes. Length 3 gives 31 bytes, 11 groups and 44 characters.
    EXPECT_EQ(stored->size(), 4 * static_cast<std::size_t>(std::ceil((length + 28) / 3.0))) << length;
  }
  auto first = service.encrypt_password("same");
  auto second = service.encrypt_password("same");
  ASSERT_TRUE(first && second);
  // Equal secrets must give different texts, since reusing a nonce under one key breaks the
  // protection of GCM.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(error_of(service.decrypt_password(*first)), "ok: same");
  EXPECT_EQ(error_of(service.decrypt_password(*second)), "ok: same");
  EXPECT_EQ(error_of(service.decrypt_password(EARLIER_STORED_TEXT)), "ok: " + std::string(EARLIER_SECRET));
}

TEST(EncryptionServiceTest, DecryptionFailuresAndTheirTexts) {
  auto service = service_with(default_key());
  const std::string empty_secret = service.encrypt_password("").value();
  // 28 bytes leave one byte in the last group, hence two padding characters. Cutting one of them
  // off in a row below gives the invalid length 39.
  ASSERT_EQ(empty_secret.substr(38), "==");
  // Encryption accepts arbitrary bytes; the UTF-8 check happens on decryption.
  const std::string not_utf8 = service.encrypt_password("\xFF\xFE").value();
  struct Row {
    std::string stored;
    std::string error;  // whole chain
  };
  // Sixteen 'A' decode to 12 bytes, just a nonce, and 36 to 27 bytes, one short of nonce and tag;
  // both are reported as failed authentication, while 3 bytes are a format error. Base64 length is
  // checked before content, so the line break shows up as length 9. In "QUJ=" the 'J' has the
  // value 9, binary 001001, whose two lowest bits belong to no byte and must be zero.
  const Row rows[] = {
      {"", "加密数据格式错误"},
      {"QUJD", "加密数据格式错误"},
      {std::string(16, 'A'), "解密失败: authentication failed"},
      {std::string(36, 'A'), "解密失败: authentication failed"},
      {"QUJDRE", "Base64 解码失败: invalid length 6"},
      {empty_secret.substr(0, 39), "Base64 解码失败: invalid length 39"},
      {"QUJ=", "Base64 解码失败: non-zero trailing bits at offset 2"},
      {"QU=D", "Base64 解码失败: invalid padding at offset 2"},
      {"QUJD\nQUJD", "Base64 解码失败: invalid length 9"},
      {"QUJ-QUJD", "Base64 解码失败: invalid byte 0x2d at offset 3"},
      {"plain-password-typed-by-hand", "Base64 解码失败: invalid byte 0x2d at offset 5"},
      {not_utf8, "密码格式错误: invalid UTF-8 at byte 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    EXPECT_EQ(error_of(service.decrypt_password(row.stored)), row.error);
  }

  // Any one changed character (still Base64) breaks the tag; 30 bytes leave no padding.
  const std::string stored = service.encrypt_password("pw").value();
  // With padding, a changed character near the end could be refused as bad Base64 and would never
  // reach the tag check.
  ASSERT_EQ(stored.size(), 40u);
  for (std::size_t index = 0; index < stored.size(); ++index) {
    std::string altered = stored;
    // 'A' becomes 'B' and anything else becomes 'A', so the character really changes at each
    // index.
    altered[index] = altered[index] == 'A' ? 'B' : 'A';
    EXPECT_EQ(error_of(service.decrypt_password(altered)), "解密失败: authentication failed") << index;
  }
  auto other = service_with(secret_key_from_text("another_key_of_32_characters_xyz").value());
  EXPECT_EQ(error_of(other.decrypt_password(stored)), "解密失败: authentication failed");
  // The failures leave the service usable.
  EXPECT_EQ(error_of(service.decrypt_password(stored)), "ok: pw");
}

TEST(EncryptionServiceTest, AFailingRandomSourceFailsEncryptionAndTheSelfTest) {
  // Creation encrypts a trial text, so a broken random source is noticed here and not at the first
  // password.
  auto created = EncryptionService::create(default_key(), failing_random);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().chain_text(), "加密失败: random source unavailable");

  auto service = service_with(default_key());
  // After the move the old object must answer with an error, while the new one has taken over its
  // work.
  auto moved = std::move(service);
  EXPECT_EQ(error_of(service.encrypt_password("pw")), "加密失败: cipher failure");
  EXPECT_EQ(error_of(moved.decrypt_password(moved.encrypt_password("pw").value())), "ok: pw");
}

TEST(EncryptionServiceTest, KeyComesFromTheEnvironmentWithTheBuiltInDefault) {
  struct Row {
    std::optional<std::string> value;
    std::string result;  // "ok" when the key decrypts the earlier stored text, else the error
  };
  // An empty variable is not treated as unset: it is a key of 0 bytes and is refused. Each "é"
  // takes two bytes in UTF-8, so the last row has the right 32 bytes and is refused for not being
  // ASCII.
  const Row rows[] = {
      {std::nullopt, "ok"},
      {std::string(DEFAULT_SECRET_KEY), "ok"},
      {"another_key_of_32_characters_xyz", "解密失败: authentication failed"},
      {"short", "加密密钥无效: TESSALINE_SECRET_KEY 必须是 32 个 ASCII 字符（当前为 5 字节）"},
      {std::string(33, 'k'), "加密密钥无效: TESSALINE_SECRET_KEY 必须是 32 个 ASCII 字符（当前为 33 字节）"},
      {"", "加密密钥无效: TESSALINE_SECRET_KEY 必须是 32 个 ASCII 字符（当前为 0 字节）"},
      {"éééééééééééééééé", "加密密钥无效: TESSALINE_SECRET_KEY 必须是 32 个 ASCII 字符（当前为 32 字节）"},
  };
  const char* saved = std::getenv(SECRET_KEY_VARIABLE);
  // Copied because setenv and unsetenv may invalidate the pointer returned by getenv.
  std::optional<std::string> original = saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value.value_or("(unset)"));
    if (row.value)
      setenv(SECRET_KEY_VARIABLE, row.value->c_str(), 1);
    else
      unsetenv(SECRET_KEY_VARIABLE);
    auto key = secret_key_from_environment();
    if (!key) {
      EXPECT_EQ(key.error().chain_text(), row.result);
      // The row ends here, as there is no key to try. A row that expects "ok" cannot pass this
      // way, since its text differs from the error.
      continue;
    }
    auto opened = service_with(*key).decrypt_password(EARLIER_STORED_TEXT);
    EXPECT_EQ(opened ? std::string("ok") : opened.error().chain_text(), row.result);
  }
  // Later tests in this process see the same environment, so it is put back. The loop uses EXPECT,
  // so a mismatch in a row does not skip this step.
  if (original)
    setenv(SECRET_KEY_VARIABLE, original->c_str(), 1);
  else
    unsetenv(SECRET_KEY_VARIABLE);
}

TEST(EncryptionServiceTest, LogsFixedTextsOnly) {
  // Has to exist before the service, because creating it already logs.
  tessaline::testing::LogCapture log("Tessaline::utils::encryption=trace");
  auto service = service_with(default_key());
  const std::string secret = "hunter2-secret";
  auto stored = service.encrypt_password(secret).value();
  EXPECT_EQ(service.decrypt_password(stored).value(), secret);
  // Decodes to 3 bytes and fails, which adds a "解密密码" record without a success record after it.
  EXPECT_FALSE(service.decrypt_password("AAAA").has_value());

  const std::string target = "DEBUG Tessaline::utils::encryption: ";
  // The first seven records come from creation and its self-test, the next four from the
  // encryption and decryption above, and the last from the failed attempt.
  EXPECT_THAT(log.records(),
              ::testing::ElementsAreArray({target + "加密服务初始化成功", target + "验证加密服务", target + "加密密码",
                                           target + "密码加密成功", target + "解密密码", target + "密码解密成功",
                                           target + "加密服务验证成功", target + "加密密码", target + "密码加密成功",
                                           target + "解密密码", target + "密码解密成功", target + "解密密码"}));
  // The stored text must stay out of the log as well as the secret, since anyone holding the key
  // could decrypt it.
  EXPECT_THAT(log.text(), ::testing::Not(::testing::HasSubstr(secret)));
  EXPECT_THAT(log.text(), ::testing::Not(::testing::HasSubstr(stored)));
}

}  // namespace
}  // namespace tessaline::utils
