// The browser server's test hooks: what the clipboard and the next file dialog answer, and clicks
// on the native menu, set by a test that holds the invoke key.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "services/menu/native_menu.hpp"
#include "shell/browser_platform.hpp"
#include "shell/browser_server_internal.hpp"
#include "shell/invoke_key.hpp"

namespace tessaline::shell::browser {

void HttpSession::handle_test_hook(http::request<http::string_body>& request, std::string_view path) {
  auto answer = [&](http::status status, const nlohmann::json& body) {
    send(reply(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json"));
  };
  if (!same_secret(request["X-Invoke-Key"], server_->key)) return answer(http::status::forbidden, "forbidden");
  auto& hooks = *server_->hooks;
  if (path == "/test/clipboard" && request.method() == http::verb::get) {
    auto text = hooks.clipboard_text();
    return answer(http::status::ok, text ? nlohmann::json(*text) : nlohmann::json(nullptr));
  }
  if (request.method() != http::verb::post) return answer(http::status::method_not_allowed, "POST only");
  auto body = nlohmann::json::parse(request.body(), nullptr, false);
  if (body.is_discarded()) return answer(http::status::bad_request, "invalid JSON body");
  if (path == "/test/clipboard") {
    if (!body.is_string() && !body.is_null()) return answer(http::status::bad_request, "a string or null");
    hooks.set_clipboard_text(body.is_string() ? std::optional(body.get<std::string>()) : std::nullopt);
    return answer(http::status::ok, nullptr);
  }
  if (path == "/test/dialog") {
    hooks.queue_dialog_answer(std::move(body));
    return answer(http::status::ok, nullptr);
  }
  if (path == "/test/menu") {
    // A click on the native menu's item, sent to the main window as the window shell sends it.
    if (!body.is_string()) return answer(http::status::bad_request, "a menu item id");
    auto action = services::menu::menu_action(body.get<std::string>());
    if (action.kind != services::menu::MenuAction::Kind::Send) return answer(http::status::bad_request, "no such item");
    server_->deliver("main", "menu-action", nlohmann::json(action.text).dump());
    return answer(http::status::ok, nullptr);
  }
  answer(http::status::not_found, "no such test hook");
}

}  // namespace tessaline::shell::browser
