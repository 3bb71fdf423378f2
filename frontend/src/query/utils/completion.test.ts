import { describe, expect, it, vi } from 'vitest';

import {
  SchemaCompletionProvider,
  dialectCompletions,
  namesOf,
  tableNamedIn,
  type CompletionAnswer,
  type InvokeCommand,
} from './completion';

function request(text: string, explicit = false): { textBefore: string; pos: number; explicit: boolean } {
  return { textBefore: text, pos: text.length, explicit };
}

function fakeBackend(overrides: Record<string, unknown> = {}): { invoke: InvokeCommand; calls: string[] } {
  const answers: Record<string, unknown> = {
    get_databases: ['telegraf', 'metrics'],
    get_measurements: ['cpu', 'mem', 'disk io'],
    get_query_suggestions: ['SELECT'],
    ...overrides,
  };
  const calls: string[] = [];
  const invoke: InvokeCommand = async (command, args) => {
    calls.push(args.measurement ? `${command}:${String(args.measurement)}` : command);
    if (command === 'get_field_keys')
      return args.measurement === 'cpu' ? [{ fieldKey: 'usage', fieldType: 'float' }] : ['free'];
    if (command === 'get_tag_keys') return args.measurement === 'cpu' ? [{ tagKey: 'host' }] : [];
    const answer = answers[command];
    if (answer instanceof Error) throw answer;
    return answer;
  };
  return { invoke, calls };
}

function labels(answer: CompletionAnswer | null): string[] {
  if (!answer) return [];
  return [...answer.options].sort((a, b) => (b.boost ?? 0) - (a.boost ?? 0)).map((option) => option.label);
}

describe('dialectCompletions', () => {
  const rows = [
    { name: 'influxql word', dialect: 'influxql', text: 'SELECT me', from: 7, has: 'MEAN', apply: 'MEAN()' },
    { name: 'flux source', dialect: 'flux', text: 'fr', from: 0, has: 'from', apply: 'from()' },
    { name: 'iotdb path word', dialect: 'iotdb-sql', text: 'FROM root.sg', from: 5, has: 'COUNT', apply: 'COUNT()' },
    { name: 'promql colon word', dialect: 'promql', text: 'job:ra', from: 0, has: 'rate', apply: 'rate()' },
  ];
  it.each(rows)('$name', ({ dialect, text, from, has, apply }) => {
    const answer = dialectCompletions(dialect, request(text));
    expect(answer?.from).toBe(from);
    expect(answer?.options.find((option) => option.label === has && option.type === 'function')?.apply).toBe(apply);
  });

  it('answers an empty word only when asked', () => {
    expect(dialectCompletions('influxql', request('SELECT '))).toBeNull();
    expect(dialectCompletions('influxql', request('SELECT ', true))?.options.length).toBeGreaterThan(100);
    expect(dialectCompletions('sql', request('SEL'))).toBeNull();
  });

  it('ranks Flux sources above transformations', () => {
    const options = dialectCompletions('flux', request('f'))?.options ?? [];
    expect(options.find((option) => option.label === 'from')?.boost).toBe(4);
    expect(options.find((option) => option.label === 'filter')?.boost).toBe(3);
  });
});

