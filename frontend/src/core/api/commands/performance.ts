// Performance figures, monitoring and health checks.
// "Untyped" and "Nothing" entries get their argument and answer types from the area that first calls them.
import type { Nothing, Untyped } from '../types';

export interface PerformanceCommands {
  add_optimization_history: Untyped;
  analyze_lock_waits: Untyped;
  check_performance_monitoring_health: Untyped;
  clear_optimization_history: Nothing;
  delete_optimization_history: Untyped;
  detect_performance_bottlenecks: Untyped;
  detect_performance_bottlenecks_with_mode: Untyped;
  generate_local_performance_report: Untyped;
  generate_performance_report: Untyped;
  get_app_statistics: Untyped;
  get_connection_pool_stats_perf: Untyped;
  get_datasource_performance_details: Untyped;
  get_datasource_performance_history: Untyped;
  get_monitoring_settings: Untyped;
  get_opened_datasources_performance: Untyped;
  get_optimization_history: Untyped;
  get_performance_metrics: Untyped;
  get_performance_metrics_result: Untyped;
  get_performance_monitoring_config: Untyped;
  get_query_optimization_suggestions: Untyped;
  get_slow_query_analysis: Untyped;
  get_slow_query_log: Untyped;
  get_storage_analysis_report: Untyped;
  get_system_info: Untyped;
  get_system_monitoring_status: Untyped;
  get_system_performance_metrics: Untyped;
  health_check: Untyped;
  load_optimization_history: Untyped;
  perform_health_check: Nothing;
  record_query_performance: Nothing;
  save_optimization_history: Nothing;
  start_health_check_loop: Untyped;
  start_system_monitoring: Nothing;
  stop_system_monitoring: Nothing;
  update_monitoring_settings: Nothing;
  update_optimization_feedback: Untyped;
  update_performance_monitoring_config: Untyped;
}
