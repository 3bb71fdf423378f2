// Performance figures, monitoring and health checks.
import type { FailureRecord } from '../failure';

/** The key of a finding's or a reason's text, its values, and the failure it names, beside the text. */
export interface KeyedText {
  key: string;
  args: string[];
  failure?: FailureRecord;
}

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
  /** The keys of `issues` and `recommendations`, one for each, in their order. */
  issueKeys?: KeyedText[];
  recommendationKeys?: KeyedText[];
  /** Why a figure that is null could not be had, by field name. */
  reasons?: Record<string, string>;
  /** The keys of the reasons the back end words itself (a server's own reason has none). */
  reasonKeys?: Record<string, KeyedText>;
}

/** This program's and this computer's resources, measured when the history was read. */
export interface OwnResources {
  program: { memoryBytes: number | null; cpuPercent: number | null };
  computer: {
    memoryUsedBytes: number | null;
    memoryTotalBytes: number | null;
    cpuPercent: number | null;
    processors?: number;
  };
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
  reasonKey?: KeyedText;
}

/** A time window, RFC 3339 at both ends. */
export interface PerformanceTimeRange {
  start: string;
  end: string;
}

/** Why a figure is null, by the figure's name. */
export type FigureReasons = Record<string, string>;
/** The keys of a record's reasons, by the same names. */
export type FigureReasonKeys = Record<string, KeyedText>;

/** One point of a series: its time (RFC 3339) and value. */
export interface TimedValue {
  timestamp: string;
  value: number | null;
}

/** The tips the back end has for a statement. */
export interface OptimizationTipsRecord {
  suggestions: string[];
  estimated_improvement: number;
  optimized_query: null;
  index_recommendations: string[];
}

/** A statement that ran longer than the slow threshold (milliseconds). */
export interface SlowStatementRecord {
  id: string;
  query: string;
  database: string;
  execution_time: number;
  timestamp: string;
  rows_returned: number;
  connection_id: string;
  optimization: OptimizationTipsRecord | null;
}

/** One slow statement as the slow-statement log lists it (every duration in milliseconds). */
export interface SlowStatementLogEntry {
  avgDuration: number;
  database: string;
  duration: number;
  frequency: number;
  lastExecuted: string;
  maxDuration: number;
  minDuration: number;
  query: string;
  rowsReturned: number;
  user: string;
}

/** A finding about where a server or this machine is short of something. */
export interface BottleneckRecord {
  id: string;
  type: 'cpu' | 'memory' | 'disk' | 'query' | 'write' | 'storage' | 'connection';
  severity: 'critical' | 'high' | 'medium';
  title: string;
  description: string;
  impact: string;
  duration: number;
  frequency: number;
  status: 'active';
  detected_at: string;
  recommendations: string[];
}

/** What one connection's server holds; a figure not known is null with its reason. */
export interface DatabaseStorageRecord {
  name: string;
  connectionId: string;
  size: number | null;
  measurementCount: number | null;
  seriesCount: number | null;
  pointCount: number | null;
  oldestPoint: string | null;
  newestPoint: string | null;
  compressionRatio: null;
  reasons: FigureReasons;
  reasonKeys: FigureReasonKeys;
}

export interface StorageAnalysisRecord {
  databases: DatabaseStorageRecord[];
  /** Bytes, over the connections that report their size. */
  totalSize: number | null;
  compressionRatio: null;
  retentionPolicyEffectiveness: number | null;
  recommendations: {
    recommendationType: 'retention' | 'archival';
    description: string;
    estimatedSavings: number;
    priority: 'high' | 'medium';
    action: string;
  }[];
  reasons: FigureReasons;
  reasonKeys: FigureReasonKeys;
}

/** One connection's health; the servers report neither memory nor processor use to a client. */
export interface ConnectionHealthRecord {
  connection_id: string;
  status: 'healthy' | 'unhealthy' | 'critical' | 'disconnected';
  /** Milliseconds. */
  response_time: number;
  /** Seconds since the connection was last connected. */
  uptime: number | null;
  last_check: string;
  error_count: number;
  warning_count: number;
  memory_usage: null;
  cpu_usage: null;
  reasons: FigureReasons;
  reasonKeys: FigureReasonKeys;
}

/** A network device with its totals since boot; `counted` ones make up the sums. */
export interface InterfaceTotalsRecord {
  name: string;
  kind: 'device' | 'virtual' | 'loopback';
  up: boolean;
  counted: boolean;
  bytes_in: number;
  bytes_out: number;
  packets_in: number;
  packets_out: number;
}

