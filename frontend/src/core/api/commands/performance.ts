// Performance figures, monitoring and health checks.
import type { Json } from '../types';

/** One data source ("connectionId/database") as the performance panel shows it. */
export interface DatasourcePerformance {
  dbVersion?: string | null;
  status?: string;
  timestamp?: string;
  activeQueries?: number;
  connectionId: string;
  connectionName: string;
  databaseName: string;
  dbType: string;
  isConnected: boolean;
  // A figure the back end could not measure is null (or, for the latency, negative).
  /** Milliseconds; negative when not known. */
  connectionLatency: number | null;
  totalQueriesToday: number | null;
  averageQueryTime: number | null;
  slowQueriesCount: number | null;
  failedQueriesCount: number | null;
  databaseSize: number | null;
  tableCount: number | null;
  recordCount: number | null;
  healthScore: string;
  issues?: string[];
  recommendations?: string[];
  /** Why a figure that is null could not be had, by field name. */
  reasons?: Record<string, string>;
}

export interface HistoryPoint {
  timestamp: string;
  latency: number | null;
  queries: number | null;
  errors: number | null;
  /** This computer's processor and memory in percent, sampled with the point. */
  cpu: number | null;
  memory: number | null;
  /** Why the rates are null (a source's first point has no interval yet). */
  reason?: string;
}

/** A time window, RFC 3339 at both ends. */
export interface PerformanceTimeRange {
  start: string;
  end: string;
}

/** A report the back end builds per kind of server: a JSON object with the figures it could read. */
type Report = Record<string, Json>;

export interface PerformanceCommands {
  /** The new entry's id. */
  add_optimization_history: {
    args: {
      connectionId: string;
      database: string;
      originalQuery: string;
      optimizedQuery: string;
      optimizationResult: Json;
      context: Json;
      performance?: Json;
      tags: string[];
      metadata: Json;
    };
    result: string;
  };
  analyze_lock_waits: { args: { connectionId: string; timeRange: PerformanceTimeRange }; result: Report };
  check_performance_monitoring_health: { args: undefined; result: Report };
  clear_optimization_history: { args: undefined; result: null };
  delete_optimization_history: { args: { entryId: string }; result: null };
  detect_performance_bottlenecks: {
    args: { connectionId: string; timeRange: PerformanceTimeRange };
    result: Report[];
  };
  detect_performance_bottlenecks_with_mode: {
    args: { connectionId: string; monitoringMode?: string; timeRange: PerformanceTimeRange };
    result: Report[];
  };
  generate_local_performance_report: {
    args: { connectionId: string; timeRange: PerformanceTimeRange; monitoringMode?: string };
    result: Report;
  };
  generate_performance_report: { args: { connectionId: string; timeRange: PerformanceTimeRange }; result: Report };
  get_app_statistics: {
    args: undefined;
    result: { usage: Report; performance: Report; features: { mostUsedFeatures: { name: string; usage: number }[] } };
  };
  get_connection_pool_stats_perf: {
    args: { connectionId: string; timeRange: PerformanceTimeRange };
    result: { reasons: Json; stats: Report[]; summary: Report };
  };
  get_datasource_performance_details: { args: { datasourceKey: string }; result: DatasourcePerformance };
  get_datasource_performance_history: {
    args: { datasourceKey: string; timeRange?: string };
    result: { connectionId: string; databaseName: string; history: HistoryPoint[] };
  };
  get_monitoring_settings: { args: undefined; result: Report };
  get_opened_datasources_performance: {
    args: { openedDatasources: string[] };
    result: DatasourcePerformance[];
  };
  get_optimization_history: {
    args: { connectionId?: string; limit?: number; offset?: number } | undefined;
    result: Report[];
  };
  get_performance_metrics: { args: { connectionId?: string; timeRange?: string } | undefined; result: Report };
  get_performance_metrics_result: {
    args: { connectionId?: string; monitoringMode?: string; timeRange?: string } | undefined;
    result: Report;
  };
  get_performance_monitoring_config: { args: undefined; result: Report };
  get_query_optimization_suggestions: { args: { query: string }; result: Report[] };
  get_slow_query_analysis: { args: { limit?: number } | undefined; result: Report[] };
  get_slow_query_log: {
    args: { connectionId: string; options?: Json };
    result: { queries: Report[]; total: number };
  };
  get_storage_analysis_report: { args: { connectionId: string }; result: Report };
  get_system_info: { args: undefined; result: Report };
  /** Whether the machine sampler runs. */
  get_system_monitoring_status: { args: undefined; result: boolean };
  get_system_performance_metrics: {
    args: { connectionId: string; timeRange?: PerformanceTimeRange; monitoringMode?: string };
    result: Report;
  };
  health_check: {
    args: { connectionId: string };
    result: {
      status: 'healthy' | 'unhealthy';
      latency: number | null;
      error: string | null;
      server_version: string | null;
      timestamp: string;
    };
  };
  /** The stored history file's text. */
  load_optimization_history: { args: undefined; result: string };
  perform_health_check: { args: { connectionId: string }; result: Report };
  record_query_performance: {
    args: {
      query: string;
      database: string;
      connectionId: string;
      executionTime: number;
      rowsReturned: number;
      success: boolean;
    };
    result: null;
  };
  save_optimization_history: { args: { data: string }; result: null };
  start_health_check_loop: { args: { serviceName: string }; result: null };
  start_system_monitoring: { args: undefined; result: null };
  stop_system_monitoring: { args: undefined; result: null };
  update_monitoring_settings: { args: { monitoringSettings: Report }; result: null };
  update_optimization_feedback: { args: { entryId: string; feedback: Json }; result: null };
  update_performance_monitoring_config: { args: { config: Report }; result: null };
}
