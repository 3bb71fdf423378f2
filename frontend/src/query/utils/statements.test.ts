import { describe, expect, it } from 'vitest';

import {
  dropTarget,
  formatSQL,
  getAllStatements,
  getCurrentStatement,
  getStatementType,
  hasComments,
  insertTarget,
  parseMultipleSQL,
  parseStatements,
  removeComments,
  StatementParser,
} from './statements';

describe('getCurrentStatement', () => {
  const rows = [
    { name: 'cursor right after the first semicolon', text: 'SELECT 1; SELECT 2', cursor: 9, expected: 'SELECT 1;' },
    { name: 'cursor at the end', text: 'SELECT 1; SELECT 2', cursor: 18, expected: 'SELECT 2' },
    { name: 'cursor inside the first', text: 'SELECT 1; SELECT 2', cursor: 3, expected: 'SELECT 1;' },
    { name: 'cursor in the blank between', text: 'SELECT 1;\n\nSELECT 2', cursor: 10, expected: 'SELECT 2' },
    { name: 'cursor after trailing blanks', text: 'SELECT 1;   ', cursor: 12, expected: 'SELECT 1;' },
  ];
  it.each(rows)('$name', ({ text, cursor, expected }) => {
    expect(getCurrentStatement(text, cursor)?.statement).toBe(expected);
  });

  it('gives offsets of the statement', () => {
    expect(getCurrentStatement('  SELECT 1;', 4)).toEqual({ start: 2, end: 11, statement: 'SELECT 1;' });
  });

  it('gives nothing for a blank text', () => {
    expect(getCurrentStatement('   ', 1)).toBeNull();
  });
});

describe('getAllStatements', () => {
  const rows = [
    {
      name: 'semicolon in single quotes',
      text: "SELECT ';' FROM a; SELECT 2",
      expected: ["SELECT ';' FROM a;", 'SELECT 2'],
    },
    { name: 'semicolon in double quotes', text: 'SELECT * FROM "a;b"', expected: ['SELECT * FROM "a;b"'] },
    { name: 'semicolon after --', text: 'SELECT 1 -- x; y\n; SELECT 2', expected: ['SELECT 1 -- x; y\n;', 'SELECT 2'] },
    { name: 'semicolon after #', text: 'SELECT 1 # x; y', expected: ['SELECT 1 # x; y'] },
    { name: 'semicolon in a block comment', text: 'SELECT /* ; */ 1', expected: ['SELECT /* ; */ 1'] },
    { name: "doubled quote it''s", text: "SELECT 'it''s'; SELECT 2", expected: ["SELECT 'it''s';", 'SELECT 2'] },
    { name: 'backslash-escaped quote', text: "SELECT 'a\\';b'; SELECT 2", expected: ["SELECT 'a\\';b';", 'SELECT 2'] },
    {
      name: 'semicolon in a regex',
      text: 'SELECT * FROM a WHERE h =~ /x;y/',
      expected: ['SELECT * FROM a WHERE h =~ /x;y/'],
    },
  ];
  it.each(rows)('$name', ({ text, expected }) => {
    expect(getAllStatements(text)).toEqual(expected);
  });

  it('splits IoTDB text with backquoted names', () => {
    expect(getAllStatements('SELECT `a;b` FROM root.sg; SHOW DEVICES', 'iotdb-sql')).toEqual([
      'SELECT `a;b` FROM root.sg;',
      'SHOW DEVICES',
    ]);
  });
});

describe('parseStatements', () => {
  const rows = [
    {
      name: 'comment between two statements is not sent',
      text: 'SELECT * FROM cpu; -- note; SELECT 1',
      expected: ['SELECT * FROM cpu;'],
    },
    {
      name: 'comment on its own line before the next statement',
      text: 'SELECT * FROM cpu; -- note\nSELECT 1',
      expected: ['SELECT * FROM cpu;', 'SELECT 1'],
    },
    {
      name: 'a # inside a regex is not a comment',
      text: 'SELECT * FROM cpu WHERE host =~ /web#1/',
      expected: ['SELECT * FROM cpu WHERE host =~ /web#1/'],
    },
    { name: 'block comment removed', text: 'SELECT /* all */ * FROM a', expected: ['SELECT  * FROM a'] },
    { name: 'only semicolons and blanks', text: ' ; ;\n', expected: [] },
  ];
  it.each(rows)('$name', ({ text, expected }) => {
    expect(parseStatements(text)).toEqual(expected);
  });
});

