import { describe, expect, it } from 'vitest';

import { errorPlace, failureMarks } from './errorPlace';

describe('errorPlace', () => {
  it.each([
    ['error parsing query: found EOF, expected identifier at line 1, char 35', { line: 1, column: 35 }],
    ['compilation failed: error @2:5-2:9: undefined identifier x', { line: 2, column: 5, endLine: 2, endColumn: 9 }],
    ["701: Error occurred while parsing SQL: line 1:7 mismatched input 'FRM'", { line: 1, column: 8 }],
    ['database not found: x', null],
  ])('%s', (text, place) => {
    expect(errorPlace(text)).toEqual(place);
  });
});

describe('failureMarks', () => {
  it('marks the word at the place of the failed statement only', () => {
    const text = 'SELECT * FROM cpu;\nSELECT usage FRM cpu';
    const marks = failureMarks(
      text,
      ['SELECT * FROM cpu;', 'SELECT usage FRM cpu'],
      [undefined, 'error parsing query: found FRM, expected FROM at line 1, char 14'],
    );
    expect(marks).toHaveLength(1);
    expect(text.slice(marks[0]!.from, marks[0]!.to)).toBe('FRM');
  });

  it('marks the last character when the place is past the end', () => {
    const text = 'SELECT usage FROM cpu WHERE host = ';
    const [mark] = failureMarks(text, [text.trim()], ['found EOF at line 1, char 35']);
    expect(text.slice(mark!.from, mark!.to)).toBe('=');
  });

  it('marks the first line of a statement that was sent changed', () => {
    const text = 'SELECT * FROM cpu -- note\nWHERE x';
    const [mark] = failureMarks(text, ['SELECT * FROM cpu WHERE time > now() - 1h AND x'], ['bad at line 1, char 3']);
    expect(text.slice(mark!.from, mark!.to)).toBe('SELECT * FROM cpu -- note');
  });
});
