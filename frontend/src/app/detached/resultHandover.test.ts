import { describe, expect, it } from 'vitest';

describe('result handover between windows', () => {
  it('passes results both ways without web storage, each taken once', async () => {
    const main = await import('./resultHandover');
    // A second window is a second copy of the module on the same channel.
    const { vi } = await import('vitest');
    vi.resetModules();
    const detached = await import('./resultHandover');
    expect(main).not.toBe(detached);

    const big = { queryResult: { rows: Array.from({ length: 200_000 }, (_, i) => [i, `v${i}`]) }, executionTime: 5 };
    main.offerResults('t1', big);
    const received = await detached.requestResults('t1');
    expect((received?.queryResult as { rows: unknown[] }).rows).toHaveLength(200_000);
    expect(await detached.requestResults('t1')).toBeNull();

    main.startResultHandover();
    expect(await detached.sendResultsBack('t1', { executionTime: 7 })).toBe(true);
    expect(await main.takeReturnedResults('t1')).toEqual({ executionTime: 7 });
    expect(await main.takeReturnedResults('t1', 10)).toBeNull();
    expect(localStorage.length).toBe(0);
  }, 20_000);
});