describe('statement helpers', () => {
  it('types statements by their first word', () => {
    const rows: [string, string][] = [
      ['select * from a', 'SELECT'],
      ['  -- c\n DROP MEASUREMENT a', 'DROP'],
      ['delete from a', 'DELETE'],
      ['SHOW DATABASES', 'SHOW'],
      ['ALTER RETENTION POLICY', 'UNKNOWN'],
      ['', 'UNKNOWN'],
    ];
    for (const [text, type] of rows) expect(getStatementType(text), text).toBe(type);
  });

  it('keeps original and cleaned text', () => {
    expect(parseMultipleSQL('-- c\nSELECT 1; drop database x')).toEqual([
      { original: '-- c\nSELECT 1;', cleaned: 'SELECT 1;', isEmpty: false, type: 'SELECT' },
      { original: 'drop database x', cleaned: 'drop database x', isEmpty: false, type: 'DROP' },
    ]);
  });

  it('finds comments only outside quotes', () => {
    expect(hasComments("SELECT '-- no'")).toBe(false);
    expect(hasComments('SELECT 1 /* yes */')).toBe(true);
    expect(removeComments("SELECT '#x' # y\n1")).toBe("SELECT '#x' \n1");
  });

  it('folds white space but keeps quoted text and line comment ends', () => {
    expect(formatSQL("SELECT   'a   b'\n\t FROM x ;  SELECT 2")).toBe("SELECT 'a   b' FROM x;SELECT 2");
    expect(formatSQL('SELECT 1 -- c\n FROM x')).toBe('SELECT 1 -- c\nFROM x');
  });
});

describe('StatementParser', () => {
  it('splits with comments kept and sends them stripped', () => {
    const text = "SELECT * FROM cpu; -- note; x\nSELECT ';' FROM m";
    expect(StatementParser.splitSQLStatements(text)).toEqual(['SELECT * FROM cpu;', "-- note; x\nSELECT ';' FROM m"]);
    expect(StatementParser.parseStatements(text)).toEqual(['SELECT * FROM cpu;', "SELECT ';' FROM m"]);
  });
});

describe('what a DROP or an INSERT names, read from tokens', () => {
  const drops = [
    { name: 'a database', text: 'drop  database "db"', expected: 'DATABASE' },
    { name: 'a measurement after a comment', text: '/* old */ DROP MEASUREMENT cpu', expected: 'MEASUREMENT' },
    { name: 'a series whose name says DROP DATABASE', text: 'DROP SERIES FROM "DROP DATABASE x"', expected: null },
    { name: 'no DROP at all', text: "SELECT * FROM m WHERE t = 'DROP DATABASE'", expected: null },
  ] as const;
  it.each(drops)('DROP: $name', ({ text, expected }) => {
    expect(dropTarget(text, 'influxql')).toBe(expected);
  });

  const inserts = [
    { name: 'line protocol', text: 'INSERT cpu,host=a value=1', dialect: 'influxql', expected: 'cpu' },
    { name: 'a quoted name after INTO', text: 'insert into "my m" values', dialect: 'influxql', expected: 'my m' },
    {
      name: 'an IoTDB device path',
      text: 'INSERT INTO root.sg.d1(timestamp, s1) VALUES (1, 2)',
      dialect: 'iotdb-sql',
      expected: 'root.sg.d1',
    },
    { name: 'not an INSERT', text: 'SELECT * INTO x FROM y', dialect: 'influxql', expected: null },
  ] as const;
  it.each(inserts)('INSERT: $name', ({ text, dialect, expected }) => {
    expect(insertTarget(text, dialect)).toBe(expected);
  });
});
