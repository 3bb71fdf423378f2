// The connection road in the real GTK window under Xvfb, with the program's whole set-up behind
// it and a real InfluxDB 1.x with authentication: add, test, save, edit without retyping the
// password, connect, list the databases, disconnect, delete. The page is driven through its own
// DOM events; snapshots of the editor land in tests/e2e/.artifacts/.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/influxdb1_peer.hpp"
#include "window/window_check.hpp"
#include "support/source_dir.hpp"

namespace tessaline::testing {
namespace {

const std::filesystem::path ARTIFACTS = std::filesystem::path(TESSALINE_SOURCE_DIR) / "tests/e2e/.artifacts";
// Put unescaped into InfluxQL, a URL query and JavaScript strings, so it has to keep to letters,
// digits and underscores.
constexpr const char* DATABASE = "window_conn_db";

// A POST to the server: `target` is its path and query, `body` what it is sent.
void influx_post(const InfluxDb1Peer& peer, const std::string& target, const std::string& body) {
  CURL* curl = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(peer.port) + target;
  // Both are dereferenced unchecked: the peer must be one started with authentication.
  std::string credentials = *peer.username + ":" + *peer.password;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // curl keeps this pointer and does not copy the data, so `body` has to live until the transfer
  // is over; as the caller's argument it does.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  // With the size given, curl does not measure the body itself, and an empty one, as influx_query
  // sends, is posted with length 0.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_USERPWD, credentials.c_str());
  // Drops the answer, which curl would otherwise write to standard output. Returning the full size
  // says it was consumed; a smaller number would abort the transfer. The plus turns the lambda
  // into the plain function pointer that the variadic call needs.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
  CURLcode code = curl_easy_perform(curl);
  // Has to be a long, which is what curl writes through the pointer. It stays 0 when no answer
  // came.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Freed before the assertions, which return from the function when they fail.
  curl_easy_cleanup(curl);
  ASSERT_EQ(code, CURLE_OK);
  // InfluxDB 1.x answers a query with 200 and a write with 204. A failure here ends this helper,
  // not the test that called it.
  ASSERT_TRUE(status == 200 || status == 204) << target << ": HTTP " << status;
}

void influx_query(const InfluxDb1Peer& peer, const std::string& statement) {
  CURL* curl = curl_easy_init();
  // Spaces and quotes cannot stand in a URL: CREATE DATABASE "window_conn_db" becomes
  // CREATE%20DATABASE%20%22window_conn_db%22. The handle serves for the escaping alone;
  // influx_post opens its own.
  char* escaped = curl_easy_escape(curl, statement.c_str(), static_cast<int>(statement.size()));
  std::string target = std::string("/query?q=") + escaped;
  // The text was allocated by curl and goes back to it, after `target` has taken its copy.
  curl_free(escaped);
  curl_easy_cleanup(curl);
  influx_post(peer, target, "");
}

// Measurements enough that the tree draws the first of them before it has read the whole listing.
constexpr int MEASUREMENTS = 3000;

// Padded to four digits so that order by name is order by number: 0 gives win_m_0000 and 2999
// gives win_m_2999. The index must lie between 0 and 9999; with five digits the unsigned
// subtraction would wrap round and the string constructor throw.
std::string measurement_name(int index) {
  std::string digits = std::to_string(index);
  return "win_m_" + std::string(4 - digits.size(), '0') + digits;
}

class WindowConnectionFlowTest : public WindowCheck {};

// One long story in which steps rest on the ones before. What a later step needs is asserted and
// ends the test; the rest is expected, so a failure there still lets the remaining steps report.
TEST_F(WindowConnectionFlowTest, AddsTestsSavesEditsConnectsDisconnectsAndDeletes) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, true);
  influx_query(peer, std::string("CREATE DATABASE \"") + DATABASE + "\"");
  std::string points;
  // One line per measurement, such as "win_m_0000 v=1 1700000000000000000", the time in
  // nanoseconds. They go out together in a single write.
  for (int index = 0; index < MEASUREMENTS; ++index) points += measurement_name(index) + " v=1 1700000000000000000\n";
  influx_post(peer, std::string("/write?db=") + DATABASE, points);
  PageWindow window(app_context::embedded_assets());
  ASSERT_TRUE(window.open_with_setup());
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"database-explorer\"]') !== null",
                              std::chrono::seconds(30)))
      << window.run_js("return document.body.innerText.slice(0, 300);").dump();
  // Has to run before the first step, as the steps call `__flow`.
  ASSERT_EQ(window.run_js(PAGE_DRIVER), true);
  // The added "return true" is reached only if the body did not throw, so any other answer means
  // the step failed. Bodies put values between single quotes, so a value must not contain one.
  auto step = [&](const std::string& body) {
    auto answer = window.run_js(body + "; return true;");
    EXPECT_EQ(answer, true) << body;
  };
  const std::string name = "window influx";

  // A first start shows the guide; the user closes it.
  if (window.wait_for("document.querySelector('[data-testid=\"user-guide-start\"]') !== null",
                      std::chrono::seconds(5))) {
    step("__flow.click('[data-testid=\"user-guide-start\"]')");
    ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"user-guide\"]') === null"));
  }

  step("__flow.click('[data-testid=\"explorer-add-connection\"]')");
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"connection-editor\"]') !== null"));
  step("await __flow.choose('#conn-field-version', 'InfluxDB 1.x')");
  ASSERT_TRUE(window.wait_for("document.querySelector('#conn-field-version').textContent.includes('InfluxDB 1.x')"));
  step("__flow.setValue('#conn-field-name', '" + name + "')");
  step("__flow.setValue('#conn-field-host', '127.0.0.1')");
  step("__flow.setValue('#conn-field-port', '" + std::to_string(peer.port) + "')");
  step("__flow.setValue('#conn-field-username', '" + *peer.username + "')");
  step("__flow.setValue('#conn-field-password', '" + *peer.password + "')");
  step(std::string("__flow.setValue('#conn-field-database', '") + DATABASE + "')");

  step("__flow.click('[data-testid=\"connection-test\"]')");
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"connection-test-result\"]') !== null"));
  // A data attribute is a string in the page, hence "true" in quotes and not a boolean.
  EXPECT_EQ(window.run_js("return document.querySelector('[data-testid=\"connection-test-result\"]').dataset.success;"),
            "true")
      << window.run_js("return document.querySelector('[data-testid=\"connection-test-result\"]').textContent;");
  window.wait_for_paint();
  EXPECT_TRUE(window.snapshot(ARTIFACTS / "window-connection-editor.png"));

  step("__flow.click('[data-testid=\"connection-save\"]')");
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"connection-editor\"]') === null"));
  ASSERT_TRUE(window.wait_for("(await __flow.find('" + name + "')) !== undefined"));
  auto listed = window.run_js("return await __flow.ipc('get_connections');");
  ASSERT_EQ(listed["status"], 200) << listed.dump();
  // The program starts with no connections, so the one just saved must be the only one; this also
  // makes the index below valid.
  ASSERT_EQ(listed["body"].size(), 1u);
  const std::string id = listed["body"][0]["id"];
  // A missing store counts as false too: what matters is that the password is not in it.
  EXPECT_EQ(window.run_js("return localStorage.getItem('fathom-ui-connection-store')?.includes('" + *peer.password +
                          "') ?? false;"),
            false)
      << "the page stores no password";

  // Edit without retyping the password; the stored one must still let us in afterwards.
  step("await __flow.openMenu('" + name + "')");
  ASSERT_TRUE(window.wait_for(
      "document.querySelector('[data-testid=\"tree-context-menu\"] [data-action=\"connection_properties\"]')"));
  step("__flow.click('[data-testid=\"tree-context-menu\"] [data-action=\"connection_properties\"]')");
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"connection-editor\"]') !== null"));
  // The editor does not show the stored password. Saving with the field blank must leave the old
  // one in place, which the connection below proves, since the server asks for it.
  EXPECT_EQ(window.run_js("return document.querySelector('#conn-field-password').value;"), "");
  step("__flow.setValue('#conn-field-description', 'edited in the window')");
  step("__flow.click('[data-testid=\"connection-save\"]')");
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"connection-editor\"]') === null"));
  // Read back through the program's own call, so the change is known to have left the page.
  auto edited = window.run_js("return await __flow.ipc('get_connection', {connectionId: '" + id + "'});");
  EXPECT_EQ(edited["body"]["description"], "edited in the window") << edited.dump();

  step("__flow.row('" + name + "').dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))");
  ASSERT_TRUE(
      window.wait_for(std::string("(await __flow.find('") + DATABASE + "')) !== undefined", std::chrono::seconds(30)))
      << window.run_js("return document.querySelector('[data-testid=\"database-explorer\"]').innerText;").dump();
  window.wait_for_paint();
  EXPECT_TRUE(window.snapshot(ARTIFACTS / "window-connection-databases.png"));

  // The database's long listing: its first rows and, read after them, its last one.
  step("(await __flow.find('" + std::string(DATABASE) +
       "')).dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))");
  ASSERT_TRUE(
      window.wait_for("(await __flow.find('" + measurement_name(0) + "')) !== undefined", std::chrono::seconds(30)));
  // The last name is win_m_2999. It gets twice the time, as the listing goes on being read after
  // its first rows are drawn.
  ASSERT_TRUE(window.wait_for("(await __flow.find('" + measurement_name(MEASUREMENTS - 1) + "')) !== undefined",
                              std::chrono::seconds(60)));
  // 3000 measurements plus the connection and the database, at 24 pixels or more a row: at least
  // 72048 pixels of scroll height.
  EXPECT_GE(window.run_js("return document.querySelector('[data-testid=\"explorer-tree\"]').scrollHeight;").get<int>(),
            (MEASUREMENTS + 2) * 24);
  // The other half of the check above: the tree is as tall as the full listing, yet fewer than 100
  // rows exist in the page at once.
  EXPECT_LT(window.run_js("return document.querySelectorAll('[data-testid=\"tree-row\"]').length;").get<int>(), 100);
  // Finding the last row left the tree scrolled far down; the connection's row, needed next, is at
  // the top.
  step("document.querySelector('[data-testid=\"explorer-tree\"]').scrollTop = 0");

  step("await __flow.openMenu('" + name + "')");
  ASSERT_TRUE(
      window.wait_for("document.querySelector('[data-testid=\"tree-context-menu\"] [data-action=\"disconnect\"]')"));
  step("__flow.click('[data-testid=\"tree-context-menu\"] [data-action=\"disconnect\"]')");
  // Disconnecting and deleting are confirmed in the menu itself.
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"inline-confirm-ok\"]') !== null"));
  step("__flow.click('[data-testid=\"inline-confirm-ok\"]')");
  // The database's row goes with the connection, while the connection's own row stays for the next
  // menu.
  ASSERT_TRUE(window.wait_for(std::string("__flow.row('") + DATABASE + "') === undefined"));

  step("await __flow.openMenu('" + name + "')");
  ASSERT_TRUE(window.wait_for(
      "document.querySelector('[data-testid=\"tree-context-menu\"] [data-action=\"delete_connection\"]')"));
  step("__flow.click('[data-testid=\"tree-context-menu\"] [data-action=\"delete_connection\"]')");
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"inline-confirm-ok\"]') !== null"));
  step("__flow.click('[data-testid=\"inline-confirm-ok\"]')");
  ASSERT_TRUE(window.wait_for("__flow.row('" + name + "') === undefined"));
  // The row's absence shows the page's side; this asks the program itself, which must answer with
  // an empty array, not null.
  EXPECT_EQ(window.run_js("return (await __flow.ipc('get_connections')).body;"), nlohmann::json::array());
}

}  // namespace
}  // namespace tessaline::testing
