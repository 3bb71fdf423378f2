import { EditorState } from '@codemirror/state';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { logger } from '@core';

import { EditorEventChannel, EditorTelemetry, editorTelemetry } from './editorTelemetry';
import { formatDocument } from './formatter';

function fakeView(text: string) {
  let state = EditorState.create({ doc: text });
  const dispatched: unknown[] = [];
  return {
    get state() {
      return state;
    },
    dispatch(spec: Parameters<EditorState['update']>[0]) {
      dispatched.push(spec);
      state = state.update(spec).state;
    },
    dispatched,
  };
}

afterEach(() => {
  vi.restoreAllMocks();
  editorTelemetry.clear();
});

describe('EditorTelemetry', () => {
  it('gives count, mean, extremes and floor-index percentiles', () => {
    const telemetry = new EditorTelemetry();
    for (const value of [5, 1, 4, 2, 3, 10, 9, 8, 7, 6]) telemetry.recordValue('x', 'editor.format', value);
    expect(telemetry.getStats('editor.format')).toEqual({
      count: 10,
      avg: 5.5,
      min: 1,
      max: 10,
      p50: 6,
      p95: 10,
      p99: 10,
    });
    expect(telemetry.getStats('editor.render')).toBeNull();
    expect(Object.keys(telemetry.getSummary())).toEqual(['editor.format']);
  });

  it('keeps the newest metrics only and logs slow timings', () => {
    vi.useFakeTimers();
    const debug = vi.spyOn(logger, 'debug').mockImplementation(() => {});
    const telemetry = new EditorTelemetry({ maxMetrics: 3, thresholdMs: 100 });
    for (const value of [1, 2, 3, 4]) telemetry.recordValue('x', 'editor.content.change', value);
    expect(telemetry.getMetrics().map((metric) => metric.value)).toEqual([2, 3, 4]);
    telemetry.startTimer('fast');
    vi.advanceTimersByTime(5);
    telemetry.endTimer('fast', 'editor.completion');
    telemetry.startTimer('slow');
    vi.advanceTimersByTime(150);
    telemetry.endTimer('slow', 'editor.completion');
    expect(debug).toHaveBeenCalledTimes(1);
    expect(String(debug.mock.calls[0]?.[0])).toMatch(/^\[CM6 Telemetry\] editor\.completion 1\d\d\.\d\dms$/);
    expect(telemetry.endTimer('never started', 'editor.completion')).toBeNull();
    vi.useRealTimers();
  });
});

describe('EditorEventChannel', () => {
  it('delivers to every listener even when one throws, and keeps the last 100 events', () => {
    const error = vi.spyOn(logger, 'error').mockImplementation(() => {});
    const channel = new EditorEventChannel();
    const seen: string[] = [];
    channel.on('format', () => {
      throw new Error('boom');
    });
    const off = channel.on('format', (event) => seen.push(event.payload.dialect));
    channel.once('focus', () => seen.push('focus'));
    channel.emit('format', { dialect: 'flux' });
    channel.emit('focus', undefined);
    channel.emit('focus', undefined);
    off();
    channel.emit('format', { dialect: 'sql' });
    expect(seen).toEqual(['flux', 'focus']);
    expect(String(error.mock.calls[0]?.[0])).toBe('Error in event listener for format:');
    for (let index = 0; index < 120; index += 1) channel.emit('blur', undefined);
    expect(channel.getHistory()).toHaveLength(100);
    expect(channel.getHistory('format')).toHaveLength(0);
    expect(channel.getHistory('blur', 5)).toHaveLength(5);
    channel.clearHistory();
    expect(channel.getHistory()).toEqual([]);
  });
});

describe('formatDocument', () => {
  it('replaces the whole document once, without scrolling, and records the timing', () => {
    const view = fakeView("select * from cpu where host='a'");
    expect(formatDocument(view, 'influxql')).toBe(true);
    expect(view.state.doc.toString()).toBe("SELECT *\nFROM cpu\nWHERE host = 'a'");
    expect(view.dispatched).toHaveLength(1);
    expect(view.dispatched[0]).toMatchObject({ scrollIntoView: false });
    const metric = editorTelemetry.getMetrics().at(-1);
    expect(metric).toMatchObject({ type: 'editor.format', details: { dialect: 'influxql', changed: true } });
  });

  it.each([
    ['a blank document', '   ', 'influxql'],
    ['a formatted one', 'SELECT *\nFROM cpu', 'influxql'],
    ['an unknown dialect', 'select 1', 'cobol'],
  ])('leaves %s alone and reports no change', (_, text, dialect) => {
    vi.spyOn(logger, 'warn').mockImplementation(() => {});
    const view = fakeView(text);
    expect(formatDocument(view, dialect)).toBe(false);
    expect(view.dispatched).toHaveLength(0);
    expect(view.state.doc.toString()).toBe(text);
  });
});
