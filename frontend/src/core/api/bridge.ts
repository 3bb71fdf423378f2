// Every back-end call and event subscription of the page goes through these wrappers, which fix
// how failures and empty answers are treated.
import { t } from '@i18n';
import { logger } from '../utils/logger';
import { invoke, listen, type AnswerReader, type EventHandler, type InvokeArgs, type UnlistenFn } from './shell';

// The shell's public page-side object; this program never creates it, but a page that finds it
// is inside the shell all the same.
const PUBLIC_API_GLOBAL = '__TESSALINE__';
const SHELL_NAME = 'Tessaline';
const SHELL_PROTOCOL = 'tessaline:';

// Commands whose successful answer may be empty (JSON null). The typed command map's entries
// whose result admits null are exactly these (a unit test ties the two).
export const MAY_RETURN_NOTHING_COMMANDS = [
  'initialize_connections',
  'update_connection',
  'delete_connection',
  'connect_to_database',
  'disconnect_from_database',
  'start_connection_monitoring',
  'stop_connection_monitoring',
  'toggle_devtools',
  'write_file',
  'write_binary_file',
  'create_dir',
  'delete_file',
  'close_app',
  'rebuild_native_menu',
  'update_app_settings',
  'update_general_settings',
  'update_editor_settings',
  'update_query_settings',
  'update_visualization_settings',
  'update_security_settings',
  'update_controller_settings',
  'update_monitoring_settings',
  'export_settings',
  'update_menu_language',
  'delete_query_history',
  'update_saved_query',
  'delete_saved_query',
  'update_user_preferences',
  'create_database',
  'create_influxdb2_bucket',
  'delete_influxdb2_bucket',
  'update_bucket_retention',
  'start_system_monitoring',
  'stop_system_monitoring',
  'record_query_performance',
  'init_embedded_server_cmd',
  'stop_embedded_server_cmd',
  'get_current_port',
  'get_service_port',
  'get_frontend_port',
  'get_embedded_server_status',
  'get_video_server_port',
  'init_port_manager',
  'release_port',
  'clear_optimization_history',
  'save_optimization_history',
  'delete_optimization_history',
  'update_optimization_feedback',
  'update_performance_monitoring_config',
  'start_health_check_loop',
  'set_active_workspace_tab',
  'remove_tab_from_workspace',
  'clear_workspace',
  'delete_dashboard',
  'remove_widget_from_dashboard',
  'update_dashboard',
  'update_dashboard_widget',
  'save_workspace_layout',
  'save_tabs_to_workspace',
  'drop_database',
  'create_retention_policy',
  'drop_retention_policy',
  'alter_retention_policy',
  'drop_measurement',
  'refresh_database_structure',
  'create_iotdb_storage_group',
  'delete_iotdb_storage_group',
  'create_iotdb_timeseries',
  'delete_iotdb_timeseries',
  'insert_iotdb_data',
  'create_iotdb_template',
  'mount_iotdb_template',
  'unmount_iotdb_template',
  'drop_iotdb_template',
  's3_disconnect',
  's3_create_bucket',
  's3_delete_bucket',
  's3_upload_object',
  's3_complete_multipart_upload',
  's3_abort_multipart_upload',
  's3_delete_object',
  's3_copy_object',
  's3_move_object',
  's3_create_folder',
  's3_put_bucket_acl',
  's3_put_bucket_policy',
  's3_put_object_acl',
  's3_put_object_tagging',
  's3_upload_file',
  's3_download_file',
  'reattach_tab',
  'add_recent_file',
  'clear_backend_logs',
  'clear_missing_i18n_keys',
  'close_detached_window',
  'delete_log_file',
  'open_log_folder',
  'open_logs_dir',
  'read_missing_i18n_keys',
  'record_user_action',
  'save_missing_i18n_keys',
  'send_notification',
  'save_language_preference',
  'skip_version',
  'install_update',
  'install_update_and_exit',
  // Answer null when nothing is held, or on success.
  'get_connection',
  'get_connection_safe',
  'get_connection_status',
  'get_active_workspace_tab',
  'toggle_plugin',
  'toggle_api_integration',
  'uninstall_plugin',
  'install_plugin',
  'delete_api_integration',
  'delete_webhook',
  'delete_automation_rule',
  'toggle_webhook',
  'toggle_automation_rule',
  // Null when delivered, false when nothing was sent.
  'trigger_webhook',
  'set_window_background',
  'delete_file_env',
  // Answer null when the user cancels the dialog.
  'save_file_dialog',
  'open_file_dialog',
] as const;

