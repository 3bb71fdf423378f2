import { describe, expect, it } from 'vitest';

import { parseListing } from './treeApi';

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
