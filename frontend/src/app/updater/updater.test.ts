import { afterEach, describe, expect, it, vi } from 'vitest';

import { compareVersions, parseLocalNote, versionFeaturesOf } from './releaseNotes';
import { withoutTitles } from './ReleaseNotesView';
import { UpdaterService } from './updaterService';
import { timeSince } from './UpdateSettingsTab';

describe('release notes', () => {
  it.each([
    ['0.10.0', '0.9.9', 1],
    ['1.2', '1.2.0', 0],
    ['v1.0.0', '1.0.1', -1],
    ['2', '1.9.9', 1],
  ])('compares %s with %s as %i', (a, b, order) => {
    expect(compareVersions(a, b)).toBe(order);
  });

  it('sorts the items of "##" sections by their heading, the first match winning', () => {
    const text = [
      '# v1',
      '- outside any section',
      '## 🚀 New features',
      '- panels',
      '## Improvements and fixes',
      '- faster',
      '## Bug fixes',
      '- crash',
      '## Technical',
      '- build',
      '## Thanks',
      '- people',
    ].join('\n');
    expect(versionFeaturesOf(text)).toEqual({
      newFeatures: ['panels'],
      improvements: ['faster'],
      bugFixes: ['crash'],
      technicalChanges: ['build'],
    });
    expect(versionFeaturesOf('Just text\n- an item')).toEqual({
      newFeatures: [],
      improvements: [],
      bugFixes: [],
      technicalChanges: [],
    });
  });

  it('takes the title and up to three marked headings of a notes file', () => {
    const note = parseLocalNote('1.0.0', '# Big release\n## ✨ One\n### 重点 Two\n## Plain\n#### 🎯 Three\n## 🚀 Four');
    expect(note.title).toBe('Big release');
    expect(note.highlights).toEqual(['✨ One', '重点 Two', '🎯 Three']);
    expect(parseLocalNote('1.0.0', 'no heading').title).toBe('v1.0.0');
  });

  it('drops level-1 headings with one empty line after them', () => {
    expect(withoutTitles('# Title\n\n## Part\n- a\n# Again\ntext')).toBe('## Part\n- a\ntext');
  });
});

describe('updater service', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    [true, 0, false],
    [true, -1, false],
    [false, 24, false],
    [true, 24, true],
  ])('with auto check %s and an interval of %i hours runs a timer: %s', (autoCheck, hours, running) => {
    vi.useFakeTimers();
    const service = new UpdaterService();
    service['settings'] = { ...service['settings'], auto_check: autoCheck, check_interval: hours };
    service.startAutoCheck();
    expect(service.autoCheckRunning).toBe(running);
    service.destroy();
    expect(service.autoCheckRunning).toBe(false);
  });

  it('announces a version only when it is available, not skipped and notices are on', () => {
    const service = new UpdaterService();
    const info = {
      available: true,
      current_version: '0.9.9',
      latest_version: 'v1.0.0',
      release_notes: '',
      release_url: '',
      published_at: '',
      is_skipped: false,
    };
    expect(service.shouldShowUpdateNotification(info)).toBe(true);
    expect(service.shouldShowUpdateNotification({ ...info, is_skipped: true })).toBe(false);
    expect(service.shouldShowUpdateNotification({ ...info, available: false })).toBe(false);
    service['settings'] = { ...service['settings'], notify_on_update: false };
    expect(service.shouldShowUpdateNotification(info)).toBe(false);
    expect(service.formatVersion('1.0.0')).toBe('v1.0.0');
    expect(service.formatVersion('v1.0.0')).toBe('v1.0.0');
  });
});

describe('updates page', () => {
  const t = (key: string, options?: Record<string, unknown>) => (options ? `${key}:${String(options.count)}` : key);
  const now = Date.parse('2026-12-17T12:00:00Z');
  it.each([
    ['2026-12-15T11:00:00Z', 'time_ago_days:2'],
    ['2026-12-17T09:30:00Z', 'time_ago_hours:2'],
    ['2026-12-17T11:55:00Z', 'time_ago_minutes:5'],
    ['2026-12-17T11:59:30Z', 'time_ago_just_now'],
    ['not a time', 'time_ago_unknown'],
  ])('words the time since %s as %s', (iso, text) => {
    expect(timeSince(iso, now, t)).toBe(text);
  });
});
