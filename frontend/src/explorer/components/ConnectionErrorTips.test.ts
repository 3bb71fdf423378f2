import { describe, expect, it, vi } from 'vitest';

vi.mock('@i18n', async (original) => ({ ...(await original<object>()) }));

import { errorTipPlacement } from './ConnectionErrorTips';

describe('connection error note placement', () => {
  const viewport = { width: 1400, height: 900 };
  const tip = { width: 240, height: 40 };
  it.each([
    // Right of the row, top-aligned.
    { name: 'room on the right', row: { left: 10, top: 150, width: 300, height: 24 }, want: { left: 322, top: 150 } },
    // Left of a row near the right edge.
    { name: 'right edge', row: { left: 1000, top: 150, width: 300, height: 24 }, want: { left: 748, top: 150 } },
    // A row across the window goes below.
    { name: 'no room either side', row: { left: 20, top: 150, width: 1370, height: 24 }, want: { left: 20, top: 180 } },
    // Moved up to stay inside the window.
    { name: 'bottom', row: { left: 10, top: 880, width: 300, height: 24 }, want: { left: 322, top: 848 } },
  ])('$name', ({ row, want }) => expect(errorTipPlacement(row, tip, viewport)).toEqual(want));
});
