/*
 * Checks how serve_asset turns a request path into a stored asset, using the shared embedded
 * assets and one hand-made broken set. The cases cover the chosen key, the content type and the
 * policy that goes with a page, then the nonces and script hashes put into the answer, and last a
 * stream that cannot be decoded.
 */
#include "app_context/assets.hpp"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "app_context/app_context.hpp"
#include "support/test_assets.hpp"

namespace tessaline::app_context {
namespace {

TEST(AssetsTest, LookupFallsBackToThePage) {
  struct Row {
    std::string path;
    std::string key;
    std::string type;
  };
  const Row rows[] = {
      {"/index.html", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/assets/app.js", "/assets/app.js", "text/javascript"},
      {"/locales/en-US/common.json", "/locales/en-US/common.json", "application/json"},
      // Client routes, unknown scripts and other letter cases all get the page.
      {"/connections", "/index.html", "text/html"},
      {"/assets/missing-1234abcd.js", "/index.html", "text/html"},
      {"/INDEX.HTML", "/index.html", "text/html"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto served = serve_asset(embedded_assets(), row.path, CONTENT_SECURITY_POLICY);
    ASSERT_TRUE(served) << row.path;
    EXPECT_EQ(served->key, row.key) << row.path;
    EXPECT_EQ(served->content_type, row.type) << row.path;
    // A policy accompanies HTML only, so a missing script answered with the page carries one while
    // a real script does not.
    EXPECT_EQ(served->content_security_policy.has_value(), row.type == "text/html") << row.path;
  }
  EXPECT_EQ(serve_asset(embedded_assets(), "/assets/app.js", CONTENT_SECURITY_POLICY)->body, "console.log(1)");
}

TEST(AssetsTest, EveryPageAnswerGetsFreshNoncesAndTheScriptHashes) {
  auto first = serve_asset(embedded_assets(), "/", CONTENT_SECURITY_POLICY);
  auto second = serve_asset(embedded_assets(), "/index.html", CONTENT_SECURITY_POLICY);
  ASSERT_TRUE(first && second);
  // The group captures just the digits, so the two answers can be compared by nonce alone.
  std::regex nonce_attribute(R"re(<style nonce="([0-9]+)">)re");
  std::smatch first_nonce, second_nonce;
  ASSERT_TRUE(std::regex_search(first->body, first_nonce, nonce_attribute)) << first->body;
  ASSERT_TRUE(std::regex_search(second->body, second_nonce, nonce_attribute));
  EXPECT_NE(first_nonce[1], second_nonce[1]);
  // The placeholder must be replaced in the body, not merely joined by a nonce elsewhere.
  EXPECT_EQ(first->body.find("__SHELL_STYLE_NONCE__"), std::string::npos);

  const auto& policy = *first->content_security_policy;
  EXPECT_NE(policy.find("script-src 'self' 'unsafe-inline' 'sha256-global=' 'sha256-test=';"), std::string::npos)
      << policy;
  // Styles inserted at run time must keep working, so style-src lists no nonce.
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline';"), std::string::npos) << policy;
  EXPECT_TRUE(policy.starts_with("default-src 'self' blob: asset: tessaline://localhost; media-src"));
}

TEST(AssetsTest, UndecodableStreamFailsTheRequest) {
  static const unsigned char GARBAGE[] = {0xff, 0x00, 0x12, 0x34};
  static const AssetEntry ENTRIES[] = {{"/index.html", GARBAGE}};
  // "/" resolves to the "/index.html" entry, which exists here, so the empty result comes from the
  // bytes and not from a failed lookup.
  EmbeddedAssets broken{ENTRIES, {}, {}};
  EXPECT_FALSE(serve_asset(broken, "/", CONTENT_SECURITY_POLICY));
}

}  // namespace
}  // namespace tessaline::app_context
