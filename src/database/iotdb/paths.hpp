#pragma once
// IoTDB paths from outside (the page, tree metadata) as statement text: checked node by node and
// backquoted where a node is not a plain identifier, so that a name can never add a wildcard, a
// second path or a second statement.
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"

namespace tessaline::database::iotdb {

//! The nodes of a path ("root.sg.`a.b`" gives root, sg, a.b). Refused: an empty node, a wildcard
//! ("*" anywhere in a node), a "," outside backquotes, an unclosed backquote.
utils::Result<std::vector<std::string>> parse_iotdb_path(std::string_view text);

//! The nodes of a path the server sent (its nodes back-quoted where needed), else its dotted
//! pieces as they are.
std::vector<std::string> path_nodes(std::string_view path);

//! A node between backquotes, inner backquotes doubled.
std::string backquoted_node(std::string_view node);

//! One node as statement text: as it is when plain (letters, digits, "_", non-ASCII; not digits
//! only), else between backquotes with inner backquotes doubled.
std::string iotdb_node_text(std::string_view node);

//! The nodes joined by ".", each as `iotdb_node_text` writes it.
std::string iotdb_path_text(const std::vector<std::string>& nodes);

//! A path from outside, checked and written back as statement text.
utils::Result<std::string> checked_iotdb_path(std::string_view text);

//! A database (storage group) as statement text: "root." is put in front only when the name does
//! not already start with that node, so a name taken from the server's own listing names that
//! database and a bare name ("sg1") names root.sg1.
utils::Result<std::string> iotdb_database_path(std::string_view name);

//! The nodes of `child` below `base`: a child whose nodes already begin with all of the base's is
//! taken as the full path; any other is appended node by node, so it stays below the base.
utils::Result<std::vector<std::string>> iotdb_child_nodes(std::string_view base, std::string_view child);
//! The same as statement text.
utils::Result<std::string> iotdb_child_path(std::string_view base, std::string_view child);

}  // namespace tessaline::database::iotdb
