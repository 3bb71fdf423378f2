/*
 * Builds tree nodes and the identifier strings that tie them to their parents, and reads a
 * database name back out of one such identifier. Names pass through one shared encoder before they
 * are joined with "_" and "/", so the separators in a finished identifier stay distinguishable
 * from characters of the names. Display names, parent texts and metadata keep the raw form; only
 * identifiers are encoded.
 */
#include "database/influxdb/tree_builders.hpp"

#include <fmt/format.h>

namespace tessaline::database::influxdb {

namespace {

// "%" has to be escaped along with the separators, or a name that already holds "%2F" would decode
// to "/". With it, "a%2Fb" becomes "a%252Fb" and decodes back to "a%2Fb".
std::string encode(std::string_view name, bool underscore) {
  std::string encoded;
  encoded.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '%':
        encoded += "%25";
        break;
      case '_':
        encoded += underscore ? "%5F" : "_";
        break;
      case '/':
        encoded += "%2F";
        break;
      default:
        encoded += c;
    }
  }
  return encoded;
}

}  // namespace

std::string encode_node_id_part(std::string_view name) { return encode(name, false); }
std::string encode_node_id_leading_part(std::string_view name) { return encode(name, true); }

std::string decode_node_id_part(std::string_view part) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string decoded;
  decoded.reserve(part.size());
  for (std::size_t at = 0; at < part.size(); ++at) {
    // An escape needs two characters after the "%", so "%2" at the end of the text is copied
    // literally.
    if (part[at] == '%' && at + 2 < part.size()) {
      int high = hex(part[at + 1]);
      int low = hex(part[at + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        // Skips the two hex digits; the loop's own increment then steps past the "%".
        at += 2;
        continue;
      }
    }
    decoded += part[at];
  }
  return decoded;
}

TreeNode make_field_node(FieldNodeMetadata field, std::string parent_id) {
  // The identifier is formatted from parent_id here, before the next statement moves that string
  // away.
  TreeNode node(fmt::format("{}/field_{}", parent_id, encode_node_id_part(field.field)), field.field,
                TreeNodeType::Field);
  node.with_parent(std::move(parent_id)).as_leaf().with_metadata(field);
  return node;
}

TreeNode make_bucket_node(std::string_view organization, std::string bucket, bool is_system) {
  // Escaping "_" in the organization keeps pairs apart: "a_b" with "c" gives "bucket_a%5Fb_c",
  // while "a" with "b_c" gives "bucket_a_b_c".
  TreeNode node(fmt::format("bucket_{}_{}", encode_node_id_leading_part(organization), encode_node_id_part(bucket)),
                bucket, is_system ? TreeNodeType::SystemBucket : TreeNodeType::Bucket);
  node.with_parent(organization_node_id(organization))
      .with_metadata(BucketNodeMetadata{.bucket = bucket, .organization = std::string(organization)});
  node.is_system = is_system;
  return node;
}

TreeNode make_measurement_node(std::string owner, std::string measurement) {
  TreeNode node(fmt::format("measurement_{}_{}", encode_node_id_leading_part(owner), encode_node_id_part(measurement)),
                measurement, TreeNodeType::Measurement);
  // The parent is the owner text exactly as passed in, unlike the encoded copy inside the node's
  // own identifier.
  node.with_parent(owner).with_metadata(MeasurementNodeMetadata{.database = owner, .measurement = measurement});
  return node;
}

TreeNode make_database3_node(std::string database, bool is_system) {
  TreeNode node(fmt::format("db3x_{}", encode_node_id_part(database)), database,
                is_system ? TreeNodeType::SystemDatabase : TreeNodeType::Database3x);
  node.is_system = is_system;
  node.with_metadata(Database3NodeMetadata{.version = "3.x"});
  return node;
}

std::string organization_node_id(std::string_view organization) {
  return fmt::format("org_{}", encode_node_id_part(organization));
}

std::string connection_database_node_id(std::string_view connection_id, std::string_view database) {
  return fmt::format("{}/db_{}", connection_id, encode_node_id_part(database));
}

std::string connection_measurement_node_id(std::string_view connection_id, std::string_view database,
                                           std::string_view measurement) {
  return fmt::format("{}/measurement_{}_{}", connection_id, encode_node_id_leading_part(database),
                     encode_node_id_part(measurement));
}

std::string tag_node_id(std::string_view parent_id, std::string_view tag) {
  return fmt::format("{}/tag_{}", parent_id, encode_node_id_part(tag));
}

std::optional<std::string> database_of_connection_node_id(std::string_view node_id) {
  // Encoded names hold no "/", so the last slash is the one before "db_" even when the connection
  // id has slashes itself. "c/1/db_a%2Fb" yields "a/b"; "c/1/measurement_a_b" yields nothing.
  auto slash = node_id.rfind('/');
  auto last = slash == std::string_view::npos ? node_id : node_id.substr(slash + 1);
  if (!last.starts_with("db_")) return std::nullopt;
  return decode_node_id_part(last.substr(3));
}

}  // namespace tessaline::database::influxdb
