import { describe, expect, it } from 'vitest';

import { MIB, sizeTopOf, videoFilterOf, type VideoFilterChoices } from './useVideoFilter';

const TOP = 8 * MIB;
const DEFAULTS: VideoFilterChoices = { formats: [], resolution: 'All', duration: 'all', range: [0, TOP] };

describe('videoFilterOf', () => {
  const rows: { name: string; choices: Partial<VideoFilterChoices>; filter: object }[] = [
    { name: 'every default is no filter', choices: {}, filter: {} },
    { name: 'formats', choices: { formats: ['mp4', 'webm'] }, filter: { formats: ['mp4', 'webm'] } },
    { name: 'a resolution', choices: { resolution: 'FullHD' }, filter: { resolution: 'FullHD' } },
    { name: 'a duration', choices: { duration: 'short' }, filter: { durationRange: 'short' } },
    { name: 'a lower size', choices: { range: [2 * MIB, TOP] }, filter: { minSize: 2 * MIB } },
    { name: 'an upper size below the top', choices: { range: [0, 3 * MIB] }, filter: { maxSize: 3 * MIB } },
    {
      name: 'every choice at once',
      choices: { formats: ['mkv'], resolution: '4K', duration: 'long', range: [MIB, 2 * MIB] },
      filter: { formats: ['mkv'], resolution: '4K', durationRange: 'long', minSize: MIB, maxSize: 2 * MIB },
    },
  ];
  it.each(rows)('$name', ({ choices, filter }) => {
    expect(videoFilterOf({ ...DEFAULTS, ...choices }, TOP)).toEqual(filter);
  });
});

describe('sizeTopOf', () => {
  const rows = [
    { name: 'nothing is still one MiB', size: 0, top: MIB },
    { name: 'a whole MiB stays', size: 5 * MIB, top: 5 * MIB },
    { name: 'a part MiB rounds up', size: 5 * MIB + 1, top: 6 * MIB },
  ];
  it.each(rows)('$name', ({ size, top }) => {
    expect(sizeTopOf(size)).toBe(top);
  });
});
