// Timings of the statement editor and its event channel, kept in memory for the page's own log:
// how long formatting, completion and edits take, and what the editor last told its listeners.
import { logger } from '@core';

export type EditorMetricType =
  | 'editor.render'
  | 'editor.format'
  | 'editor.completion'
  | 'editor.document.size'
  | 'editor.selection.change'
  | 'editor.content.change'
  | 'editor.dialect.change';

const SUMMARY_METRICS: readonly EditorMetricType[] = [
  'editor.render',
  'editor.format',
  'editor.completion',
  'editor.document.size',
  'editor.selection.change',
  'editor.content.change',
  'editor.dialect.change',
];

export interface EditorMetric {
  name: string;
  type: EditorMetricType;
  value: number;
  timestamp: number;
  details?: Record<string, unknown>;
}

export interface MetricStats {
  count: number;
  avg: number;
  min: number;
  max: number;
  p50: number;
  p95: number;
  p99: number;
}

export interface TelemetryOptions {
  enabled: boolean;
  logged: boolean;
  /** Durations at or above this many ms reach the log. */
  thresholdMs: number;
  maxMetrics: number;
}

const now = (): number => (typeof performance !== 'undefined' ? performance.now() : Date.now());

export class EditorTelemetry {
  private metrics: EditorMetric[] = [];
  private readonly timers = new Map<string, number>();
  readonly options: TelemetryOptions;

  constructor(options: Partial<TelemetryOptions> = {}) {
    this.options = { enabled: true, logged: true, thresholdMs: 100, maxMetrics: 1000, ...options };
  }

  startTimer(name: string): void {
    if (this.options.enabled) this.timers.set(name, now());
  }

  /** The measured milliseconds, or null when no timer of that name runs. */
  endTimer(name: string, type: EditorMetricType, details?: Record<string, unknown>): number | null {
    const started = this.timers.get(name);
    if (started === undefined) return null;
    this.timers.delete(name);
    const duration = now() - started;
    this.push({ name, type, value: duration, timestamp: Date.now(), ...(details ? { details } : {}) });
    if (this.options.logged && duration >= this.options.thresholdMs) {
      logger.debug(`[CM6 Telemetry] ${type} ${duration.toFixed(2)}ms`, details ?? '');
    }
    return duration;
  }

  recordValue(name: string, type: EditorMetricType, value: number, details?: Record<string, unknown>): void {
    if (!this.options.enabled) return;
    this.push({ name, type, value, timestamp: Date.now(), ...(details ? { details } : {}) });
  }

  getStats(type: EditorMetricType): MetricStats | null {
    const values = this.metrics
      .filter((metric) => metric.type === type)
      .map((metric) => metric.value)
      .sort((a, b) => a - b);
    if (values.length === 0) return null;
    const at = (p: number): number => values[Math.min(values.length - 1, Math.floor(values.length * p))] as number;
    return {
      count: values.length,
      avg: values.reduce((sum, value) => sum + value, 0) / values.length,
      min: values[0] as number,
      max: values[values.length - 1] as number,
      p50: at(0.5),
      p95: at(0.95),
      p99: at(0.99),
    };
  }

  getSummary(): Partial<Record<EditorMetricType, MetricStats>> {
    const summary: Partial<Record<EditorMetricType, MetricStats>> = {};
    for (const type of SUMMARY_METRICS) {
      const stats = this.getStats(type);
      if (stats) summary[type] = stats;
    }
    return summary;
  }

  logSummary(): void {
    logger.info('=== CM6 Performance Summary ===', this.getSummary());
  }

  getMetrics(): readonly EditorMetric[] {
    return this.metrics;
  }

  clear(): void {
    this.metrics = [];
    this.timers.clear();
  }

  private push(metric: EditorMetric): void {
    this.metrics.push(metric);
    if (this.metrics.length > this.options.maxMetrics)
      this.metrics.splice(0, this.metrics.length - this.options.maxMetrics);
  }
}

export const editorTelemetry = new EditorTelemetry();

export interface EditorEventPayloads {
  run: { mode: string; content: string };
  format: { dialect: string };
  completion: { trigger: string; position: number };
  dialectChange: { from: string; to: string };
  contentChange: { content: string; changes: number };
  selectionChange: { from: number; to: number; text: string };
  focus: undefined;
  blur: undefined;
}

export type EditorEventType = keyof EditorEventPayloads;

export interface EditorEvent<T extends EditorEventType = EditorEventType> {
  type: T;
  payload: EditorEventPayloads[T];
  timestamp: number;
}

type Listener<T extends EditorEventType> = (event: EditorEvent<T>) => void;

const HISTORY_SIZE = 100;

/** Page-wide events of the statement editors; a listener that throws never stops the others. */
export class EditorEventChannel {
  private readonly listeners = new Map<EditorEventType, Set<Listener<EditorEventType>>>();
  private history: EditorEvent[] = [];

  on<T extends EditorEventType>(type: T, listener: Listener<T>): () => void {
    const set = this.listeners.get(type) ?? new Set();
    set.add(listener as Listener<EditorEventType>);
    this.listeners.set(type, set);
    return () => this.off(type, listener);
  }

  off<T extends EditorEventType>(type: T, listener: Listener<T>): void {
    this.listeners.get(type)?.delete(listener as Listener<EditorEventType>);
  }

  once<T extends EditorEventType>(type: T, listener: Listener<T>): () => void {
    const off = this.on(type, (event) => {
      off();
      listener(event);
    });
    return off;
  }

  emit<T extends EditorEventType>(type: T, payload: EditorEventPayloads[T]): void {
    const event: EditorEvent<T> = { type, payload, timestamp: Date.now() };
    this.history.push(event);
    if (this.history.length > HISTORY_SIZE) this.history.splice(0, this.history.length - HISTORY_SIZE);
    for (const listener of [...(this.listeners.get(type) ?? [])]) {
      try {
        listener(event as EditorEvent<EditorEventType>);
      } catch (error) {
        logger.error(`Error in event listener for ${type}:`, error);
      }
    }
  }

  /** Removes every listener. */
  clear(): void {
    this.listeners.clear();
  }

  getHistory(type?: EditorEventType, last?: number): EditorEvent[] {
    const events = type ? this.history.filter((event) => event.type === type) : [...this.history];
    return last === undefined ? events : events.slice(-last);
  }

  clearHistory(): void {
    this.history = [];
  }
}

export const editorEvents = new EditorEventChannel();
