// The filter panel's choices and the filter they make; a choice left at its default adds nothing.
import { useState, type Dispatch, type SetStateAction } from 'react';

import type { DurationChoice, ResolutionChoice, VideoFilter } from '../../utils/video';

export const MIB = 1024 * 1024;

export interface VideoFilterChoices {
  formats: string[];
  resolution: ResolutionChoice;
  duration: DurationChoice;
  range: [number, number];
}

/** The filter the choices make, where `top` is the size slider's end (no upper bound). */
export function videoFilterOf({ formats, resolution, duration, range }: VideoFilterChoices, top: number): VideoFilter {
  return {
    ...(formats.length > 0 ? { formats } : {}),
    ...(resolution !== 'All' ? { resolution } : {}),
    ...(duration !== 'all' ? { durationRange: duration } : {}),
    ...(range[0] !== 0 ? { minSize: range[0] } : {}),
    ...(range[1] !== top ? { maxSize: range[1] } : {}),
  };
}

/** The slider's end: the largest size rounded up to a whole MiB, at least one. */
export function sizeTopOf(maxFileSize: number): number {
  return Math.max(MIB, Math.ceil(maxFileSize / MIB) * MIB);
}

export interface VideoFilterState extends VideoFilterChoices {
  setFormats: Dispatch<SetStateAction<string[]>>;
  setResolution(resolution: ResolutionChoice): void;
  setDuration(duration: DurationChoice): void;
  setRange(range: [number, number]): void;
  /** Some choice is off its default, so Apply has something to send. */
  changed: boolean;
  apply(): void;
  clear(): void;
}

export function useVideoFilter(top: number, onFilterChange: (filter: VideoFilter) => void): VideoFilterState {
  const [formats, setFormats] = useState<string[]>([]);
  const [resolution, setResolution] = useState<ResolutionChoice>('All');
  const [duration, setDuration] = useState<DurationChoice>('all');
  const [range, setRange] = useState<[number, number]>([0, top]);
  const filter = videoFilterOf({ formats, resolution, duration, range }, top);
  const clear = (): void => {
    setFormats([]);
    setResolution('All');
    setDuration('all');
    setRange([0, top]);
    onFilterChange({});
  };
  return {
    formats,
    setFormats,
    resolution,
    setResolution,
    duration,
    setDuration,
    range,
    setRange,
    changed: Object.keys(filter).length > 0,
    apply: (): void => onFilterChange(filter),
    clear,
  };
}
