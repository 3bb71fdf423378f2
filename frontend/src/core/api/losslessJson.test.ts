import { describe, expect, it } from 'vitest';

import { parseAnswer } from './losslessJson';

describe('parseAnswer', () => {
  it.each([
    ['an integer past 2^53 keeps its digits', '{"v":9007199254740993}', { v: '9007199254740993' }],
    [
      'the largest int64',
      '[9223372036854775807,-9223372036854775808]',
      ['9223372036854775807', '-9223372036854775808'],
    ],
    ['a safe 16-digit integer stays a number', '[1234567890123456]', [1234567890123456]],
    [
      'digits inside a text are left alone',
      '{"s":"id 12345678901234567890 \\" 99999999999999999"}',
      { s: 'id 12345678901234567890 " 99999999999999999' },
    ],
    [
      'long fractions and exponents stay numbers',
      '[0.12345678901234567, 12345678901234567e2, 1.5]',
      JSON.parse('[0.12345678901234567, 12345678901234567e2, 1.5]'),
    ],
    [
      'after a colon with blanks and in nested rows',
      '{"values": [[ 18446744073709551615 , null]]}',
      { values: [['18446744073709551615', null]] },
    ],
    ['a large exponent without a run of digits stays a number', '[1e300, -2e20]', [1e300, -2e20]],
    [
      'deep inside objects and rows',
      '{"a":[{"b":[1,{"c":-9007199254740993}]}],"d":2}',
      { a: [{ b: [1, { c: '-9007199254740993' }] }], d: 2 },
    ],
    ['a key of digits is a text', '{"12345678901234567890":1}', { '12345678901234567890': 1 }],
  ])('%s', (_name, text, expected) => {
    expect(parseAnswer(text)).toEqual(expected);
  });

  it('fails on text that is not JSON, as JSON.parse does', () => {
    expect(() => parseAnswer('{"v": 12345678901234567890')).toThrow(SyntaxError);
  });
});
