import { describe, expect, it } from 'vitest';

import fixture from '../../../../tests/fixtures/query/answers.json';
import { parseAnswer } from '@core';

import { AnswerScanner } from './answerScanner';

function inPieces(text: string, size: number): AnswerScanner {
  const scanner = new AnswerScanner();
  for (let at = 0; at < text.length; at += size) scanner.push(text.slice(at, at + size));
  return scanner;
}

// Texts written to break a reader that cuts at the wrong place: brackets, commas, quotes and
// backslashes inside texts, escapes split between pieces, names with escapes, rows of any kind.
const crafted: [string, string][] = [
  [
    'texts that look like structure',
    '{"results":[{"series":[{"name":"a]\\",[","columns":["time","v"],"values":[["x\\\\",1],["],[\\"",2],["\\\\\\"",3],["\\u005d",-0.5e-3]]}]}],"data":"results"}',
  ],
  [
    'a name with escapes and rows of objects',
    '{"results":[{"series":[{"name":"c","columns":["v"],"values":[[{"k":[1,{"x":"]"}]}],[[[]]],[null],[true]],"tags":{"h":"a"}}]}],"s\\"eries":{"values":[[1]]}}',
  ],
  [
    'plain rows in "data" and empty arrays',
    '{"results":[{"series":[{"name":"n","columns":[],"values":[]}]}],"columns":["a","b"],"data":[[1,"x"],[2,"y"],[]],"messages":[]}',
  ],
  [
    'long integers stay exact',
    '{"results":[{"series":[{"columns":["v"],"values":[[9223372036854775807],[-9007199254740993]]}]}]}',
  ],
  ['whitespace between everything', ' { "results" : [ { "series" : [ { "values" : [ [ 1 , 2 ] ,\n [ 3 ] ] } ] } ] } '],
  ['not an object', '[[1,2],[3]]'],
];

describe('AnswerScanner', () => {
  const cases: [string, string][] = [
    ...fixture.cases.map((entry): [string, string] => [entry.name, entry.answer]),
    ...crafted,
  ];

  it.each(cases)('reads %s in pieces of any size as the whole text reads', (_name, text) => {
    const whole = parseAnswer(text);
    for (const size of [1, 2, 3, 7, 64, text.length]) expect(inPieces(text, size).finish()).toEqual(whole);
  });

  it('reads many rows in blocks and has the first series and its rows before the end', () => {
    const rows = Array.from({ length: 30_000 }, (_, row) => [`2026-01-01T00:00:${row}Z`, row, `t,"]${row}`]);
    const text = JSON.stringify({
      results: [
        { statement_id: 0, series: [{ name: 'cpu', columns: ['time', 'v', 'note'], values: rows, tags: { h: 'a' } }] },
      ],
      data: 'results',
    });
    const scanner = new AnswerScanner();
    const half = Math.floor(text.length / 2);
    for (let at = 0; at < half; at += 65_536) scanner.push(text.slice(at, Math.min(at + 65_536, half)));
    expect(scanner.firstSeries).toEqual({ name: 'cpu', columns: ['time', 'v', 'note'] });
    const early = scanner.firstRows.length;
    expect(early).toBeGreaterThan(1_000);
    expect(early).toBeLessThan(30_000);
    expect(scanner.firstRows.slice(0, 3)).toEqual(rows.slice(0, 3));
    scanner.push(text.slice(half));
    expect(scanner.finish()).toEqual(JSON.parse(text));
  });

  it.each([
    ['cut off inside a row', '{"results":[{"series":[{"values":[[1,2],[3'],
    ['cut off inside a text', '{"results":[{"series":[{"name":"cp'],
    ['a row that is no JSON', '{"results":[{"series":[{"values":[[1,2],[3,,]]}]}]}'],
    ['text after the end', '{"a":1}}'],
    ['nested too deeply', `${'['.repeat(600)}${']'.repeat(600)}`],
  ])('refuses an answer %s', (_name, text) => {
    expect(() => inPieces(text, 5).finish()).toThrow();
  });
});