const MAY_RETURN_NOTHING: ReadonlySet<string> = new Set(MAY_RETURN_NOTHING_COMMANDS);

function hasGlobal(name: string): boolean {
  return typeof window !== 'undefined' && Reflect.get(window, name) !== undefined;
}

export function isShellEnvironment(): boolean {
  if (typeof window === 'undefined') return false;
  if (hasGlobal(PUBLIC_API_GLOBAL) || hasGlobal('__TESSALINE_IPC__')) return true;
  if (typeof navigator !== 'undefined' && (navigator.userAgent ?? '').includes(SHELL_NAME)) return true;
  return window.location?.protocol === SHELL_PROTOCOL;
}

export function isBrowserEnvironment(): boolean {
  return !isShellEnvironment();
}

export interface EnvironmentInfo {
  isShell: boolean;
  isBrowser: boolean;
  userAgent: string;
  platform: string;
}

export function getEnvironmentInfo(): EnvironmentInfo {
  const isShell = isShellEnvironment();
  const hasWindow = typeof window !== 'undefined';
  return {
    isShell,
    isBrowser: !isShell,
    userAgent: hasWindow ? window.navigator.userAgent : 'Unknown',
    platform: hasWindow ? window.navigator.platform : 'Unknown',
  };
}

export function initializeEnvironment(): EnvironmentInfo {
  logger.info(t('logs:system.initialized'));
  return getEnvironmentInfo();
}

//! Calls a command; rejects with exactly what the back end rejected with, and rejects an empty
//! answer unless the command may answer nothing.
export async function safeInvoke<T = unknown>(
  command: string,
  args?: InvokeArgs,
  parse?: ((text: string) => unknown) | AnswerReader<unknown>,
): Promise<T> {
  try {
    const result = await (parse
      ? invoke<T | null | undefined>(command, args, parse)
      : invoke<T | null | undefined>(command, args));
    if (MAY_RETURN_NOTHING.has(command)) return (result === null ? undefined : result) as T;
    if (result === null || result === undefined) {
      throw new Error(`Command "${command}" returned null or undefined`);
    }
    return result;
  } catch (error) {
    logger.error(t('logs:shell.invoke_error', { command }), error);
    throw error;
  }
}

async function nullOnFailure<T>(
  command: string,
  args: InvokeArgs | undefined,
  report: (error: unknown) => void,
): Promise<T | null> {
  try {
    return await invoke<T>(command, args);
  } catch (error) {
    report(error);
    return null;
  }
}

//! Like `safeInvoke`, but a failure is logged and gives null; the answer is not checked.
export function safeInvokeOptional<T = unknown>(command: string, args?: InvokeArgs): Promise<T | null> {
  return nullOnFailure<T>(command, args, (error) => logger.error(t('logs:shell.invoke_error', { command }), error));
}

//! For calls where a failure is normal: it gives null and only a debug line.
export function safeInvokeSilent<T = unknown>(command: string, args?: InvokeArgs): Promise<T | null> {
  return nullOnFailure<T>(command, args, (error) => logger.debug(`Command "${command}" failed (expected):`, error));
}

//! Subscribes to a back-end event. In a plain browser it gives a function that does nothing,
//! so the page keeps working without events.
export async function safeListen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  logger.info(t('logs:event.listener_setup', { event }));
  const hasWindow = typeof window !== 'undefined';
  logger.info(t('logs:shell.environment_check'), {
    isShellEnvironment: isShellEnvironment(),
    hasWindow,
    hasPublicApi: hasGlobal(PUBLIC_API_GLOBAL),
    hasIpcBridge: hasGlobal('__TESSALINE_IPC__'),
    userAgent: typeof navigator !== 'undefined' ? navigator.userAgent : 'N/A',
    protocol: hasWindow ? window.location.protocol : 'N/A',
  });
  try {
    logger.info(t('logs:shell.api_loaded'));
    return await listen(event, handler);
  } catch (error) {
    logger.error(t('logs:shell.invoke_error', { command: event }), error);
    if (!isShellEnvironment()) return () => {};
    throw error;
  }
}
