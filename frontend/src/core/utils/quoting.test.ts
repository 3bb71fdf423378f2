import { describe, expect, it } from 'vitest';

import {
  csvField,
  likeToRegexLiteral,
  quoteBacktickIdentifier,
  quoteFluxString,
  quoteInfluxIdentifier,
  quoteInfluxName,
  quoteInfluxString,
  quoteIotdbNode,
  quoteIotdbPath,
  quoteLineProtocolString,
  quoteSqlIdentifier,
  quoteSqlString,
} from './quoting';

// Each text stays one name or one literal in its language, whatever quotes or escapes it holds.
describe('quoting', () => {
  it.each([
    { quote: quoteInfluxName, text: 'cpu', quoted: '"cpu"' },
    { quote: quoteInfluxName, text: 'x" ; DROP DATABASE "y', quoted: '"x\\" ; DROP DATABASE \\"y"' },
    { quote: quoteInfluxName, text: 'a\\"', quoted: '"a\\\\\\""' },
    { quote: quoteInfluxIdentifier, text: 'cpu_1', quoted: 'cpu_1' },
    { quote: quoteInfluxIdentifier, text: 'select', quoted: '"select"' },
    { quote: quoteInfluxIdentifier, text: 'cpu-load', quoted: '"cpu-load"' },
    { quote: quoteInfluxString, text: "it's \\", quoted: "'it\\'s \\\\'" },
    { quote: quoteFluxString, text: 'a"${b}\\', quoted: '"a\\"\\${b}\\\\"' },
    { quote: quoteSqlIdentifier, text: 'a"b', quoted: '"a""b"' },
    { quote: quoteBacktickIdentifier, text: 'a`b', quoted: '`a``b`' },
    { quote: quoteSqlString, text: "o'clock", quoted: "'o''clock'" },
    { quote: quoteLineProtocolString, text: 'say "hi" \\', quoted: '"say \\"hi\\" \\\\"' },
    { quote: quoteIotdbNode, text: 'd1', quoted: 'd1' },
    { quote: quoteIotdbNode, text: '温度', quoted: '温度' },
    { quote: quoteIotdbNode, text: '123', quoted: '`123`' },
    { quote: quoteIotdbNode, text: '1e5', quoted: '`1e5`' },
    { quote: quoteIotdbNode, text: 'x`y', quoted: '`x``y`' },
    { quote: quoteIotdbPath, text: 'root.sg.d1', quoted: 'root.sg.d1' },
    { quote: quoteIotdbPath, text: 'root.sg.my-device', quoted: 'root.sg.`my-device`' },
    { quote: quoteIotdbPath, text: 'root.sg.`a.b`', quoted: 'root.sg.`a.b`' },
    { quote: quoteIotdbPath, text: 'root.sg.x`y', quoted: 'root.sg.`x``y`' },
    { quote: likeToRegexLiteral, text: 'cpu_%/x.y', quoted: '/^cpu..*\\/x\\.y$/' },
    { quote: csvField, text: 'plain', quoted: 'plain' },
    { quote: csvField, text: 'a,"b"', quoted: '"a,""b"""' },
    { quote: csvField, text: 'line\rbreak', quoted: '"line\rbreak"' },
  ])('$quote.name: $text', ({ quote, text, quoted }) => {
    expect(quote(text)).toBe(quoted);
  });

  it('quotes a CSV field that holds its separator', () => {
    expect(csvField('a;b', ';')).toBe('"a;b"');
    expect(csvField('a;b')).toBe('a;b');
  });
});
