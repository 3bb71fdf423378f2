// What a chart draws and hands out, shared by the chart's frame and its canvas.
import type { CSSProperties } from 'react';

/** The part of the chart instance that callers use: PNG output, reading and updating options. */
export interface EChartInstance {
  getDataURL(options: { type?: 'png' | 'jpeg' | 'svg'; pixelRatio?: number; backgroundColor?: string }): string;
  getOption(): Record<string, unknown>;
  setOption(option: Record<string, unknown>, options?: { lazyUpdate?: boolean; silent?: boolean }): void;
  getWidth(): number;
  getDom(): HTMLElement;
}

/** The point count and the sum of the values of a series's data; a typed array is [x, y, x, y, ...]. */
function countAndSum(data: unknown): [number, number] {
  if (data instanceof Float64Array) {
    let sum = 0;
    for (let index = 1; index < data.length; index += 2) {
      const value = data[index] as number;
      if (Number.isFinite(value)) sum += value;
    }
    return [data.length >> 1, sum];
  }
  if (!Array.isArray(data)) return [0, 0];
  const sum = data.reduce((total: number, point: unknown) => {
    const value = Array.isArray(point) ? point[1] : point;
    return typeof value === 'number' && Number.isFinite(value) ? total + value : total;
  }, 0);
  return [data.length, sum];
}

/**
 * What is drawn, readable without the canvas: the series' names, their point counts and the sums
 * of their values (one line each), and the zoom window in percent.
 */
export function markDrawn(
  element: HTMLElement,
  series: readonly { name?: unknown; data?: unknown }[],
  window: { start: number; end: number } = { start: 0, end: 100 },
): void {
  const figures = series.map((entry) => countAndSum(entry.data));
  const counts = figures.map(([count]) => count);
  const sums = figures.map(([, sum]) => sum);
  element.dataset.series = series.map((entry) => String(entry.name ?? '')).join('\n');
  element.dataset.points = String(counts.reduce((sum, count) => sum + count, 0));
  element.dataset.seriesPoints = counts.join('\n');
  element.dataset.seriesSums = sums.map((sum) => Number(sum.toPrecision(12))).join('\n');
  element.dataset.zoom = `${Number(window.start.toFixed(3))}-${Number(window.end.toFixed(3))}`;
}

export interface ZoomWindow {
  start: number;
  end: number;
  /**
   * Set when the wheel or a drag inside the plot moved the window: the chart has not moved its
   * zoom controls yet, and the caller's update sets them along with the points it draws.
   */
  fromPointer?: boolean;
}

export interface EChartProps {
  option: Record<string, unknown> | null;
  className?: string;
  style?: CSSProperties;
  /** The instance once created, null when it is gone. */
  onReady?: (instance: EChartInstance | null) => void;
  /**
   * Called after the user zoomed or panned, with the window in percent of the whole axis. With it,
   * the wheel and drags inside the plot are handled here (see `ZoomWindow.fromPointer`).
   */
  onZoom?: (instance: EChartInstance, window: ZoomWindow) => void;
  testId?: string;
}
