import { describe, expect, it } from 'vitest';

import { ListingReader, parseListing } from './treeApi';

describe('a tree listing read from its text', () => {
  const cases = [
    {
      name: 'names and ids only',
      text: '[{"id":"c/db_a","name":"m_0001","nodeType":"measurement","metadata":{"count":12}}]',
      expected: [{ id: 'c/db_a', name: 'm_0001', nodeType: 'measurement', metadata: { count: 12 } }],
    },
    {
      name: 'a 64-bit integer keeps its digits',
      text: '[{"id":"x","name":"x","metadata":{"rows":9007199254740993}}]',
      expected: [{ id: 'x', name: 'x', metadata: { rows: '9007199254740993' } }],
    },
    {
      name: 'long digit runs inside texts stay texts and numbers beside them stay numbers',
      text: '[{"id":"n_12345678901234567","name":"12345678901234567","metadata":{"size":1.5}}]',
      expected: [{ id: 'n_12345678901234567', name: '12345678901234567', metadata: { size: 1.5 } }],
    },
  ];
  for (const { name, text, expected } of cases)
    it(name, () => {
      expect(parseListing(text)).toEqual(expected);
    });
});

describe('a tree listing read a run of elements at a time', () => {
  const measurement = (name: string, extra: Record<string, unknown> = {}) => ({
    id: `c/db_bench/${name}`,
    name,
    nodeType: 'measurement',
    isExpandable: true,
    metadata: { database: 'bench', measurement: name },
    ...extra,
  });
  const many = Array.from({ length: 10_000 }, (_, i) => measurement(`measurement_${String(i).padStart(5, '0')}`));
  const answers: { name: string; text: string }[] = [
    { name: 'an empty listing', text: '[]' },
    { name: 'one measurement', text: JSON.stringify([measurement('cpu')]) },
    { name: '10,000 measurements', text: JSON.stringify(many) },
    {
      name: 'names with quotes, backslashes, brackets and commas',
      text: JSON.stringify([
        measurement('say "hi", [x]'),
        measurement('C:\\temp\\'),
        measurement('\\'),
        measurement('{}],['),
        measurement('},{"id":"not an element"},{'),
        measurement('\\"\\'),
      ]),
    },
    {
      name: 'unicode names and escapes, surrogate pairs among them',
      text: `[${JSON.stringify(measurement('温度 🌡️ é'))},{"id":"u","name":"\\u6e29\\ud83c\\udf21\\"","metadata":{}}]`,
    },
    {
      name: 'system items and nested children',
      text: JSON.stringify([
        { id: 'c/_internal', name: '_internal', nodeType: 'system_database', isSystem: true, metadata: {} },
        { id: 'c/db', name: 'db', nodeType: 'database', children: [measurement('a'), measurement('b')], metadata: {} },
      ]),
    },
    {
      name: 'names holding the text between elements more often than a cut is tried',
      text: JSON.stringify(
        Array.from({ length: 5 }, (_, i) => measurement(`${i}${'},{'.repeat(20)}`, { metadata: { note: '},{' } })),
      ),
    },
    { name: 'white space around and between', text: ' \n[ {"id":"a","name":"a"} ,\n\t{"id":"b","name":"b"} ]\r\n' },
  ];
  for (const { name, text } of answers)
    it(`${name}: the runs together are the whole answer`, () => {
      const whole = JSON.parse(text) as unknown[];
      for (const first of [1, 2, 3, 200, Number.POSITIVE_INFINITY]) {
        const reader = new ListingReader(text);
        const read = [...reader.next(first)];
        while (!reader.done) read.push(...reader.next(first === 1 ? 1 : 2000));
        expect(read).toEqual(whole);
        // The rest at once, after a first run or before any.
        const rest = new ListingReader(text);
        expect([...rest.next(first), ...rest.rest()]).toEqual(whole);
        expect(rest.done).toBe(true);
      }
      expect(new ListingReader(text).rest()).toEqual(whole);
    });

  it('tells about how many elements are left from the length of those read', () => {
    const reader = new ListingReader(JSON.stringify(many));
    expect(reader.estimateLeft()).toBe(0);
    const first = reader.next(48 * 1024).length;
    expect(first).toBeGreaterThan(200);
    expect(Math.abs(reader.estimateLeft() - (10_000 - first))).toBeLessThan(100);
    reader.rest();
    expect(reader.estimateLeft()).toBe(0);
  });

  it('a 64-bit integer keeps its digits in any run', () => {
    // Runs of one element each: the second begins at the integer's element.
    const reader = new ListingReader(
      '[{"id":"a","name":"a"},{"id":"x","name":"x","metadata":{"rows":9007199254740993}}]',
    );
    expect(reader.next(1)).toEqual([{ id: 'a', name: 'a' }]);
    expect(reader.next(1)).toEqual([{ id: 'x', name: 'x', metadata: { rows: '9007199254740993' } }]);
  });

  it('an answer that is not an array is read whole', () => {
    expect(new ListingReader('null').next(5)).toEqual([]);
    expect(new ListingReader(' null ').rest()).toEqual([]);
  });

  const broken = [
    '[',
    '[{"id":"a","name":"a"}',
    '[{"id":"a","name":"a"},]',
    '[{"id":"a"},,{"id":"b"}]',
    '[,{"id":"a"}]',
    '[{"id":"a","name":"unterminated}]',
    '[{"id":"a"}}',
    '[{"id":"a"},{"id":"b"}] trailing',
    '[{"id":"a"},{"id":"b" "name":"b"}]',
  ];
  for (const text of broken)
    it(`a broken answer fails as a broken answer, in runs as whole: ${text}`, () => {
      expect(() => JSON.parse(text)).toThrow(SyntaxError);
      expect(() => new ListingReader(text).rest()).toThrow(SyntaxError);
      expect(() => {
        const reader = new ListingReader(text);
        while (!reader.done) reader.next(1);
      }).toThrow(SyntaxError);
    });
});