/** The statements a server answered in the window, from its own counters. */
export interface ServerStatementFigures {
  total_queries: number | null;
  /** Milliseconds. */
  average_execution_time: number | null;
  slow_query_threshold: number;
  slow_query_count: number | null;
  /** A share from 0 to 1. */
  error_rate: number | null;
  queries_per_second: number | null;
  peak_qps: number | null;
  time_range: string;
  reasons: FigureReasons;
  reasonKeys: FigureReasonKeys;
}

export interface PerformanceMetricsRecord {
  query_performance: ServerStatementFigures;
  connection_health: ConnectionHealthRecord[];
  /** This machine now (bytes, percent; the network figures are totals since boot). */
  system_resources: {
    memory: { total: number; used: number; available: number; percentage: number };
    cpu: { cores: number; usage: number; load_average: [number, number, number] };
    disk: { total: number; used: number; available: number; percentage: number; mount_point: string };
    network: {
      bytes_in: number;
      bytes_out: number;
      packets_in: number;
      packets_out: number;
      interfaces: InterfaceTotalsRecord[];
    };
  };
  slow_queries: SlowStatementRecord[];
  storage_analysis: StorageAnalysisRecord;
}

/** A server's series of the last hour and its traffic now; what it does not report is null with its reason. */
export interface ServerMetricsResult {
  queryExecutionTime: TimedValue[];
  writeLatency: TimedValue[];
  memoryUsage: TimedValue[];
  cpuUsage: TimedValue[];
  diskIo: { readBytes: null; writeBytes: null; readOps: null; writeOps: null };
  networkIo: { bytesIn: number | null; bytesOut: number | null; packetsIn: null; packetsOut: null };
  storageAnalysis: StorageAnalysisRecord;
  units: {
    queryExecutionTime: 'ms';
    writeLatency: 'ms';
    memoryUsage: 'bytes';
    cpuUsage: 'percent';
    networkIo: 'bytes/s';
  };
  /** By figure name; "networkIo.bytesIn" and the like for the nested ones, "all" when nothing was read. */
  reasons: FigureReasons;
  reasonKeys: FigureReasonKeys;
}

/** The last hour of this machine, one point per five minutes at most; rates per second. */
export interface SystemSeriesRecord {
  connections: { active: number; idle: number; timestamp: string; total: number }[];
  cpu: { timestamp: string; usage: number | null }[];
  disk: {
    timestamp: string;
    readIops: number | null;
    writeIops: number | null;
    readThroughput: number | null;
    writeThroughput: number | null;
    /** Why the rates are null: the first sample has none before it. */
    reason?: string;
    reasonKey?: KeyedText;
  }[];
  memory: { available: number; timestamp: string; usage: number | null }[];
  network: {
    timestamp: string;
    bytesIn: number | null;
    bytesOut: number | null;
    packetsIn: number | null;
    packetsOut: number | null;
    reason?: string;
    reasonKey?: KeyedText;
  }[];
  queries: {
    executing: number;
    queued: number;
    timestamp: string;
    completed: number | null;
    failed: number | null;
    reason?: string;
    reasonKey?: KeyedText;
  }[];
}

export interface ReportRecommendation {
  category: 'system' | 'query' | 'storage' | 'network';
  description: string;
  impact: string;
  implementation: string;
  priority: 'high' | 'medium' | 'low';
  title: string;
}

/** The figures of a report in percent (0 to 100); what was not measured is null with its reason. */
export interface ReportMetrics {
  cpu: number | null;
  database: number | null;
  disk: number | null;
  memory: number | null;
  network: number | null;
}

/** What the server's and the local report share. */
interface PerformanceReportBase {
  metrics: ReportMetrics;
  reasons: FigureReasons;
  reasonKeys: FigureReasonKeys;
  recommendations: ReportRecommendation[];
}

interface ReportSummaryBase {
  avgQueryTime: number | null;
  errorRate: number | null;
  overallScore: number | null;
  period: PerformanceTimeRange;
  throughput: number | null;
}

export interface ServerPerformanceReport extends PerformanceReportBase {
  bottlenecks: BottleneckRecord[];
  summary: ReportSummaryBase & { slowQueriesCount: number; totalQueries: number };
  trends: { errorRate: TimedValue[]; queryPerformance: TimedValue[]; systemLoad: [] };
}

export interface LocalPerformanceReport extends PerformanceReportBase {
  summary: ReportSummaryBase & { systemLoad: number | null; totalQueries: number | null };
  trends: { performance: []; resourceUsage: []; systemLoad: [] };
}

/** One measurement of the connection now; the pool's figures are null when it has no pool. */
export interface ConnectionPoolPoint {
  activeConnections: number | null;
  avgConnectionTime: number | null;
  connectionErrors: number;
  idleConnections: number | null;
  maxConnectionTime: number | null;
  timestamp: string;
  totalConnections: number | null;
  waitingRequests: null;
}

