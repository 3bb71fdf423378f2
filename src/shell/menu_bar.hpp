#pragma once
// Where the application menu is shown. In the window shell it is a GtkMenuBar above the main
// window's web view; in browser mode there is no native menu, and the menu built for it is only
// kept, so that the menu commands behave the same for the page.
#include <memory>
#include <mutex>
#include <optional>

#include "services/menu/native_menu.hpp"
#include "utils/error.hpp"

namespace tessaline::shell {

class WindowShell;

class GtkMenuHost final : public services::menu::MenuHost {
 public:
  explicit GtkMenuHost(std::weak_ptr<WindowShell> windows);

  //! Builds the bar and puts it into the window "main" on the loop's thread; another thread waits
  //! for that. Without a main window the menu is only kept.
  utils::Status set_app_menu(const services::menu::NativeMenu& menu) override;
  void set_menu_event_handler(EventHandler handler) override;

  //! A GtkMenuBar* (floating) for `menu`, whose items call the current handler. Loop's thread only.
  void* build_menu_bar(const services::menu::NativeMenu& menu) const;

  struct Handler;

 private:
  std::weak_ptr<WindowShell> windows_;
  std::shared_ptr<Handler> handler_;
};

class BrowserMenuHost final : public services::menu::MenuHost {
 public:
  utils::Status set_app_menu(const services::menu::NativeMenu& menu) override;
  //! Nothing can be clicked here.
  void set_menu_event_handler(EventHandler) override {}

  //! The menu installed last.
  std::optional<services::menu::NativeMenu> installed() const;

 private:
  mutable std::mutex mutex_;
  std::optional<services::menu::NativeMenu> installed_;
};

}  // namespace tessaline::shell
