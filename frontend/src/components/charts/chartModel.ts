// What a chart draws and hands out, shared by the chart's frame and its canvas.
import type { CSSProperties } from 'react';

/** The part of the chart instance that callers use: PNG output, reading and updating options. */
export interface EChartInstance {
  getDataURL(options: { type?: 'png' | 'jpeg' | 'svg'; pixelRatio?: number; backgroundColor?: string }): string;
  getOption(): Record<string, unknown>;
  setOption(option: Record<string, unknown>, options?: { lazyUpdate?: boolean; silent?: boolean }): void;
  getWidth(): number;
  getHeight(): number;
  getDom(): HTMLElement;
}

/**
 * The count of points with a value, the sum of the values and the count of gaps (points without a
 * value, where a line breaks) of a series's data; a typed array is [x, y, x, y, ...].
 */
function countAndSum(data: unknown): [number, number, number] {
  let count = 0;
  let sum = 0;
  let gaps = 0;
  const add = (value: unknown) => {
    if (typeof value === 'number' && Number.isFinite(value)) {
      count += 1;
      sum += value;
    } else gaps += 1;
  };
  if (data instanceof Float64Array) for (let index = 1; index < data.length; index += 2) add(data[index]);
  else if (Array.isArray(data)) {
    for (const point of data) {
      if (Array.isArray(point)) add(point[1]);
      else if (point !== null && typeof point === 'object') add((point as { value?: unknown }).value);
      else add(point);
    }
  }
  return [count, sum, gaps];
}

/**
 * What is drawn, readable without the canvas: the series' names, their point counts, the sums of
 * their values, their gaps and their value axes (one line each), and the zoom window in percent.
 */
export function markDrawn(
  element: HTMLElement,
  series: readonly { name?: unknown; data?: unknown; yAxisIndex?: unknown }[],
  window: { start: number; end: number } = { start: 0, end: 100 },
): void {
  const figures = series.map((entry) => countAndSum(entry.data));
  const counts = figures.map(([count]) => count);
  const sums = figures.map(([, sum]) => sum);
  element.dataset.series = series.map((entry) => String(entry.name ?? '')).join('\n');
  element.dataset.points = String(counts.reduce((sum, count) => sum + count, 0));
  element.dataset.seriesPoints = counts.join('\n');
  element.dataset.seriesSums = sums.map((sum) => Number(sum.toPrecision(12))).join('\n');
  element.dataset.seriesGaps = figures.map(([, , gaps]) => gaps).join('\n');
  element.dataset.seriesAxes = series.map((entry) => Number(entry.yAxisIndex ?? 0)).join('\n');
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
  /** Called after the chart took a new size (its element was resized). */
  onResize?: (instance: EChartInstance) => void;
  testId?: string;
}
