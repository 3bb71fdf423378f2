#pragma once
// The editor tabs that the user saved to the workspace, and which one is active. They are the
// user's work, so they are kept in "workspace.json" and read back at the next start.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/query/store_file.hpp"
#include "utils/error.hpp"
#include "utils/guarded.hpp"
#include "utils/json_fwd.hpp"
#include "utils/record_codec.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services::workspace {

inline constexpr std::string_view WORKSPACE_FILE = "workspace.json";

struct WorkspaceTab {
  std::string id;  //!< made by the page; the tab's key
  std::string title;
  std::string content;
  std::string tab_type;
  utils::UtcTime created_at{};  //!< the first save of this id
  utils::UtcTime updated_at{};  //!< the latest save
  std::optional<std::string> database;
  std::optional<std::string> connection_id;
  std::optional<std::string> table_name;
};
TESSALINE_RECORD(WorkspaceTab);

//! The content of "workspace.json".
struct WorkspaceFile {
  std::vector<WorkspaceTab> tabs;
  std::optional<std::string> active_tab_id;
};
TESSALINE_RECORD(WorkspaceFile);

struct WorkspaceData {
  std::map<std::string, WorkspaceTab> tabs;
  //! Need not name a stored tab; only removing that tab or clearing the workspace resets it.
  std::optional<std::string> active_tab_id;
};

//! One element of the page's whole-workspace save, read leniently: a member that is missing or not
//! a string takes its default ("未命名" for the title, "query" for the type); other members, times
//! included, are ignored. Nullopt when the element has no usable id (not an object, or no id text,
//! or the empty one).
std::optional<WorkspaceTab> tab_from_element(const utils::Json& element, utils::UtcTime now);

//! `Some("id")` with quotes, backslashes and control characters escaped, or `None`: how the log
//! lines show an optional id.
std::string debug_text(const std::optional<std::string>& text);

//! The shared state object `workspaceStorage`. Every operation fails with the lock's text once an
//! operation has failed while holding the lock. A change takes effect only once it is saved; a failed
//! save fails the operation and leaves the workspace as the file holds it.
class WorkspaceStorage {
 public:
  //! Without a file the workspace lives in memory only.
  explicit WorkspaceStorage(std::shared_ptr<query::StoreFile> file = nullptr);

  //! Stores the tab under its id, replacing a tab of that id but keeping its created_at.
  utils::Status save_tab(WorkspaceTab tab);
  //! Replaces every tab by `tabs` (a later tab of one id wins) and sets the active id; tabs whose id
  //! was stored before keep their created_at. Answers the number of tabs now stored.
  utils::Result<std::size_t> replace_all(std::vector<WorkspaceTab> tabs, std::optional<std::string> active_tab_id);
  //! Removes the tab (no error when there is none) and clears the active id when it named it.
  utils::Status remove_tab(const std::string& id);
  utils::Result<std::vector<WorkspaceTab>> tabs();
  utils::Status set_active(std::optional<std::string> id);
  utils::Result<std::optional<std::string>> active();
  //! Removes every tab and the active id; answers how many tabs there were.
  utils::Result<std::size_t> clear();

  //! For tests: the lock, to break it the way a failing operation would.
  utils::Guarded<WorkspaceData>& guarded_for_tests() { return workspace_; }

 private:
  //! Called under the lock: saves `next` and, once the file holds it, makes it the workspace.
  utils::Status commit(WorkspaceData& stored, WorkspaceData next);

  utils::Guarded<WorkspaceData> workspace_;
  std::shared_ptr<query::StoreFile> file_;
};

}  // namespace tessaline::services::workspace
