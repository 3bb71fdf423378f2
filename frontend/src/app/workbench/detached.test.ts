import { describe, expect, it } from 'vitest';

import { parseDetachedTab } from '../AppContent';
import { createSerialQueue } from '../menu/MenuBridge';
import { databasesOf } from './DetachedTabWindow';

describe('detached tab address', () => {
  it('reads the tab, refuses text that is not one, and ignores a missing parameter', () => {
    const tab = { id: 't1', title: 'Q', content: 'SELECT 1', type: 'query' };
    expect(parseDetachedTab(`?detached_tab=${encodeURIComponent(JSON.stringify(tab))}`)).toEqual({ tab });
    expect(parseDetachedTab('?detached_tab=%7Bnot-json')).toMatchObject({ error: expect.stringMatching(/JSON/) });
    expect(parseDetachedTab('?detached_tab=%5B%5D')).toEqual({ error: 'not a tab record' });
    expect(parseDetachedTab('?other=1')).toBeNull();
  });

  it('offers the databases opened for the connection only', () => {
    expect(databasesOf(['c1/db', 'c10/x', 'c1/org:o', 'c2/y'], 'c1')).toEqual(['db', 'org:o']);
    expect(databasesOf(['c1/db'], null)).toEqual([]);
  });
});

describe('settings switches from the menu', () => {
  it('run one after another, so the second reads what the first wrote', async () => {
    let stored = { theme: 'light', scheme: 'default' };
    const read = async () => {
      await new Promise((resolve) => setTimeout(resolve, 5));
      return { ...stored };
    };
    const queue = createSerialQueue();
    await Promise.all([
      queue(async () => {
        const settings = await read();
        stored = { ...settings, theme: 'dark' };
      }),
      queue(async () => {
        const settings = await read();
        stored = { ...settings, scheme: 'rose' };
      }),
    ]);
    expect(stored).toEqual({ theme: 'dark', scheme: 'rose' });
  });
});
