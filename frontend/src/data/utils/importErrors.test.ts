import { describe, expect, it } from 'vitest';

import { BackendFailure } from '@core';

import { importErrorText, partialWrite, serverReason } from './importErrors';

const t = (key: string, options?: Record<string, unknown>) => `${key}${options ? JSON.stringify(options) : ''}`;

describe('import failures in the page language', () => {
  it.each([
    ['第 4 行引号未闭合', 'import.errors.unclosed_quote{"line":4}'],
    [
      '数据转换失败: 无效的数字值: bad',
      'import.errors.conversion{"detail":"import.errors.bad_number{\\"value\\":\\"bad\\"}"}',
    ],
    ['写入数据失败: boom（已写入 5000 行）', 'import.errors.write_partly{"detail":"boom","count":5000}'],
    [
      '数据转换失败: 第 7 行: 字段 v 是 integer 类型，值 1.5 不能写入',
      'import.errors.conversion{"detail":"import.errors.line{\\"line\\":7,\\"detail\\":\\"import.errors.field_type{\\\\\\"name\\\\\\":\\\\\\"v\\\\\\",\\\\\\"kind\\\\\\":\\\\\\"import.kinds.integer\\\\\\",\\\\\\"value\\\\\\":\\\\\\"1.5\\\\\\"}\\"}"}',
    ],
    ['第 3 行超过 64 MiB，无法导入', 'import.errors.line_too_long{"line":3}'],
    ['只能导入普通文件: /tmp/pipe', 'import.errors.not_regular{"path":"/tmp/pipe"}'],
    [
      '第 2 行格式错误：字段值无效: abc',
      'import.errors.line_protocol{"line":2,"detail":"import.errors.lp_value{\\"value\\":\\"abc\\"}"}',
    ],
    [
      '批次写入失败: 写入失败 (400 Bad Request): {"error":"partial write: field type conflict dropped=1"}',
      'import.errors.write{"detail":"partial write: field type conflict dropped=1"}',
    ],
    ['JSON 解析失败: 文本意外结束', 'import.errors.json_truncated{}'],
    ['unable to parse', 'unable to parse'],
  ])('%s', (text, expected) => {
    expect(importErrorText(text, t)).toBe(expected);
  });
});

describe('partial writes', () => {
  it("reads the counts and the server's own reason", () => {
    expect(
      partialWrite(
        '写入数据失败: 数据写入失败: {"error":"partial write: points beyond retention policy dropped=1"}（已写入 2 行，被拒绝 1 行）',
      ),
    ).toEqual({ written: 2, rejected: 1, reason: 'partial write: points beyond retention policy dropped=1' });
    expect(partialWrite('写入数据失败: boom（已写入 0 行，被拒绝 3 行）')).toBeNull();
    // A failure with its record: the counts and the server's words from it, whatever its text says.
    const record = (key: string, args: string[]) =>
      new BackendFailure('写入数据失败: x（已写入 9 行，被拒绝 9 行）', {
        kind: 'write',
        text: 'x',
        message: 'x',
        key,
        args,
        causes: [],
        detail: { status: 400, server: 'partial write: dropped=1' },
      });
    expect(partialWrite(record('import_write_partly', ['2', '1']))).toEqual({
      written: 2,
      rejected: 1,
      reason: 'partial write: dropped=1',
    });
    expect(partialWrite(record('import_write_partly', ['0', '3']))).toBeNull();
    expect(partialWrite(record('import_write_failed', []))).toBeNull();
    expect(partialWrite('写入数据失败: boom')).toBeNull();
  });

  it.each([
    ['批次写入失败: 数据写入失败: {"error":"partial write: x"}', 'partial write: x'],
    [
      '批次写入失败: 写入失败 (422 Unprocessable Entity): {"code":"unprocessable entity","message":"failure writing points to database: partial write: y"}',
      'partial write: y',
    ],
    ['批次写入失败: 数据写入请求失败: connection refused', '数据写入请求失败: connection refused'],
  ])('%s', (text, reason) => {
    expect(serverReason(text)).toBe(reason);
  });
});
