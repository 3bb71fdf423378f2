import { readFileSync } from 'node:fs';
import path from 'node:path';

import { beforeAll, describe, expect, it } from 'vitest';

import type { FailureRecord } from '@core';
import { i18n } from '@i18n';

import { statusPasses } from './extensions/extensionStatus';
import {
  formatDuration,
  historyErrorText,
  historyMatches,
  savedMatches,
  uniqueDatabasesOf,
  type QueryHistoryItem,
  type SavedQuery,
} from './history/useQueryHistory';
import { tagsOf } from './history/SavedQueryDialog';
import {
  chartPoints,
  durationScale,
  formatBytes,
  formatLatency,
  healthDistribution,
  keyedText,
  splitQualifier,
  summarize,
  type DatasourcePerformance,
} from './monitor/performanceModel';
import { contentPreview, isAlreadyOpen, type WorkspaceTab } from './workspace/WorkspacePanel';

const entry = (query: string, database: string): QueryHistoryItem => ({
  id: query,
  query,
  database,
  connection_id: 'c1',
  executed_at: '2026-01-01T00:00:00Z',
  duration: 5,
  row_count: 1,
  success: true,
});
const saved = (name: string, database: string | null): SavedQuery => ({
  id: name,
  name,
  query: 'SELECT 1',
  database,
  tags: [],
  created_at: '',
  updated_at: '',
  favorite: false,
});

describe('history panel', () => {
  it.each([
    [0, '0ms'],
    [999, '999ms'],
    [1000, '1.00s'],
    [1500, '1.50s'],
  ])('shows a duration of %i as %s', (milliseconds, text) => {
    expect(formatDuration(milliseconds)).toBe(text);
  });

  it('filters by text in the statement or database, and by the database chosen', () => {
    const cpu = entry('SELECT * FROM cpu', 'telegraf');
    expect(historyMatches(cpu, 'CPU', '')).toBe(true);
    expect(historyMatches(cpu, 'teleg', '')).toBe(true);
    expect(historyMatches(cpu, 'mem', '')).toBe(false);
    expect(historyMatches(cpu, '', 'other')).toBe(false);
    expect(savedMatches(saved('daily', 'other'), 'dai', 'other')).toBe(true);
    expect(savedMatches(saved('daily', null), '', 'other')).toBe(false);
  });

  it('lists each database once, history first, leaving empty ones out', () => {
    const history = [entry('a', 'one'), entry('b', ''), entry('c', 'two'), entry('d', 'one')];
    expect(uniqueDatabasesOf(history, [saved('x', 'three'), saved('y', null), saved('z', 'two')])).toEqual([
      'one',
      'two',
      'three',
    ]);
  });

  it('reads tags from a comma-separated text without blanks or repeats', () => {
    expect(tagsOf(' cpu, ,h1,cpu ')).toEqual(['cpu', 'h1']);
  });
});

