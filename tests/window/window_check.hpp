#pragma once
// What the window checks share: a display for each test, the desktop's theme, and the workbench
// as a user finds it at the first start with a connection to the shared InfluxDB 1.x server.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "window/page_driver.hpp"
#include "window/page_window.hpp"

namespace tessaline::testing {

//! A test that opens real windows: skipped without a display.
class WindowCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PageWindow::init_display()) GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";
  }
  //! The desktop's dark preference, which the page's system theme follows.
  static void set_dark(bool dark) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  }
};

//! Sets the window up as the program starts, loads the page driver, closes the guide a first start
//! shows, and makes the connection `id` (named `name`) to the 1.x server at `port`, connected and
//! with `database` created on it.
inline ::testing::AssertionResult open_connected_workbench(PageWindow& window, const std::string& id,
                                                           const std::string& name, std::uint16_t port,
                                                           const std::string& database) {
  if (!window.open_with_setup()) return ::testing::AssertionFailure() << "the window could not be made";
  if (!window.wait_for("document.querySelector('[data-testid=\"database-explorer\"]') !== null",
                       std::chrono::seconds(30)))
    return ::testing::AssertionFailure() << "no explorer";
  if (window.run_js(PAGE_DRIVER) != true) return ::testing::AssertionFailure() << "the page driver did not load";
  if (window.wait_for("document.querySelector('[data-testid=\"user-guide-start\"]') !== null",
                      std::chrono::seconds(5))) {
    if (window.run_js("__flow.click('[data-testid=\"user-guide-start\"]'); return true;") != true ||
        !window.wait_for("document.querySelector('[data-testid=\"user-guide\"]') === null"))
      return ::testing::AssertionFailure() << "the guide did not close";
  }
  const nlohmann::json config = {{"config",
                                  {{"id", id},
                                   {"name", name},
                                   {"dbType", "influxdb"},
                                   {"version", "1.x"},
                                   {"host", "127.0.0.1"},
                                   {"port", port},
                                   {"ssl", false},
                                   {"timeout", 30}}}};
  const nlohmann::json statement = {
      {"request", {{"connectionId", id}, {"query", "CREATE DATABASE \"" + database + "\""}, {"recorded", false}}}};
  for (const auto& [command, arguments] :
       {std::pair{"create_connection", config}, std::pair{"connect_to_database", nlohmann::json{{"connectionId", id}}},
        std::pair{"execute_query", statement}}) {
    auto answer = window.run_js(std::string("return await __flow.ipc('") + command + "', " + arguments.dump() + ");");
    if (answer["status"] != 200) return ::testing::AssertionFailure() << command << ": " << answer.dump();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tessaline::testing
