import { describe, expect, it } from 'vitest';

import { errorResult, runStatements, runToast, type RunDependencies } from './execution';
import type { QueryResult } from './results';

function dependencies(options: { fail?: string[]; decline?: boolean } = {}): RunDependencies & { log: string[] } {
  const log: string[] = [];
  return {
    log,
    async executeQuery({ query, database }) {
      log.push(`run ${database}: ${query}`);
      if (options.fail?.some((text) => query.includes(text))) throw `查询执行失败: ${query}`;
      return { rowCount: 1, executionTime: 2, results: [{ series: [{ name: 'x', columns: ['a'], values: [[1]] }] }] };
    },
    async confirm(request) {
      log.push(`ask ${request.title}`);
      return !options.decline;
    },
    classifyError: (error) => ({ title: '查询错误', message: String(error) }),
    requireConfirmationForDelete: true,
    requireConfirmationForDrop: true,
  };
}

const input = { connectionId: 'c', database: 'db', dialect: 'influxql' as const };

describe('runStatements', () => {
  it('runs three statements in order and puts an error result in place of the failing one', async () => {
    const deps = dependencies({ fail: ['bogus'] });
    const outcome = await runStatements(
      { ...input, text: 'SELECT * FROM a; SELECT bogus FROM; SELECT * FROM c' },
      deps,
    );
    expect(deps.log).toEqual(['run db: SELECT * FROM a;', 'run db: SELECT bogus FROM;', 'run db: SELECT * FROM c']);
    if (outcome.kind !== 'done') throw new Error(outcome.kind);
    expect(outcome.results).toHaveLength(3);
    expect(outcome.results[1]).toMatchObject({
      columns: ['错误'],
      rowCount: 1,
      error: '查询执行失败: SELECT bogus FROM;',
    });
    expect(outcome.totalTime).toBe(4);
    expect(runToast(outcome.results, outcome.totalTime)).toEqual({
      type: 'warning',
      text: '批量查询完成，成功 2 条，失败 1 条，耗时 4ms',
    });
  });

  it('asks for every DROP before sending anything, and a refusal sends nothing', async () => {
    const deps = dependencies({ decline: true });
    const outcome = await runStatements({ ...input, text: 'SELECT * FROM a; DROP MEASUREMENT cpu' }, deps);
    expect(outcome).toEqual({ kind: 'cancelled', ran: 0 });
    expect(deps.log).toEqual(['ask 确认 DROP 操作']);
  });

  it.each([
    ['a DELETE while DELETE is off', 'SELECT * FROM a; DELETE FROM cpu', { allowDeleteStatements: false }, 'DELETE'],
    ['a DROP while DROP is off', 'DROP SERIES FROM cpu', { allowDropStatements: false }, 'DROP'],
    [
      'a DROP DATABASE while dangerous operations are off',
      'DROP DATABASE db',
      { allowDropStatements: true, allowDangerousOperations: false },
      'DROP DATABASE',
    ],
  ])('refuses %s before any confirmation, and sends nothing', async (_name, text, switches, words) => {
    const deps = { ...dependencies(), ...switches };
    const outcome = await runStatements({ ...input, text }, deps);
    expect(outcome.kind).toBe('refused');
    if (outcome.kind !== 'refused') return;
    expect(outcome.refusal.title).toContain(words);
    expect(outcome.refusal.message).toContain('安全设置');
    expect(deps.log).toEqual([]);
  });

  it('asks for an allowed DROP and does not refuse a DROP SERIES for dangerous operations', async () => {
    const deps = { ...dependencies(), allowDropStatements: true, allowDangerousOperations: false };
    await runStatements({ ...input, text: 'DROP SERIES FROM cpu' }, deps);
    expect(deps.log).toEqual(['ask 确认 DROP 操作', 'run db: DROP SERIES FROM cpu']);
  });

  it('sends without asking when confirmation is off', async () => {
    const deps = { ...dependencies(), requireConfirmationForDelete: false };
    await runStatements({ ...input, text: 'DELETE FROM cpu' }, deps);
    expect(deps.log).toEqual(['run db: DELETE FROM cpu']);
  });

  it('adds the time range to SELECT statements only, and never to comments', async () => {
    const deps = dependencies();
    await runStatements(
      {
        ...input,
        text: 'SELECT * FROM cpu -- WHERE time\n; SHOW TAG KEYS FROM cpu',
        timeRange: { label: '1h', value: '1h', start: 'now() - 1h', end: 'now()' },
        connection: { dbType: 'influxdb', version: '1.x' },
      },
      deps,
    );
    expect(deps.log).toEqual([
      'run db: SELECT * FROM cpu WHERE time >= now() - 1h AND time <= now() \n;',
      'run db: SHOW TAG KEYS FROM cpu',
    ]);
  });

  it('reports an empty text', async () => {
    expect(await runStatements({ ...input, text: '-- only a comment' }, dependencies())).toEqual({ kind: 'empty' });
  });
});

describe('run reports', () => {
  it('builds the error result', () => {
    expect(errorResult(2, { title: 'T', message: 'M', suggestion: 'S' })).toEqual({
      results: [{ error: '语句 2 执行失败: M' }],
      executionTime: 0,
      rowCount: 1,
      error: 'M\nS',
      columns: ['错误'],
      data: [['语句 2: T - M']],
    });
  });

  it('words the toast by outcome', () => {
    const ok: QueryResult = { rowCount: 3, executionTime: 7 };
    expect(runToast([ok], 7)).toEqual({ type: 'success', text: '查询执行成功，返回 3 行数据，耗时 7ms' });
    expect(runToast([{ error: 'x' }], 0)).toEqual({ type: 'error', text: '查询执行失败: x' });
    expect(runToast([ok, ok], 14)).toEqual({ type: 'success', text: '批量查询执行成功，共 2 条语句，耗时 14ms' });
  });
});