describe('a failed history entry', () => {
  beforeAll(async () => {
    if (!i18n.isInitialized) await i18n.init({ lng: 'en-US', fallbackLng: 'en-US', resources: {} });
    for (const language of ['en-US', 'zh-CN'])
      i18n.addResourceBundle(
        language,
        'errors',
        JSON.parse(readFileSync(path.resolve(__dirname, `../../public/locales/${language}/errors.json`), 'utf8')),
        true,
        true,
      );
  });

  // The shapes the back end keeps for a 1.x server's refusals: the texts hold its raw answer, the
  // detail its own words.
  const PARSE = 'error parsing query: found SELEC, expected SELECT at line 1, char 1';
  const RAW = `查询失败 (400 Bad Request): {"error":"${PARSE}"}\n`;
  const refused: FailureRecord = {
    kind: 'query',
    key: 'query_failed',
    args: [],
    text: '查询执行失败',
    message: `查询执行失败: ${RAW}`,
    causes: [{ kind: 'query', key: 'query_failed', args: [], text: RAW, message: RAW }],
    detail: { status: 400, server: PARSE },
  };
  const inAnswer: FailureRecord = {
    kind: 'query',
    key: 'query_failed',
    args: [],
    text: '查询执行失败',
    message: '查询执行失败: 解析查询结果失败: 查询错误: database name required',
    causes: [
      { kind: 'query', text: '解析查询结果失败', message: '解析查询结果失败: 查询错误: database name required' },
      { kind: 'query', text: 'database name required', message: '查询错误: database name required' },
    ],
    detail: { server: 'database name required' },
  };
  const failed = (error: string, failure?: FailureRecord): QueryHistoryItem => ({
    ...entry('SELEC 1', 'db'),
    success: false,
    error,
    ...(failure ? { failure } : {}),
  });
  it.each([
    {
      name: 'a statement the server refused',
      item: failed(refused.message, refused),
      en: `Query failed: ${PARSE}`,
      zh: `查询执行失败: ${PARSE}`,
    },
    {
      name: 'an error inside the answer',
      item: failed(inAnswer.message, inAnswer),
      en: 'Query failed: database name required',
      zh: '查询执行失败: 解析查询结果失败: database name required',
    },
    {
      name: 'an entry kept before records, in its text alone',
      item: failed('查询执行失败: 查询错误: 超时'),
      en: 'Operation failed',
      zh: '查询执行失败: 查询错误: 超时',
    },
  ])('reads $name in the page language', async ({ item, en, zh }) => {
    await i18n.changeLanguage('en-US');
    expect(historyErrorText(item)).toBe(en);
    await i18n.changeLanguage('zh-CN');
    expect(historyErrorText(item)).toBe(zh);
    await i18n.changeLanguage('en-US');
  });

  it('reads nothing for an entry that did not fail', () => {
    expect(historyErrorText(entry('SELECT 1', 'db'))).toBe('');
  });
});

describe('workspace panel', () => {
  const savedTab: WorkspaceTab = { id: 'w1', title: 'Q', content: 'SELECT 1', tab_type: 'query', database: 'db' };
  const open = (changes: object) =>
    ({
      id: 'other',
      title: 'Q',
      content: 'SELECT 1',
      type: 'query',
      modified: false,
      saved: true,
      ...changes,
    }) as never;

  it('counts a tab as open by id, or by the same title, content and database', () => {
    expect(isAlreadyOpen(savedTab, [open({ id: 'w1', title: 'else' })])).toBe(true);
    expect(isAlreadyOpen(savedTab, [open({ database: 'db' })])).toBe(true);
    expect(isAlreadyOpen(savedTab, [open({ database: 'other' })])).toBe(false);
    expect(isAlreadyOpen(savedTab, [open({ database: 'db', content: 'SELECT 2' })])).toBe(false);
  });

  it('cuts the preview after 100 characters only', () => {
    expect(contentPreview('x'.repeat(100))).toBe('x'.repeat(100));
    expect(contentPreview('x'.repeat(101))).toBe(`${'x'.repeat(100)}...`);
  });
});

