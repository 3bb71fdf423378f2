#pragma once
// The application menu as plain data: seven submenus of items with string ids, in Chinese or in
// English, with check items that mirror the settings. The shell turns it into its native menu
// bar (or, in browser mode, keeps it); a click comes back as the item's id, which the menu-event
// handler turns into the action sent to the page.
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"

namespace tessaline::services::settings {
struct AppSettings;
struct KeyboardShortcut;
}  // namespace tessaline::services::settings

namespace tessaline::services::menu {

enum class MenuItemKind { Item, Check, Separator, Submenu };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Item;
  std::string id;     //!< empty for separators and submenus
  std::string label;  //!< as shown; an item with a shortcut has a tab and the shortcut's text after its label
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItem> items;  //!< a submenu's entries

  bool operator==(const MenuItem&) const = default;
};

struct NativeMenu {
  std::vector<MenuItem> submenus;  //!< File, Edit, View, Database, Query, Tools, Help

  bool operator==(const NativeMenu&) const = default;
};

//! Which items a built menu holds: those the page can act on, or the whole table.
enum class MenuContent { Available, All };

//! English labels for exactly "en-US", Chinese for any other text. The check items of the style,
//! mode and language submenus follow visualization.color_scheme, general.theme and
//! general.language: the item whose option equals the setting is checked and disabled. The items
//! that an entry of the user's shortcut list runs show that entry's keys (none while it is
//! switched off; the default keys without a list, or when it lacks the entry). Logs the info line
//! "为平台创建原生菜单: {platform}, 语言: {language}".
NativeMenu build_native_menu(std::string_view language, const settings::AppSettings& settings,
                             MenuContent content = MenuContent::Available,
                             std::span<const settings::KeyboardShortcut> shortcuts = {});

//! Whether the page acts on the item `id` yet; the menu leaves out the others.
bool menu_item_available(std::string_view id);

//! What a click on an item does.
struct MenuAction {
  enum class Kind { Send, Quit, Unknown };
  Kind kind;
  std::string text;  //!< the "menu-action" payload, for Send
};

//! Five view items navigate ("navigate:/connections", ...), "quit" ends the program, every other
//! known id is sent as itself; ids are compared exactly.
MenuAction menu_action(std::string_view id);

//! Where the menu is shown: the window shell, or browser mode's stand-in without a native menu.
class MenuHost {
 public:
  //! Gets the clicked item's id and the labels of the application's web-view windows.
  using EventHandler = std::function<void(std::string_view id, const std::vector<std::string>& window_labels)>;

  virtual ~MenuHost() = default;
  //! Installs `menu` in place of the current one. May be called from any thread.
  virtual utils::Status set_app_menu(const NativeMenu& menu) = 0;
  //! The handler of every later click, called on the loop's thread.
  virtual void set_menu_event_handler(EventHandler handler) = 0;
};

}  // namespace tessaline::services::menu
