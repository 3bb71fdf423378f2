#pragma once
// Tidying the program's per-user scratch folders: expired temporary files, expired local log
// files, and a measure of the local folder that drops the directories left empty. Nothing here
// follows a symbolic link or removes anything outside the folder it was given, and every walk ends.
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "utils/error.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::services {

inline constexpr std::int64_t TEMP_FILE_MAX_AGE = 3600;
inline constexpr std::int64_t LOG_FILE_MAX_AGE = 7 * 24 * 3600;

//! The folders one clean-up works on; a folder that cannot be found is the reason.
struct CleanupFolders {
  utils::Result<std::filesystem::path> temp;   //!< private to the user
  utils::Result<std::filesystem::path> local;  //!< the local data folder
};

//! The temporary folder under $XDG_RUNTIME_DIR ("tessaline"), else the local folder's "tmp"; the
//! local folder is the cache directory. Both private to the user.
CleanupFolders default_cleanup_folders();

//! What one clean-up did: one line per step, in step order, and the lines of the steps that failed.
struct CleanupReport {
  std::vector<std::string> summary;
  std::vector<std::string> failures;
};
TESSALINE_RECORD(CleanupReport);

//! Runs the three steps at `now` (seconds since 1970); a failed step never stops the next.
CleanupReport cleanup_resources(const CleanupFolders& folders, std::time_t now);

//! The bytes of the files below `directory`, links counted as themselves; every directory of the
//! tree, `directory` included, that is empty once walked is removed.
utils::Result<std::uint64_t> dir_size_recursive(const std::filesystem::path& directory);

}  // namespace tessaline::services
