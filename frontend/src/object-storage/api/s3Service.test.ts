import { beforeEach, describe, expect, it, vi } from 'vitest';

const { invoke } = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('@core', async (original) => ({ ...(await original<typeof import('@core')>()), invoke }));

import { S3Service } from './s3Service';

describe('deleting several objects', () => {
  beforeEach(() => invoke.mockReset());

  // The store answers the keys it deleted; a key it kept is not counted as deleted.
  it.each([
    ['every key deleted', 3, (keys: string[]) => keys, 3, 1],
    ['one key kept by the store', 3, (keys: string[]) => keys.slice(1), 2, 1],
    ['batches of 1,000 keys', 2500, (keys: string[]) => keys.slice(0, keys.length - 1), 2497, 3],
  ])('%s', async (_name, total, answer, counted, batches) => {
    invoke.mockImplementation(async (command: string, args?: { request: { keys: string[] } }) =>
      command === 's3_delete_objects' && args ? answer(args.request.keys) : null,
    );
    const keys = Array.from({ length: total }, (_, index) => `k${index}`);
    await expect(S3Service.deleteObjects('c1', 'b', keys)).resolves.toBe(counted);
    const sent = invoke.mock.calls.filter(([command]) => command === 's3_delete_objects');
    expect(sent).toHaveLength(batches);
    expect(sent.flatMap(([, args]) => args.request.keys)).toEqual(keys);
  });
});
