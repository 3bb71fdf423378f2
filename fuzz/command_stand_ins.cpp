// What the command files call beyond their arguments, for the argument reader's harness: the
// handlers stop after reading their parameters, so none of these runs there. Each one ends the
// run if it is ever reached. A command file that calls something new fails to link the harness
// with that name; add it here.
#include <cstdio>
#include <cstdlib>

#include "database/client.hpp"
#include "database/client_admin.hpp"
#include "database/connections/connection.hpp"
#include "database/bucket_admin.hpp"
#include "database/model/tree_node.hpp"
#include "database/table_schema.hpp"
#include "services/connections/connection_service.hpp"
#include "services/file_grants.hpp"
#include "services/performance/performance_collector.hpp"
#include "services/performance/performance_machine.hpp"
#include "services/performance/performance_stats.hpp"
#include "services/port_manager.hpp"
#include "services/server_metrics.hpp"
#include "services/system_info.hpp"

namespace {

// Being noreturn, it lets the functions below that owe a value end without a return statement.
// Lookup from the nested namespaces finds it here at global scope, so a function of the same name
// inside tessaline would hide it. Reaching drop_database, for example, prints the text ending in
// "drop_database" and then aborts, which libFuzzer reports as a crash.
[[noreturn]] void reached(const char* name) {
  std::fprintf(stderr, "a command body ran while only its arguments were read: %s\n", name);
  std::abort();
}

}  // namespace

