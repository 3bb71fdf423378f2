#pragma once
// Every command family's registration; the command table calls each once.

namespace tessaline::ipc {
class CommandTable;
}

namespace tessaline::commands {

//! generate_smart_sql.
void register_context_menu_commands(ipc::CommandTable& table);
//! The connection commands: records, life cycle, tests and information, the health monitor.
void register_connection_commands(ipc::CommandTable& table);
//! The schema explorer: tree, templates, retention policies, databases, measurements, fields, tags.
void register_database_commands(ipc::CommandTable& table);
//! The dashboards, their widgets, and the chart-type and colour-scheme catalogues.
void register_dashboard_commands(ipc::CommandTable& table);
void register_database_detection_commands(ipc::CommandTable& table);
//! Organisations and buckets of an InfluxDB 2.x/3.x server (their source lives beside the database family's).
void register_influxdb2_commands(ipc::CommandTable& table);
//! IoTDB administration: storage groups, devices, timeseries, insertion, templates, server information.
void register_iotdb_commands(ipc::CommandTable& table);
void register_optimization_history_commands(ipc::CommandTable& table);
void register_port_manager_commands(ipc::CommandTable& table);
//! Statement validation, formatting, explanation, completion and execution.
void register_query_commands(ipc::CommandTable& table);
//! The query history and the saved queries.
void register_query_history_commands(ipc::CommandTable& table);
//! The menu-language switch.
void register_settings_commands(ipc::CommandTable& table);
//! The object-storage commands.
void register_s3_commands(ipc::CommandTable& table);
void register_system_commands(ipc::CommandTable& table);
//! The system family's file commands, the downloads folder and the logs folder.
void register_system_file_commands(ipc::CommandTable& table);
//! The system family's native dialogs.
void register_system_dialog_commands(ipc::CommandTable& table);
//! The log-file commands.
void register_logs_commands(ipc::CommandTable& table);
//! Importing, listing and deleting the user's own fonts.
void register_custom_fonts_commands(ipc::CommandTable& table);
void register_updater_commands(ipc::CommandTable& table);
//! The user-preference commands.
void register_user_experience_commands(ipc::CommandTable& table);
//! Detached tab windows.
void register_window_commands(ipc::CommandTable& table);
void register_window_theme_commands(ipc::CommandTable& table);
//! The workspace tabs the page saves and restores.
void register_workspace_commands(ipc::CommandTable& table);
//! The embedded server's switch and state.
void register_embedded_server_commands(ipc::CommandTable& table);
//! The system family's video server commands.
void register_system_video_commands(ipc::CommandTable& table);
//! Line protocol, CSV and JSON texts and data points written into a database.
void register_data_write_commands(ipc::CommandTable& table);
//! Plugins, integration templates, API integrations, webhooks and automation rules.
void register_extensions_commands(ipc::CommandTable& table);
//! Query results written to files, the export formats and the size estimate.
void register_data_export_commands(ipc::CommandTable& table);

//! Local monitoring: the machine sample, the monitoring switch, slow statements and their tips.
void register_performance_commands(ipc::CommandTable& table);
//! The data sources' history for the performance panel and the monitoring configuration.
void register_multi_source_performance_commands(ipc::CommandTable& table);

}  // namespace tessaline::commands
