// What ran in the long frames of a Chromium trace: per frame of at least `threshold` ms (between
// two animation-frame callbacks of the page's main thread), the main thread's top-level tasks by
// name, the garbage collections of the page's process (any thread) and how much of the frame the
// main thread was busy. Used by the chart bench with TESSALINE_BENCH_TRACE=<folder>.

export const TRACE_CATEGORIES = [
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'disabled-by-default-devtools.timeline.frame',
  'disabled-by-default-v8.gc',
  'v8',
  'toplevel',
  'blink.user_timing',
];

const isGc = (name) => /GC|Scavenge|MarkCompact|Sweep/i.test(name);

/** The frames and what ran in the long ones; `events` is the trace's event list. */
export function longFrames(events, threshold = 25) {
  const threads = new Map();
  for (const event of events)
    if (event.ph === 'M' && event.name === 'thread_name') threads.set(`${event.pid}:${event.tid}`, event.args.name);
  // The page's main thread: the renderer main thread with the most animation-frame callbacks.
  const callbacks = new Map();
  for (const event of events) {
    if (event.name !== 'FireAnimationFrame' || event.ph !== 'X') continue;
    const key = `${event.pid}:${event.tid}`;
    if (threads.get(key) !== 'CrRendererMain') continue;
    if (!callbacks.has(key)) callbacks.set(key, []);
    callbacks.get(key).push(event);
  }
  const [main, fired] = [...callbacks].sort((a, b) => b[1].length - a[1].length)[0] ?? [];
  if (!main) return { frames: 0, long: [] };
  const [pid] = main.split(':').map(Number);
  // One frame may run several callbacks: those that start within 4 ms of the frame's first.
  const starts = [];
  for (const event of fired.sort((a, b) => a.ts - b.ts))
    if (starts.length === 0 || event.ts - starts[starts.length - 1] > 4000) starts.push(event.ts);
  const own = events
    .filter((event) => event.ph === 'X' && `${event.pid}:${event.tid}` === main && event.dur > 0)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  // Top-level: not inside an earlier event of the same thread.
  const top = [];
  let reach = -1;
  for (const event of own) {
    if (event.ts >= reach) top.push(event);
    reach = Math.max(reach, event.ts + event.dur);
  }
  const gcs = events.filter((event) => event.ph === 'X' && event.pid === pid && isGc(event.name) && event.dur > 0);
  const long = [];
  const busyPerFrame = [];
  let cursor = 0;
  for (let index = 1; index < starts.length; index += 1) {
    const from = starts[index - 1];
    const to = starts[index];
    const within = (event) => event.ts < to && event.ts + event.dur > from;
    const overlap = (event) => (Math.min(to, event.ts + event.dur) - Math.max(from, event.ts)) / 1000;
    // The main thread's busy time in every frame (top-level tasks are sorted and do not overlap).
    while (cursor < top.length && top[cursor].ts + top[cursor].dur <= from) cursor += 1;
    let frameBusy = 0;
    for (let next = cursor; next < top.length && top[next].ts < to; next += 1) frameBusy += overlap(top[next]);
    busyPerFrame.push(frameBusy);
    if ((to - from) / 1000 < threshold) continue;
    const tasks = new Map();
    let busy = 0;
    for (const event of top.filter(within)) {
      busy += overlap(event);
      tasks.set(event.name, (tasks.get(event.name) ?? 0) + overlap(event));
    }
    // The main thread's work under its top-level tasks, by name (a callback's script, layout, paint).
    const inner = new Map();
    for (const event of own.filter(within)) {
      if (top.includes(event)) continue;
      inner.set(event.name, Math.max(inner.get(event.name) ?? 0, overlap(event)));
    }
    const collections = gcs
      .filter(within)
      .map((event) => `${event.name}@${threads.get(`${event.pid}:${event.tid}`)} ${(event.dur / 1000).toFixed(1)} ms`);
    const rank = (map) =>
      [...map]
        .sort((a, b) => b[1] - a[1])
        .slice(0, 6)
        .map(([name, ms]) => `${name} ${ms.toFixed(1)}`)
        .join(', ');
    long.push({
      ms: (to - from) / 1000,
      busy,
      tasks: rank(tasks),
      inner: rank(inner),
      collections: [...new Set(collections)].slice(0, 8).join(', ') || 'none',
    });
  }
  // The whole collections (the timeline's own names), not their phases.
  const allGcs = gcs.filter(
    (event) =>
      (event.name === 'MinorGC' || event.name === 'MajorGC') &&
      event.ts >= starts[0] &&
      event.ts <= starts[starts.length - 1],
  );
  const sorted = (list) => [...list].sort((a, b) => a - b);
  const at = (list, share) => list[Math.min(list.length - 1, Math.floor(list.length * share))] ?? 0;
  const busy = sorted(busyPerFrame);
  const pauses = sorted(allGcs.map((event) => event.dur / 1000));
  // The main thread's own CPU time per top-level task (the thread time, which a busy machine does
  // not stretch): a task over one display interval makes a long frame on any machine.
  const first = starts[0] ?? 0;
  const lastStart = starts[starts.length - 1] ?? 0;
  const cpuTasks = top
    .filter((event) => event.ts >= first && event.ts <= lastStart && typeof event.tdur === 'number')
    .map((event) => event.tdur / 1000)
    .sort((a, b) => b - a);
  return {
    frames: starts.length - 1,
    long,
    cpuTasks,
    busyMedian: at(busy, 0.5),
    busyP99: at(busy, 0.99),
    gcCount: allGcs.length,
    gcMedian: at(pauses, 0.5),
    gcLongest: pauses[pauses.length - 1] ?? 0,
  };
}

/** What the page's main thread ran between two `performance.mark` names of a trace: its
 * top-level tasks in order, and the time under them by event name (nested events counted once
 * each, so a name's figure holds what ran inside it). */
export function workBetween(events, fromMark, toMark) {
  const mark = (name) => events.find((event) => event.name === name && event.cat?.includes('blink.user_timing'));
  const from = mark(fromMark);
  const to = mark(toMark);
  if (!from || !to) return undefined;
  const main = `${from.pid}:${from.tid}`;
  const own = events
    .filter(
      (event) =>
        event.ph === 'X' &&
        `${event.pid}:${event.tid}` === main &&
        event.dur > 0 &&
        event.ts < to.ts &&
        event.ts + event.dur > from.ts,
    )
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const clip = (event) => (Math.min(to.ts, event.ts + event.dur) - Math.max(from.ts, event.ts)) / 1000;
  const top = [];
  let reach = -1;
  for (const event of own) {
    if (event.ts >= reach) top.push(event);
    reach = Math.max(reach, event.ts + event.dur);
  }
  const byName = new Map();
  for (const event of own) byName.set(event.name, (byName.get(event.name) ?? 0) + clip(event));
  return {
    ms: (to.ts - from.ts) / 1000,
    tasks: top.map((event) => ({ at: (event.ts - from.ts) / 1000, name: event.name, ms: clip(event) })),
    byName: [...byName].sort((a, b) => b[1] - a[1]),
  };
}
