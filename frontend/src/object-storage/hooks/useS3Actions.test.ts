import { describe, expect, it } from 'vitest';

import { freeCopyName } from './useS3Actions';

describe('the name of a copy pasted into its own folder', () => {
  it.each([
    ['a file: before its extension', 'report.csv', false, [], 'report (1).csv'],
    ['the next number free', 'report.csv', false, ['report (1).csv', 'report (2).csv'], 'report (3).csv'],
    ['a gap is taken first', 'report.csv', false, ['report (2).csv'], 'report (1).csv'],
    ['a name without an extension', 'README', false, [], 'README (1)'],
    ['a hidden file keeps its leading dot', '.env', false, [], '.env (1)'],
    ['a folder: after its whole name', 'v1.2', true, ['v1.2 (1)'], 'v1.2 (2)'],
  ])('%s', (_name, name, folder, taken, expected) => {
    expect(freeCopyName(name, folder, new Set(taken))).toBe(expected);
  });
});
