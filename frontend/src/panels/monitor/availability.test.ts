import { describe, expect, it, vi } from 'vitest';

import { BackendFailure, type FailureRecord } from '@core';

const answer = vi.hoisted(() => ({ call: vi.fn() }));
vi.mock('../api/call', () => answer);

const { monitoringAvailable } = await import('./availability');

const refusal = (record: Omit<FailureRecord, 'causes'>): BackendFailure =>
  new BackendFailure(record.message, { ...record, causes: [] });

interface Row {
  name: string;
  /** What the call is refused with; none for an answer. */
  failure?: unknown;
  available: boolean;
}

const ROWS: Row[] = [
  { name: 'an answer', available: true },
  {
    name: 'a back end without the command',
    failure: refusal({
      kind: 'not_found',
      key: 'command_not_found',
      args: ['get_opened_datasources_performance'],
      text: 'Command get_opened_datasources_performance not found',
      message: 'Command get_opened_datasources_performance not found',
    }),
    available: false,
  },
  // The command's own failure, whose words say "not found", keeps the entry.
  {
    name: "the command's own not-found failure",
    failure: refusal({
      kind: 'not_found',
      key: 'connection_not_found',
      args: ['x'],
      text: 'Connection not found: x',
      message: 'Connection not found: x',
    }),
    available: true,
  },
  { name: 'a bare text that says not found', failure: 'Command x not found', available: true },
];

describe('monitoringAvailable', () => {
  for (const row of ROWS)
    it(row.name, async () => {
      if (row.failure === undefined) answer.call.mockResolvedValue([]);
      else answer.call.mockRejectedValue(row.failure);
      expect(await monitoringAvailable()).toBe(row.available);
    });
});
