import { describe, expect, it } from 'vitest';

import fixture from '../../../../tests/fixtures/query/answers.json';
import { parseAnswer } from './losslessJson';
import { queryResultOf, type QueryAnswer } from './queryAnswer';

describe('queryResultOf', () => {
  // The texts the back end's writer is tested against: each answer read is its whole record.
  it.each(fixture.cases.map((entry) => [entry.name, entry.answer, entry.result]))('%s', (_name, answer, result) => {
    const read = queryResultOf(parseAnswer(answer));
    // Same members, values and member order as the record the answer stands for.
    expect(JSON.stringify(read)).toBe(JSON.stringify(parseAnswer(result)));
  });

  it('shares the rows of the series instead of copying them', () => {
    const answer = parseAnswer(fixture.cases[0]?.answer ?? '') as QueryAnswer;
    const series = answer.results?.[0]?.series ?? [];
    const read = queryResultOf<QueryAnswer>(answer);
    expect(read.data?.[0]).toBe(series[0]?.values?.[0]);
    expect(read.data?.[2]).toBe(series[1]?.values?.[0]);
    expect(read.data).not.toBe(series[0]?.values);
    // Read again, it is the same record.
    expect(queryResultOf(read)).toEqual(read);
  });

  it.each([
    ['null', null],
    ['a text', 'results'],
    ['a list', [{ data: 'results' }]],
    ['a record without results', { data: 'results', columns: [] }],
    [
      'series that are not lists',
      { results: [{ series: 'x' }, null, { series: [null, { values: 3 }] }], data: 'results' },
    ],
  ])('copes with %s', (_name, answer) => {
    const read = queryResultOf<QueryAnswer>(structuredClone(answer));
    if (answer && typeof answer === 'object' && !Array.isArray(answer)) expect(read.data).toEqual([]);
    else expect(read).toEqual(answer);
  });
});
