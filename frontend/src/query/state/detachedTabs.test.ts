import { beforeEach, describe, expect, it } from 'vitest';

import { detachedRecords, forgetDetached, orphanedRecords, rememberDetached } from './detachedTabs';

const record = (id: string, content = 'SELECT 1') => ({ id, title: id, content, type: 'query', modified: true });

describe('detached tab records', () => {
  beforeEach(() => localStorage.clear());

  it('keeps the last text of each tab until it is forgotten', () => {
    rememberDetached(record('a'));
    rememberDetached(record('a', 'SELECT 2'));
    rememberDetached(record('b'));
    localStorage.setItem('detached-tab-record-broken', '{');
    expect(detachedRecords().map((entry) => [entry.id, entry.content])).toEqual([
      ['a', 'SELECT 2'],
      ['b', 'SELECT 1'],
    ]);
    expect(localStorage.getItem('detached-tab-record-broken')).toBeNull();
    forgetDetached('a');
    expect(detachedRecords().map((entry) => entry.id)).toEqual(['b']);
  });

  it('brings back only the tabs whose windows are gone', () => {
    const records = [record('tab-1'), record('tab-2')];
    expect(orphanedRecords(records, ['main', 'detached-tab-tab-2-1718000000000']).map((entry) => entry.id)).toEqual([
      'tab-1',
    ]);
    expect(orphanedRecords(records, ['main'])).toHaveLength(2);
  });
});
