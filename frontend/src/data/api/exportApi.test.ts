import { describe, expect, it } from 'vitest';

import { failureRecord, type ImportFault } from '@core';

import { exportFailure, type ExportAnswer } from './exportApi';

const answer = (errors: string[], faults?: ImportFault[]): ExportAnswer => ({
  success: false,
  message: `导出失败: ${errors.join(', ')}`,
  file_path: null,
  row_count: 3,
  file_size: 0,
  duration: 1,
  errors,
  ...(faults ? { faults } : {}),
});

const DISK: ImportFault = {
  kind: 'io',
  key: 'export_write_failed',
  args: [],
  text: '写入导出文件失败',
  message: '写入导出文件失败: File too large',
  causes: [{ kind: 'io', text: 'File too large', message: 'File too large' }],
  line: 0,
};

describe('a failed export', () => {
  it.each([
    { name: 'with its record', given: answer([DISK.message], [DISK]), text: DISK.message, record: DISK },
    { name: 'from an answer without records', given: answer(['导出已取消']), text: '导出已取消', record: null },
    { name: 'without an error of its own', given: answer([]), text: '导出失败: ', record: null },
  ])('fails $name', ({ given, text, record }) => {
    const failure = exportFailure(given);
    expect(failure.message).toBe(text);
    expect(failureRecord(failure)).toEqual(record);
  });
});
