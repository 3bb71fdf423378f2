#pragma once
// The statements of a kind that keeps its data as series under paths (storage groups, devices,
// timeseries, schema templates): each is built from the page's own texts, which the kind checks
// and quotes, so a name can never add a wildcard, a second path or a second statement. A refusal
// is the command's whole answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/error.hpp"

namespace tessaline::database {

//! One schema template as the page sends it: four parallel lists, the last three optional per item.
struct SeriesTemplate {
  std::string name;
  std::vector<std::string> measurements;
  std::vector<std::string> data_types;
  std::vector<std::string> encodings;
  std::vector<std::string> compressions;
};

class SeriesStatements {
 public:
  virtual ~SeriesStatements() = default;

  //! A path from outside, checked and written back as statement text.
  virtual utils::Result<std::string> path(std::string_view text) const = 0;
  //! The nodes of a path, unquoted ("root.sg.`a.b`" gives root, sg, a.b).
  virtual utils::Result<std::vector<std::string>> path_nodes(std::string_view text) const = 0;

  //! The server's version, which tells the generation of the statements below.
  virtual std::string version() const = 0;
  //! The counts of databases (storage groups before generation 1) and of timeseries.
  virtual std::string count_databases(std::uint32_t generation) const = 0;
  virtual std::string count_timeseries() const = 0;
  virtual std::string cluster() const = 0;
  virtual std::string users() const = 0;
  virtual std::string functions() const = 0;
  virtual std::string triggers() const = 0;

  //! Creating and dropping one database; `ttl` in milliseconds.
  virtual utils::Result<std::string> create_database(std::string_view name, std::optional<std::int64_t> ttl,
                                                     std::uint32_t generation) const = 0;
  virtual utils::Result<std::string> drop_database(std::string_view name, std::uint32_t generation) const = 0;

  //! The timeseries at `path`, or those one level below it (`children`), or all below it (`all_below`).
  enum class Below : std::uint8_t { Itself, Children, All };
  virtual utils::Result<std::string> list_timeseries(std::string_view path, Below below) const = 0;
  //! The timeseries of a database (a bare name is one below root), every level below it.
  virtual utils::Result<std::string> list_database_timeseries(std::string_view database) const = 0;
  virtual utils::Result<std::string> create_timeseries(std::string_view path, std::string_view data_type,
                                                       const std::optional<std::string>& encoding,
                                                       const std::optional<std::string>& compression) const = 0;
  virtual utils::Result<std::string> delete_timeseries(std::string_view path) const = 0;
  //! A series of `data_type` one node below `device`.
  virtual utils::Result<std::string> create_series_below(std::string_view device, std::string_view measurement,
                                                         std::string_view data_type) const = 0;
  //! Count, maximum, minimum and average of one series; `count_only` for series without an order.
  virtual utils::Result<std::string> series_statistics(std::string_view path, bool count_only) const = 0;

  //! One value as a literal for a series of `data_type` (none: the series does not exist yet).
  //! A value that does not convert fails with a text naming `measurement`.
  virtual utils::Result<std::string> value_literal(const nlohmann::json& value,
                                                   const std::optional<std::string>& data_type,
                                                   std::string_view measurement) const = 0;
  //! A name that stands for one node (a measurement, a template), as statement text.
  virtual utils::Result<std::string> single_node(std::string_view name) const = 0;
  //! One INSERT into `device`: each row is its time, then one literal per measurement.
  virtual utils::Result<std::string> insert_rows(std::string_view device, const std::vector<std::string>& measurements,
                                                 const std::vector<std::vector<std::string>>& rows) const = 0;

  //! The names the data types, encodings and compressions of a new series may take.
  virtual utils::Status check_data_type(std::string_view name) const = 0;
  virtual utils::Status check_encoding(std::string_view name) const = 0;
  virtual utils::Status check_compression(std::string_view name) const = 0;

  virtual std::string list_templates() const = 0;
  virtual utils::Result<std::string> template_nodes(std::string_view name) const = 0;
  virtual utils::Result<std::string> create_template(const SeriesTemplate& definition) const = 0;
  virtual utils::Result<std::string> mount_template(std::string_view name, std::string_view path) const = 0;
  virtual utils::Result<std::string> unmount_template(std::string_view name, std::string_view path) const = 0;
  virtual utils::Result<std::string> drop_template(std::string_view name) const = 0;
};

}  // namespace tessaline::database
