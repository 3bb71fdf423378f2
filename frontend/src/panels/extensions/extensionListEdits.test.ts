import { describe, expect, it } from 'vitest';

import type { ExtensionLists } from '../api/extensionsApi';
import { droppedLists, patchedLists } from './extensionListEdits';

// Records reduced to what the edits read and write.
const LISTS = {
  plugins: [
    { id: 'p1', enabled: true },
    { id: 'p2', enabled: false },
  ],
  api: [{ id: 'a1', enabled: true }],
  webhooks: [{ id: 'p1', enabled: true }],
  automation: [],
} as unknown as ExtensionLists;

describe('patchedLists', () => {
  const rows = [
    { name: 'the matching record changes', kind: 'plugins', id: 'p2', plugins: [true, true], webhooks: [true] },
    {
      name: 'the same id in another kind stays',
      kind: 'webhooks',
      id: 'p1',
      plugins: [true, false],
      webhooks: [false],
    },
    { name: 'an unknown id changes nothing', kind: 'plugins', id: 'zz', plugins: [true, false], webhooks: [true] },
  ] as const;
  it.each(rows)('$name', ({ kind, id, plugins, webhooks }) => {
    const enabled = !LISTS[kind].find((item) => item.id === id)?.enabled;
    const next = patchedLists(LISTS, kind, id, { enabled });
    expect(next.plugins.map((item) => item.enabled)).toEqual(plugins);
    expect(next.webhooks.map((item) => item.enabled)).toEqual(webhooks);
    expect(next.api).toBe(LISTS.api);
    expect(LISTS.plugins.map((item) => item.enabled)).toEqual([true, false]);
  });
});

describe('droppedLists', () => {
  const rows = [
    { name: 'the matching record goes', kind: 'plugins', id: 'p1', plugins: ['p2'], webhooks: ['p1'] },
    { name: 'the same id in another kind stays', kind: 'webhooks', id: 'p1', plugins: ['p1', 'p2'], webhooks: [] },
    { name: 'an unknown id drops nothing', kind: 'api', id: 'zz', plugins: ['p1', 'p2'], webhooks: ['p1'] },
  ] as const;
  it.each(rows)('$name', ({ kind, id, plugins, webhooks }) => {
    const next = droppedLists(LISTS, kind, id);
    expect(next.plugins.map((item) => item.id)).toEqual(plugins);
    expect(next.webhooks.map((item) => item.id)).toEqual(webhooks);
    expect(LISTS.plugins).toHaveLength(2);
  });
});
