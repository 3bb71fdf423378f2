#pragma once
// Local files the page names for a transfer: a path checked before it is read or written, and a
// file written in pieces that replaces the old one only once it is whole.
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/error.hpp"

namespace tessaline::utils {

//! Writes a file that arrives in pieces (a download, a streamed body) into `path` through a
//! temporary file in the same folder, flushed and renamed over the old file only when the whole
//! file has arrived; a failure leaves the old file as it was.
class AtomicFileSink {
 public:
  explicit AtomicFileSink(std::filesystem::path path);
  ~AtomicFileSink();
  AtomicFileSink(const AtomicFileSink&) = delete;
  AtomicFileSink& operator=(const AtomicFileSink&) = delete;

  //! Takes the next piece (creating the temporary file with the first).
  utils::Status write(std::string_view piece);
  //! Flushes, renames into place and flushes the folder.
  utils::Status commit();
  //! A failure of the file itself, as opposed to the transfer.
  bool failed() const { return failed_; }

 private:
  utils::Status open();
  utils::Status flush();
  std::filesystem::path path_ = {};
  //! Pieces arrive a few KiB at a time; they are written in larger blocks.
  std::string pending_ = {};
  std::filesystem::path temporary_ = {};
  int fd_ = -1;
  bool failed_ = false;
};

//! Refuses a local path that is a folder, a device or a symbolic link (`for_writing`: an absent
//! file is fine, its folder must exist); answers the canonical path, or the reason as an I/O error.
utils::Result<std::filesystem::path> checked_local_path(std::string_view path, bool for_writing);

}  // namespace tessaline::utils