export interface ConnectionPoolSummary {
  avgUtilization: number | null;
  avgWaitTime: number | null;
  errorRate: number;
  maxUtilization: number | null;
  maxWaitTime: number | null;
  recommendations: string[];
}

/** None of the servers reports lock waits: the list is empty and `reason` says why. */
export interface LockWaitsRecord {
  locks: [];
  reason: string;
  reasonKey: KeyedText;
  summary: {
    avgWaitTime: null;
    maxWaitTime: null;
    mostBlockedTable: null;
    recommendations: string[];
    totalLocks: number;
  };
}

export interface MonitoringHealthRecord {
  memory_usage_mb: number;
  /** Less than a tenth of the memory still available; null when the memory could not be read. */
  overflow_risk: boolean | null;
  system_monitoring: boolean;
  timestamp: string;
  reason?: string;
  reasonKey?: KeyedText;
}

export type MonitoredMetric = 'cpu' | 'memory' | 'disk' | 'queries' | 'errors' | 'network';

/** The performance view's configuration as stored; a change names only the keys it sets. */
export interface PerformanceMonitoringConfig {
  alertThresholds: { cpuUsage: number; diskUsage: number; memoryUsage: number; queryLatency: number };
  autoRefresh: boolean;
  enabledMetrics: MonitoredMetric[];
  /** Seconds, 5 to 3600. */
  refreshInterval: number;
  timeRange: '1h' | '6h' | '24h';
}

export interface PerformanceCommands {
  analyze_lock_waits: { args: { connectionId: string; timeRange: PerformanceTimeRange }; result: LockWaitsRecord };
  check_performance_monitoring_health: { args: undefined; result: MonitoringHealthRecord };
  detect_performance_bottlenecks: {
    args: { connectionId: string; timeRange: PerformanceTimeRange };
    result: BottleneckRecord[];
  };
  detect_performance_bottlenecks_with_mode: {
    /** `monitoringMode` "local": this machine's findings, else the server's. */
    args: { connectionId: string; monitoringMode?: string; timeRange: PerformanceTimeRange };
    result: BottleneckRecord[];
  };
  generate_local_performance_report: {
    args: { connectionId: string; timeRange: PerformanceTimeRange; monitoringMode?: string };
    result: LocalPerformanceReport;
  };
  generate_performance_report: {
    args: { connectionId: string; timeRange: PerformanceTimeRange };
    result: ServerPerformanceReport;
  };
  get_connection_pool_stats_perf: {
    args: { connectionId: string; timeRange: PerformanceTimeRange };
    result: {
      reasons: FigureReasons;
      reasonKeys: FigureReasonKeys;
      stats: ConnectionPoolPoint[];
      summary: ConnectionPoolSummary;
    };
  };
  get_datasource_performance_details: { args: { datasourceKey: string }; result: DatasourcePerformance };
  get_datasource_performance_history: {
    args: { datasourceKey: string; timeRange?: string };
    result: { connectionId: string; databaseName: string; history: HistoryPoint[]; resources?: OwnResources };
  };
  get_opened_datasources_performance: {
    args: { openedDatasources: string[] };
    result: DatasourcePerformance[];
  };
  get_performance_metrics: {
    args: { connectionId?: string; timeRange?: string } | undefined;
    result: PerformanceMetricsRecord;
  };
  get_performance_metrics_result: {
    args: { connectionId?: string; monitoringMode?: string; timeRange?: string } | undefined;
    result: ServerMetricsResult;
  };
  get_performance_monitoring_config: { args: undefined; result: PerformanceMonitoringConfig };
  /** Refused when the back end has no tip for the statement. */
  get_query_optimization_suggestions: { args: { query: string }; result: OptimizationTipsRecord };
  get_slow_query_analysis: { args: { limit?: number } | undefined; result: SlowStatementRecord[] };
  get_slow_query_log: {
    args: {
      connectionId: string;
      options?: { limit?: number; minDuration?: number; orderBy?: 'duration' | 'timestamp' };
    };
    result: { queries: SlowStatementLogEntry[]; total: number };
  };
  get_storage_analysis_report: { args: { connectionId: string }; result: StorageAnalysisRecord };
  /** Whether the machine sampler runs. */
  get_system_monitoring_status: { args: undefined; result: boolean };
  get_system_performance_metrics: {
    args: { connectionId: string; timeRange?: PerformanceTimeRange; monitoringMode?: string };
    result: SystemSeriesRecord;
  };
  perform_health_check: { args: { connectionId: string }; result: ConnectionHealthRecord };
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
  start_system_monitoring: { args: undefined; result: null };
  stop_system_monitoring: { args: undefined; result: null };
  update_performance_monitoring_config: { args: { config: Partial<PerformanceMonitoringConfig> }; result: null };
}
