#pragma once
// Starting the process-wide logger, and the few operations on its file.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/error.hpp"
#include "utils/logger.hpp"

namespace tessaline::utils {

//! Set-up's logging step: recreates "backend.log" in `logs_dir` with a session header and installs
//! the process-wide logger. Prints its progress on stdout and its failures on stderr; returns the
//! error text on failure (the program then runs without a file log).
Status init_logger(const Result<std::filesystem::path>& logs_dir);

//! Empties "backend.log" in `logs_dir`. While the logger writes to that file it keeps writing to it
//! afterwards (the open file is truncated, or reopened when it was removed meanwhile).
Status clear_backend_log(const std::filesystem::path& logs_dir);

//! The descriptor of the open "backend.log", or -1; for the crash hook's signal-time report.
int backend_log_descriptor() noexcept;

//! Whether a record of `target` at `level` would be written; safe in a signal handler.
bool log_filter_allows(std::string_view target, LogLevel level) noexcept;

//! Sets which records reach the file from the level the user chose: "ERROR", "WARN", "INFO" or
//! "DEBUG" (any case; another name counts as INFO). A filter given in TESSALINE_LOG stays in force.
//! Chosen before the logger starts, the level applies from its start, to the records held until
//! then too. Answers whether the level changed.
bool set_log_level(std::string_view name);

//! Tests only: removes the installed logger, so that the next init_logger starts afresh.
void reset_logger_for_tests();

}  // namespace tessaline::utils
