import { describe, expect, it } from 'vitest';

import { importErrorText } from './importErrors';

const t = (key: string, options?: Record<string, unknown>) => `${key}${options ? JSON.stringify(options) : ''}`;

describe('import failures in the page language', () => {
  it.each([
    ['第 4 行引号未闭合', 'import.errors.unclosed_quote{"line":4}'],
    [
      '数据转换失败: 无效的数字值: bad',
      'import.errors.conversion{"detail":"import.errors.bad_number{\\"value\\":\\"bad\\"}"}',
    ],
    ['写入数据失败: boom（已写入 5000 行）', 'import.errors.write_partly{"detail":"boom","count":5000}'],
    ['JSON 解析失败: 文本意外结束', 'import.errors.json_truncated{}'],
    ['unable to parse', 'unable to parse'],
  ])('%s', (text, expected) => {
    expect(importErrorText(text, t)).toBe(expected);
  });
});