describe('performance monitor', () => {
  const localeFile = (language: string, namespace: string): unknown =>
    JSON.parse(readFileSync(path.resolve(__dirname, `../../public/locales/${language}/${namespace}.json`), 'utf8'));

  // Every finding and reason the back end keys has a text in both languages.
  it('has a text for each key the back end words a finding or a reason with', () => {
    const source = readFileSync(path.resolve(__dirname, '../../../src/commands/multi_source_performance.cpp'), 'utf8');
    const keys = [...source.matchAll(/keyed\("([a-z0-9_]+)"/g)].map((match) => match[1]!);
    const inFindings = [...source.matchAll(/add_finding\([^;]*?keyed\("([a-z0-9_]+)"/g)].map((match) => match[1]!);
    expect(keys.length).toBeGreaterThan(8);
    for (const language of ['en-US', 'zh-CN']) {
      const monitor = (localeFile(language, 'menu') as { monitor: Record<string, Record<string, string>> }).monitor;
      const missing = keys.filter((key) => !(key in monitor.findings!) && !(key in monitor.reasons!));
      expect(missing, language).toEqual([]);
      expect(
        inFindings.filter((key) => !(key in monitor.findings!)),
        language,
      ).toEqual([]);
    }
  });

  describe('worded from keys', () => {
    beforeAll(async () => {
      if (!i18n.isInitialized) await i18n.init({ lng: 'en-US', fallbackLng: 'en-US', resources: {} });
      for (const language of ['en-US', 'zh-CN'])
        for (const namespace of ['menu', 'errors'])
          i18n.addResourceBundle(language, namespace, localeFile(language, namespace), true, true);
    });

    const refused: FailureRecord = {
      kind: 'network',
      key: 'request_failed',
      args: [],
      text: '请求失败',
      message: '请求失败: 连接被拒绝',
      causes: [{ kind: 'network', text: '连接被拒绝', message: '连接被拒绝', reason: 'refused' }],
    };
    const t = (key: string, options?: Record<string, unknown>): string => i18n.t(`menu:${key}`, options ?? {});
    it.each([
      {
        name: 'a finding',
        group: 'findings' as const,
        text: '连接延迟过高',
        keyed: { key: 'latency_very_high', args: [] },
        en: 'Connection latency is very high',
      },
      {
        name: "a reason with the server's words",
        group: 'reasons' as const,
        text: 'database not found: "x"',
        keyed: { key: 'figures_read_failed', args: ['database not found: "x"'] },
        en: 'The server did not give it: database not found: "x"',
      },
      {
        name: 'a failed check, from its record',
        group: 'findings' as const,
        text: '连接测试失败: 请求失败: 连接被拒绝',
        keyed: { key: 'health_check_failed', args: [], failure: refused },
        en: /^The connection test failed: \S/,
      },
      {
        name: "a reason the server's kind keys",
        group: 'reasons' as const,
        text: '对象存储不报告已用空间',
        keyed: { key: 'object_store_no_disk_size', args: [] },
        en: 'An object store does not report the space it uses',
      },
    ])('$name reads in English without the Chinese', async ({ group, text, keyed, en }) => {
      await i18n.changeLanguage('en-US');
      const worded = keyedText(group, text, keyed, t);
      if (typeof en === 'string') expect(worded).toBe(en);
      else expect(worded).toMatch(en);
      expect(worded).not.toMatch(/[\u3400-\u9fff]/);
      await i18n.changeLanguage('zh-CN');
      expect(keyedText(group, text, keyed, t)).toMatch(/[\u3400-\u9fff]/);
      await i18n.changeLanguage('en-US');
    });
  });

  const source = (changes: Partial<DatasourcePerformance>): DatasourcePerformance => ({
    connectionId: 'c',
    connectionName: 'c',
    databaseName: 'd',
    dbType: 'influxdb',
    isConnected: true,
    connectionLatency: 10,
    totalQueriesToday: 0,
    averageQueryTime: 0,
    slowQueriesCount: 0,
    failedQueriesCount: 0,
    databaseSize: 0,
    tableCount: 0,
    recordCount: 0,
    healthScore: 'good',
    issues: [],
    recommendations: [],
    ...changes,
  });

  it('is all zero for no source, and 0 % errors without queries', () => {
    expect(summarize([])).toEqual({ active: 0, total: 0, totalQueries: 0, averageLatency: 0, errorRate: 0 });
    expect(summarize([source({ failedQueriesCount: 3 })]).errorRate).toBe(0);
  });

  it('averages only the latencies that are known and sums measured figures', () => {
    const summary = summarize([
      source({ connectionId: 'a', connectionLatency: 10, totalQueriesToday: 8, failedQueriesCount: 2 }),
      source({
        connectionId: 'b',
        connectionLatency: -1,
        isConnected: false,
        totalQueriesToday: null,
        failedQueriesCount: null,
      }),
      source({ connectionId: 'c', connectionLatency: 30, totalQueriesToday: 2 }),
    ]);
    expect(summary).toEqual({ active: 2, total: 3, totalQueries: 10, averageLatency: 20, errorRate: 20 });
  });

  // A tile's label breaks between its words and its qualifier, never inside either.
  it.each([
    { label: 'Statements today (this program)', parts: ['Statements today', 'this program'] },
    { label: '今日查询（本程序）', parts: ['今日查询', '本程序'] },
    { label: 'Error rate', parts: ['Error rate', null] },
  ])('splits "$label"', ({ label, parts }) => {
    expect(splitQualifier(label)).toEqual(parts);
  });

  it('counts connections, not cards: two databases of one connection are one active connection', () => {
    const summary = summarize([
      source({ connectionId: 'a', databaseName: 'one', totalQueriesToday: 3 }),
      source({ connectionId: 'a', databaseName: 'two', totalQueriesToday: 1 }),
      source({ connectionId: 'iotdb', databaseName: 'default', dbType: 'IoTDB', totalQueriesToday: 4 }),
      source({ connectionId: 'gone', isConnected: false }),
    ]);
    expect([summary.active, summary.total, summary.totalQueries]).toEqual([2, 3, 8]);
  });

  // A local server answers in a fraction of a millisecond: never "0.000ms".
  it.each([
    { ms: 0.000412, shown: '0 µs' },
    { ms: 0.412, shown: '412 µs' },
    { ms: 3.4123, shown: '3.41 ms' },
    { ms: 42.06, shown: '42.1 ms' },
    { ms: 512.4, shown: '512 ms' },
    { ms: 1250, shown: '1.25 s' },
    { ms: -1, shown: 'N/A' },
    { ms: null, shown: 'N/A' },
  ])('shows $ms ms as $shown', ({ ms, shown }) => {
    expect(formatLatency(ms)).toBe(shown);
  });

  it.each([
    { bytes: 0, shown: '0 B' },
    { bytes: 20_480, shown: '20.0 KB' },
    { bytes: 3 * 1024 * 1024 + 200_000, shown: '3.19 MB' },
    { bytes: 150 * 1024 ** 3, shown: '150.0 GB' },
    { bytes: null, shown: 'N/A' },
  ])('shows $bytes bytes as $shown', ({ bytes, shown }) => {
    expect(formatBytes(bytes)).toBe(shown);
  });

  it('draws statement times in the unit of the largest, and leaves unmeasured rates out', () => {
    expect(durationScale(0.8)).toEqual({ unit: 'µs', factor: 1000 });
    expect(durationScale(12)).toEqual({ unit: 'ms', factor: 1 });
    expect(durationScale(4000)).toEqual({ unit: 's', factor: 0.001 });
    const [first, second] = chartPoints(
      [
        { timestamp: '2026-01-01T10:00:00+00:00', latency: 0.25, queries: null, errors: null, cpu: 5, memory: 40 },
        { timestamp: '2026-01-01T10:01:00+00:00', latency: 0.5, queries: 12, errors: 0, cpu: 6, memory: 41 },
      ],
      'en-US',
      1000,
    );
    expect(first).toMatchObject({ latency: 250, queries: null, errors: null });
    expect(second).toMatchObject({ latency: 500, queries: 12 });
  });

  it('draws only the health classes that occur', () => {
    const slices = healthDistribution([
      source({ healthScore: 'good' }),
      source({ healthScore: 'critical' }),
      source({ healthScore: 'unknown' }),
    ]);
    expect(slices.map((slice) => [slice.key, slice.value])).toEqual([
      ['healthy', 1],
      ['critical', 1],
    ]);
  });
});

describe('extensions panel', () => {
  it.each([
    ['connected', 'active', true],
    ['paused', 'inactive', true],
    ['disconnected', 'active', false],
    ['error', 'error', true],
    ['active', 'all', true],
  ] as const)('status %s passes the filter %s: %s', (status, filter, passes) => {
    expect(statusPasses(status, filter)).toBe(passes);
  });
});
