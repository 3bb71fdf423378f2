import { describe, expect, it } from 'vitest';

import { BackendFailure, type FailureLink, type FailureRecord } from '@core';

import { faultFailure, faultReason, importFailureText, partialWrite } from './importErrors';

const t = (key: string, options?: Record<string, unknown>) => `${key}${options ? JSON.stringify(options) : ''}`;

// A failure as the back end sends it: its links outermost first, each [key, args, text], and what
// the server said.
function failure(links: Array<[string | undefined, string[], string]>, server?: string): BackendFailure {
  const [head, ...rest] = links.map(([key, args, text]): FailureLink => ({
    kind: 'argument',
    text,
    ...(key ? { key, args } : {}),
  }));
  const record: FailureRecord = {
    ...(head as FailureLink),
    message: links.map(([, , text]) => text).join(': '),
    causes: rest.map((link, index) => ({
      ...link,
      message: links
        .slice(index + 1)
        .map(([, , text]) => text)
        .join(': '),
    })),
    ...(server ? { detail: { status: 400, server } } : {}),
  };
  return new BackendFailure(record.message, record);
}

describe('import failures in the page language', () => {
  it.each([
    ['an open quote', failure([['csv_open_quote', ['4'], 'q']]), 'import.errors.unclosed_quote{"line":4}'],
    [
      'a bad cell under the conversion',
      failure([
        ['import_conversion_failed', [], 'c'],
        ['cell_not_number', ['bad'], 'n'],
      ]),
      'import.errors.conversion{"detail":"import.errors.bad_number{\\"value\\":\\"bad\\"}"}',
    ],
    [
      'a field of another type on a line',
      failure([
        ['import_conversion_failed', [], 'c'],
        ['row_failed', ['7'], 'r'],
        ['field_kind_misfit', ['v', 'integer', '1.5'], 'f'],
      ]),
      'import.errors.conversion{"detail":"import.errors.line{\\"line\\":7,\\"detail\\":\\"import.errors.field_type{\\\\\\"name\\\\\\":\\\\\\"v\\\\\\",\\\\\\"kind\\\\\\":\\\\\\"import.kinds.integer\\\\\\",\\\\\\"value\\\\\\":\\\\\\"1.5\\\\\\"}\\"}"}',
    ],
    [
      'a line of bad line protocol',
      failure([
        ['line_malformed', ['2'], 'm'],
        ['lp_value_invalid', ['abc'], 'v'],
      ]),
      'import.errors.line_protocol{"line":2,"detail":"import.errors.lp_value{\\"value\\":\\"abc\\"}"}',
    ],
    [
      "a refused write: the server's words",
      failure(
        [
          ['batch_write_failed', [], 'b'],
          [undefined, [], '写入失败 (400 Bad Request)'],
        ],
        'partial write: field type conflict dropped=1',
      ),
      'import.errors.write{"detail":"partial write: field type conflict dropped=1"}',
    ],
    [
      'an IoTDB write after rows were written',
      failure([['import_written_before', ['5000'], 'w']], 'boom'),
      'import.errors.write_partly{"count":5000,"detail":"boom"}',
    ],
    [
      "a text value the back end quoted: the sentence's quotes alone",
      failure([
        ['row_failed', ['3'], 'r'],
        ['field_kind_misfit', ['v', 'integer', '"abc"'], 'f'],
      ]),
      'import.errors.line{"line":3,"detail":"import.errors.field_type{\\"name\\":\\"v\\",\\"kind\\":\\"import.kinds.integer\\",\\"value\\":\\"abc\\"}"}',
    ],
    [
      'rows without a time, naming the choice the dialog offers',
      failure([['import_rows_without_time', ['2', '3'], 't']]),
      'import.errors.timeless{"first":2,"second":3}',
    ],
    ['a library text without a key', failure([[undefined, [], 'unable to parse']]), 'unable to parse'],
    ['a bare text', 'unable to parse', 'unable to parse'],
  ])('%s', (_name, given, expected) => {
    expect(importFailureText(given, t)).toBe(expected);
  });
});

describe('partial writes', () => {
  const partly = (args: string[], server?: string) =>
    failure(
      [
        ['import_write_partly', args, '写入数据失败: x（已写入 9 行，被拒绝 9 行）'],
        [undefined, [], '写入失败 (400 Bad Request)'],
      ],
      server,
    );

  it("reads the counts and the server's own words from the record, whatever its text says", () => {
    expect(partialWrite(partly(['2', '1'], 'partial write: dropped=1'), t)).toEqual({
      written: 2,
      rejected: 1,
      unknown: 0,
      reason: 'partial write: dropped=1',
    });
    // Points sent when the server went away are told apart from those it refused.
    expect(partialWrite(partly(['0', '0', '5000'], 'x'), t)).toEqual({
      written: 0,
      rejected: 0,
      unknown: 5000,
      reason: 'x',
    });
    expect(partialWrite(partly(['0', '3'], 'x'), t)).toBeNull();
    expect(partialWrite(failure([['import_write_failed', [], 'w']]), t)).toBeNull();
    expect(partialWrite('写入数据失败: boom（已写入 2 行，被拒绝 1 行）', t)).toBeNull();
  });

  it("takes a fault of an answer's list by its record", () => {
    const fault = { ...partly(['2', '1'], 'partial write: y').record, line: 0 };
    expect(faultReason(faultFailure(fault, 'text'), t)).toBe('partial write: y');
    // Without its record (an answer of an older back end) the text stands as it came.
    expect(faultReason(faultFailure(undefined, 'unable to parse'), t)).toBe('unable to parse');
  });
});
