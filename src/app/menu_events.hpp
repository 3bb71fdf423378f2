#pragma once
// Clicks on the native menu: each item's id becomes an action that the page receives as the
// event "menu-action"; "quit" ends the program.
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::ipc {
class StateRegistry;
class ShellHandle;
}  // namespace tessaline::ipc

namespace tessaline::app {

//! The handler of one click, on the loop's thread. `window_labels` are the application's web-view
//! windows; with none the click is dropped ("quit" included).
void on_menu_event(ipc::ShellHandle& shell, std::string_view id, const std::vector<std::string>& window_labels);

//! Sends the action to the pages. The event is a broadcast: every web view receives it, whichever
//! window was chosen.
void forward_menu_action(ipc::ShellHandle& shell, std::string_view window_label, const std::string& action);

}  // namespace tessaline::app