describe('SchemaCompletionProvider', () => {
  it('lists measurements first after FROM, without typing', async () => {
    const { invoke } = fakeBackend();
    const provider = new SchemaCompletionProvider(invoke);
    provider.setContext('c1', 'telegraf', 'influxql');
    const answer = await provider.provideCompletions(request('SELECT * FROM '));
    expect(labels(answer).slice(0, 3)).toEqual(['cpu', 'mem', 'disk io']);
    expect(answer?.options.find((option) => option.label === 'disk io')?.apply).toBe('"disk io"');
    expect(answer?.options[0]).toMatchObject({ type: 'db-table', detail: 'measurement' });
  });

  it('offers the fields and tags of the named measurement after WHERE', async () => {
    const provider = new SchemaCompletionProvider(fakeBackend().invoke);
    provider.setContext('c1', 'telegraf', 'influxql');
    const answer = await provider.provideCompletions(request('SELECT * FROM "cpu" WHERE '));
    expect(labels(answer).slice(0, 2)).toEqual(['usage', 'host']);
    expect(answer?.options.find((option) => option.label === 'host')).toMatchObject({ type: 'db-tag', boost: 8 });
  });

  it('offers all fields after SELECT and tags after GROUP BY', async () => {
    const provider = new SchemaCompletionProvider(fakeBackend().invoke);
    provider.setContext('c1', 'telegraf', 'influxql');
    const afterSelect = await provider.provideCompletions(request('SELECT '));
    expect(labels(afterSelect)).toEqual(expect.arrayContaining(['free', 'usage']));
    expect(afterSelect?.options.find((option) => option.label === 'usage')).toMatchObject({ type: 'db-field' });
    expect(labels(await provider.provideCompletions(request('SELECT * FROM cpu GROUP BY '))).at(0)).toBe('host');
  });

  it('gives nothing for an empty word elsewhere', async () => {
    const provider = new SchemaCompletionProvider(fakeBackend().invoke);
    provider.setContext('c1', 'telegraf', 'influxql');
    expect(await provider.provideCompletions(request('SELECT mean(v) '))).toBeNull();
  });

  it('completes Flux buckets in quotes', async () => {
    const provider = new SchemaCompletionProvider(fakeBackend().invoke);
    provider.setContext('c2', null, 'flux');
    const answer = await provider.provideCompletions(request('from(bucket: '));
    expect(answer?.options.map((option) => [option.label, option.apply])).toEqual([
      ['telegraf', '"telegraf"'],
      ['metrics', '"metrics"'],
    ]);
    const quoted = await provider.provideCompletions(request('from(bucket: "te'));
    expect(quoted?.from).toBe('from(bucket: "'.length);
    expect(quoted?.options[0]?.apply).toBe('telegraf"');
  });

  it('loads once for concurrent requests and keeps the cache five minutes', async () => {
    const { invoke, calls } = fakeBackend();
    let now = 1_000;
    const provider = new SchemaCompletionProvider(invoke, () => now);
    provider.setContext('c1', 'telegraf', 'influxql');
    await Promise.all([provider.provideCompletions(request('FROM c')), provider.provideCompletions(request('FROM m'))]);
    expect(calls.filter((call) => call === 'get_measurements')).toHaveLength(1);
    now += 4 * 60 * 1000;
    await provider.provideCompletions(request('FROM c'));
    expect(calls.filter((call) => call === 'get_measurements')).toHaveLength(1);
    now += 2 * 60 * 1000;
    await provider.provideCompletions(request('FROM c'));
    expect(calls.filter((call) => call === 'get_measurements')).toHaveLength(2);
  });

  it('clears the cache when the database changes and drops a load of the old one', async () => {
    let release: (value: unknown) => void = () => undefined;
    const slow = new Promise((resolve) => {
      release = resolve;
    });
    const invoke = vi.fn(async (command: string, args: Record<string, unknown>) => {
      if (command === 'get_measurements') return args.database === 'old' ? slow : ['fresh'];
      return [];
    });
    const provider = new SchemaCompletionProvider(invoke);
    provider.setContext('c1', 'old', 'influxql');
    const stale = provider.loadSchema();
    provider.setContext('c1', 'new', 'influxql');
    const answer = await provider.provideCompletions(request('FROM '));
    release(['stale']);
    await stale;
    expect(labels(answer)[0]).toBe('fresh');
    expect(provider.getCache().tables.get('new')).toEqual(['fresh']);
    expect(provider.getCache().tables.has('old')).toBe(false);
  });

  it('falls back to suggestions and survives failures', async () => {
    const { invoke, calls } = fakeBackend({ get_measurements: new Error('down'), get_databases: new Error('down') });
    const provider = new SchemaCompletionProvider(invoke);
    provider.setContext('c1', 'db', 'sql');
    const answer = await provider.provideCompletions(request('FROM '));
    expect(calls).toContain('get_query_suggestions');
    expect(labels(answer)[0]).toBe('SELECT');
    expect(answer?.options[0]).toMatchObject({ type: 'db-table', detail: 'table' });
  });

  // Its speed is measured in bench/completion.bench.ts.
  it('answers a long text from the cache of a large schema without asking the back end', async () => {
    const many = Array.from({ length: 5000 }, (_, index) => `m${index}`);
    const { invoke, calls } = fakeBackend({ get_measurements: many });
    const provider = new SchemaCompletionProvider(invoke);
    provider.setContext('c1', 'db', 'influxql');
    await provider.loadSchema();
    const asked = calls.length;
    const longText = 'SELECT * FROM x;\n'.repeat(20_000) + 'SELECT * FROM m1';
    const answer = await provider.provideCompletions(request(longText));
    expect(calls.length).toBe(asked);
    expect(answer?.options.length).toBeGreaterThan(5000);
  });
});

describe('helpers', () => {
  it('reads names from texts and records', () => {
    expect(namesOf(['a', { name: 'b' }, { field_key: 'c' }, '', null, 3], ['field_key'])).toEqual(['a', 'b', 'c', '3']);
    expect(namesOf('nope')).toEqual([]);
  });

  it('finds the measurement a statement reads', () => {
    expect(tableNamedIn('SELECT * FROM cpu WHERE ')).toBe('cpu');
    expect(tableNamedIn('select * from "tele"."autogen"."cpu x" where ')).toBe('cpu x');
    expect(tableNamedIn('select * from db.rp.cpu where ')).toBe('cpu');
    expect(tableNamedIn('|> filter(fn: (r) => r._measurement == "mem")')).toBe('mem');
    expect(tableNamedIn('select 1')).toBeNull();
  });
});