namespace tessaline::database {

// Parameters stay unnamed because nothing reads them, which also avoids unused-parameter warnings.
// A member's parameter types and const must match its declaration in the class, or this file stops
// compiling.
utils::Result<DatabaseClient> ConnectionManager::get_connection(std::string_view) const {
  reached("ConnectionManager::get_connection");
}
// A free function is checked less strictly than a member: with other parameter types this would
// compile as a new overload, and the mismatch would show only when linking.
std::string error_display_text(const utils::Error&) { reached("error_display_text"); }

// Default arguments belong to the declaration in the header; repeating one here would be an error.
utils::Result<QueryResult> DatabaseClient::execute_query(std::string_view, std::optional<std::string_view>,
                                                         std::optional<StatementLanguage>) const {
  reached("DatabaseClient::execute_query");
}
// The class name in the label tells members apart from free functions and from members of the same
// name in other classes.
StatementLanguage DatabaseClient::language_for(std::optional<StatementLanguage>) const {
  reached("DatabaseClient::language_for");
}
utils::Result<std::vector<std::string>> DatabaseClient::get_databases() const {
  reached("DatabaseClient::get_databases");
}
utils::Result<std::vector<std::string>> DatabaseClient::get_measurements(std::string_view) const {
  reached("DatabaseClient::get_measurements");
}
utils::Result<std::vector<RetentionPolicy>> DatabaseClient::get_retention_policies(std::string_view) const {
  reached("DatabaseClient::get_retention_policies");
}
utils::Result<std::vector<TreeNode>> DatabaseClient::get_tree_nodes() const {
  reached("DatabaseClient::get_tree_nodes");
}
// The JSON argument is taken by reference to an optional, and that exact form is part of the
// signature the linker looks for.
utils::Result<std::vector<TreeNode>> DatabaseClient::get_tree_children(std::string_view, std::string_view,
                                                                       const std::optional<nlohmann::json>&) const {
  reached("DatabaseClient::get_tree_children");
}

// All five parameter types take part in the linked name, the timeout's unit included: seconds in
// place of milliseconds would be another function.
utils::Result<std::string> find_iotdb_server_version(std::string_view, std::uint16_t, std::optional<bool>,
                                                     const std::optional<std::string>&, std::chrono::milliseconds) {
  reached("find_iotdb_server_version");
}
// Returns a view, yet no string has to outlive the call, since control never comes back to the
// caller.
std::string_view kind_display_name(utils::DbType) { reached("kind_display_name"); }
bool is_management_node_name(std::string_view) { reached("is_management_node_name"); }
bool db_type_has_versions(utils::DbType) { reached("db_type_has_versions"); }

// Unlike the members above, this takes the client as an argument, so it must be defined in this
// namespace for callers to link to it.
utils::Status create_database(const DatabaseClient&, std::string_view) { reached("create_database"); }
utils::Status drop_database(const DatabaseClient&, std::string_view) { reached("drop_database"); }
utils::Result<TableSchema> get_table_schema(const DatabaseClient&, std::string_view, std::string_view) {
  reached("get_table_schema");
}
// No default name is given for a type: a made-up answer would let a handler run on unnoticed,
// while ending the run shows where it went.
std::string tree_node_type_variant_name(TreeNodeType) { reached("tree_node_type_variant_name"); }
std::string tree_nodes_to_json(const std::vector<TreeNode>&) { reached("tree_nodes_to_json"); }

utils::Result<std::vector<std::string>> get_organizations(const DatabaseClient&) { reached("get_organizations"); }
// Several of these functions share the AdminTarget parameter, so a change to how targets are
// passed has to be followed in each of them.
utils::Result<OrganizationInfo> get_organization_info(const DatabaseClient&, const AdminTarget&) {
  reached("get_organization_info");
}
utils::Result<std::vector<std::string>> get_buckets(const DatabaseClient&, const std::optional<std::string>&) {
  reached("get_buckets");
}
utils::Result<BucketInfo> get_bucket_info(const DatabaseClient&, const AdminTarget&) { reached("get_bucket_info"); }
utils::Status create_bucket(const DatabaseClient&, const CreateBucketRequest&) { reached("create_bucket"); }
utils::Status delete_bucket(const DatabaseClient&, const AdminTarget&) { reached("delete_bucket"); }
// The retention is an optional passed by value; changing it to a reference would give a different
// overload and leave this one unused by callers.
utils::Status update_bucket_retention(const DatabaseClient&, const AdminTarget&, std::optional<std::int64_t>) {
  reached("update_bucket_retention");
}

// Members of one class may be defined in any order and in separate groups, as long as they stay
// inside their class's namespace.
std::unordered_map<std::string, utils::ConnectionStatus> ConnectionManager::get_all_statuses() const {
  reached("ConnectionManager::get_all_statuses");
}
bool db_type_is_object_store(utils::DbType) { reached("db_type_is_object_store"); }
// The list of names is an initializer_list, so callers can write the names in braces at the call.
DatabaseClientKind kind_of_names(const std::optional<std::string>&, std::initializer_list<std::string_view>) {
  reached("kind_of_names");
}
// The outer optional and the inner Result are two separate layers: no statement at all is distinct
// from a failure to make one. Neither is built here.
std::optional<utils::Result<std::string>> generated_statement(const std::optional<std::string>&,
                                                              std::initializer_list<std::string_view>,
                                                              const GeneratorRequest&) {
  reached("generated_statement");
}

}  // namespace tessaline::database

