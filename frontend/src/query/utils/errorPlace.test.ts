import { describe, expect, it } from 'vitest';

import { failureMarks } from './errorPlace';

describe('failureMarks', () => {
  it('marks the word at the place of the failed statement only', () => {
    const text = 'SELECT * FROM cpu;\nSELECT usage FRM cpu';
    const marks = failureMarks(
      text,
      ['SELECT * FROM cpu;', 'SELECT usage FRM cpu'],
      [{}, { error: 'found FRM, expected FROM', place: { line: 1, column: 14 } }],
    );
    expect(marks).toHaveLength(1);
    expect(text.slice(marks[0]!.from, marks[0]!.to)).toBe('FRM');
  });

  it('marks a range the server gives, on a later line', () => {
    const text = 'from(bucket: "b")\n  |> nosuch()';
    const [mark] = failureMarks(
      text,
      [text],
      [{ error: 'undefined identifier nosuch', place: { line: 2, column: 6, endLine: 2, endColumn: 12 } }],
    );
    expect(text.slice(mark!.from, mark!.to)).toBe('nosuch');
  });

  it('marks the last character when the place is past the end', () => {
    const text = 'SELECT usage FROM cpu WHERE host = ';
    const [mark] = failureMarks(text, [text.trim()], [{ error: 'found EOF', place: { line: 1, column: 35 } }]);
    expect(text.slice(mark!.from, mark!.to)).toBe('=');
  });

  it('marks the first line of a failed statement without a place, or one that was sent changed', () => {
    const text = 'SELECT * FROM cpu -- note\nWHERE x';
    for (const failure of [{ error: 'bad' }, { error: 'bad', place: { line: 1, column: 3 } }]) {
      const [mark] = failureMarks(text, ['SELECT * FROM cpu WHERE time > now() - 1h AND x'], [failure]);
      expect(text.slice(mark!.from, mark!.to)).toBe('SELECT * FROM cpu -- note');
    }
  });

  it('reads no place out of the failure text', () => {
    const text = 'SELECT usage FRM cpu';
    const [mark] = failureMarks(text, [text], [{ error: 'found FRM, expected FROM at line 1, char 14' }]);
    expect(text.slice(mark!.from, mark!.to)).toBe(text);
  });
});
