import { describe, expect, it } from 'vitest';

import { createPageStorageSync } from './pageStorage';

describe('createPageStorageSync', () => {
  it('posts the last value of each entry once, in one patch, after the changes', async () => {
    const sent: string[] = [];
    const flushes: (() => void)[] = [];
    const sync = createPageStorageSync(
      async (body) => {
        sent.push(body);
      },
      (flush) => flushes.push(flush),
    );
    sync.set('theme', 'dark');
    sync.set('tabs', '[1]');
    sync.set('theme', 'light');
    sync.remove('tabs');
    expect(flushes).toHaveLength(1);
    flushes[0]?.();
    sync.clear();
    sync.set('guide', 'seen');
    flushes[1]?.();
    await sync.settled();
    expect(sent.map((body) => JSON.parse(body))).toEqual([
      { set: { theme: 'light' }, remove: ['tabs'] },
      { clear: true, set: { guide: 'seen' }, remove: [] },
    ]);
  });

  it('keeps posting after a failed post', async () => {
    const sent: string[] = [];
    let fail = true;
    const sync = createPageStorageSync(
      async (body) => {
        sent.push(body);
        if (fail) {
          fail = false;
          throw new Error('refused');
        }
      },
      () => undefined,
    );
    sync.set('a', '1');
    sync.flush();
    sync.set('b', '2');
    sync.flush();
    await sync.settled();
    expect(sent).toHaveLength(2);
  });
});