namespace tessaline::services {

// Shares its name with ConnectionManager::get_connection, but returns an optional configuration
// instead of a Result with a client. The class in the label shows which of the two was reached.
std::optional<utils::ConnectionConfig> ConnectionService::get_connection(std::string_view) const {
  reached("ConnectionService::get_connection");
}
utils::Status ConnectionService::connect_to_database(std::string_view) {
  reached("ConnectionService::connect_to_database");
}

double CpuSampler::usage() { reached("CpuSampler::usage"); }
// The return type is read before the compiler is in the class's scope, so Times needs its class
// name in front.
std::vector<CpuSampler::Times> CpuSampler::read_times() { reached("CpuSampler::read_times"); }
// A number such as 0 would pass for a real reading; aborting keeps a handler from going on with
// it.
double DiskSpace::usage_percent() const { reached("DiskSpace::usage_percent"); }
std::vector<DiskSpace> list_disks() { reached("list_disks"); }

utils::Result<std::filesystem::path> FileGrants::check(std::string_view, FileAccess) const {
  reached("FileGrants::check");
}
void FileGrants::done_with(const std::filesystem::path&) const { reached("FileGrants::done_with"); }

// Not const, unlike record_statement() below. The qualifier is part of a member's signature, so
// adding or dropping it here alone breaks the build.
void PerformanceStats::record_query_start(const std::string&, std::string_view, std::string_view) {
  reached("PerformanceStats::record_query_start");
}
void PerformanceStats::record_query_end(const std::string&, double, bool) {
  reached("PerformanceStats::record_query_end");
}
void PerformanceStats::record_statement(const FinishedStatement&) const {
  reached("PerformanceStats::record_statement");
}
std::optional<DatasourceStats> PerformanceStats::get_datasource_stats(const std::string&) {
  reached("PerformanceStats::get_datasource_stats");
}
// Both string arguments have the same type, so swapping them would not be caught by the compiler;
// only the order in the header tells them apart.
std::vector<PerformanceHistoryPoint> PerformanceStats::history_of(std::string_view, std::string_view,
                                                                  utils::UtcTime) const {
  reached("PerformanceStats::history_of");
}

void PortManager::release_port(std::string_view) { reached("PortManager::release_port"); }
// Gives a Result, while get_service_port() below gives an optional, so a caller tests the two
// differently: one can carry an error text, the other only an absence.
utils::Result<std::uint16_t> PortManager::reserve_port(std::string_view, std::uint16_t) {
  reached("PortManager::reserve_port");
}
std::optional<std::uint16_t> PortManager::get_service_port(std::string_view) const {
  reached("PortManager::get_service_port");
}

// Takes the service by non-const reference, as do the other functions here with that parameter.
// Adding const would define another overload and leave the callers' name unresolved at link time.
DiskSize database_disk_size(ConnectionService&, std::string_view, const std::string&) { reached("database_disk_size"); }
DatabaseFigures database_figures(ConnectionService&, const utils::ConnectionConfig&, std::string_view,
                                 const std::string&) {
  reached("database_figures");
}
utils::Status check_server_health(ConnectionService&, const utils::ConnectionConfig&, std::string_view) {
  reached("check_server_health");
}

MemoryFigures read_memory() { reached("read_memory"); }
// The array's length is part of its type, so a caller can take the three values apart without
// checking a size.
std::array<double, 3> load_average() { reached("load_average"); }
std::vector<InterfaceTotals> list_interfaces() { reached("list_interfaces"); }
// The list is passed by non-const reference, so the signature allows it to be changed in place; a
// const reference here would not link with the callers.
InterfaceTotals traffic_totals(std::vector<InterfaceTotals>&) { reached("traffic_totals"); }
double rate_per_second(std::uint64_t, std::uint64_t, double) { reached("rate_per_second"); }
double memory_percent(const MemoryFigures&) { reached("memory_percent"); }

std::vector<utils::ConnectionConfig> ConnectionService::get_connections() const {
  reached("ConnectionService::get_connections");
}
// Kept in the services namespace with the rest of its class; outside it the qualified name would
// not be found.
std::vector<DatasourceStats> PerformanceStats::snapshot_datasource_stats() {
  reached("PerformanceStats::snapshot_datasource_stats");
}
std::uint64_t process_uptime_seconds() { reached("process_uptime_seconds"); }
std::optional<ProcessFigures> own_process_figures() { reached("own_process_figures"); }
// The last parameter is a view and the service comes first, as in connect_to_database() seen from
// a free function. A new name the linker asks for goes into the namespace its header declares it
// in, with reached() as its only statement.
utils::Result<std::string> reported_server_version(ConnectionService&, std::string_view) {
  reached("reported_server_version");
}

}  // namespace tessaline::services
