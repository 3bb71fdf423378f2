// Release notes of a version: from the code-hosting service, else from the notes files the
// program ships, else (for the running version only) a short built-in text.
import { logger } from '@core';
import { t } from '@i18n';
import { getAppVersion } from '@query';

import { UpdaterApi } from '../api/updaterApi';

export interface ReleaseNote {
  version: string;
  title: string;
  content: string;
  date?: string;
  highlights?: string[];
}

export interface VersionFeatures {
  newFeatures: string[];
  improvements: string[];
  bugFixes: string[];
  technicalChanges: string[];
}

const API = 'https://api.github.com';
const REPOSITORY = 'marlow48/tessaline';
const HEADERS = {
  Accept: 'application/vnd.github.v3+json',
  'User-Agent': 'Tessaline-App/0.1.3',
  'X-GitHub-Api-Version': '2022-11-28',
};
const HIGHLIGHT_MARKS = ['🚀', '✨', '🎯', '新功能', '重点'];

export const withV = (version: string): string => (version.startsWith('v') ? version : `v${version}`);
export const withoutV = (version: string): string => (version.startsWith('v') ? version.slice(1) : version);
export const releasePageUrl = (version: string): string =>
  `https://github.com/${REPOSITORY}/releases/tag/${withV(version)}`;
export const RELEASES_URL = `https://github.com/${REPOSITORY}/releases`;

function longDate(value: string, language: string): string {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return value;
  return new Intl.DateTimeFormat(language, { year: 'numeric', month: 'long', day: 'numeric' }).format(date);
}

/** Title (first "# " line) and up to three marked level-2 to level-4 headings of a notes file. */
export function parseLocalNote(version: string, text: string): ReleaseNote {
  const lines = text.split(/\r?\n/);
  const heading = lines.find((line) => line.startsWith('# '));
  const highlights = lines
    .map((line) => /^#{2,4}\s+(.*)$/.exec(line)?.[1]?.trim())
    .filter((line): line is string => !!line && HIGHLIGHT_MARKS.some((mark) => line.includes(mark)))
    .slice(0, 3);
  return {
    version,
    title: heading ? heading.slice(2).trim() : withV(version),
    content: text,
    ...(highlights.length > 0 ? { highlights } : {}),
  };
}

/** The items of a note's "##" sections, sorted by what the section heading says it holds. */
export function versionFeaturesOf(content: string): VersionFeatures {
  const features: VersionFeatures = { newFeatures: [], improvements: [], bugFixes: [], technicalChanges: [] };
  let section = '';
  for (const line of content.split(/\r?\n/)) {
    const trimmed = line.trim();
    if (trimmed.startsWith('##')) {
      section = trimmed.toLowerCase();
      continue;
    }
    if (!trimmed.startsWith('- ')) continue;
    const item = trimmed.slice(2).trim();
    const has = (...words: string[]) => words.some((word) => section.includes(word));
    if (has('新功能', 'new', 'feature')) features.newFeatures.push(item);
    else if (has('改进', '优化', 'improve', 'enhance')) features.improvements.push(item);
    else if (has('修复', 'bug', 'fix')) features.bugFixes.push(item);
    else if (has('技术', 'technical', 'tech')) features.technicalChanges.push(item);
  }
  return features;
}

/** 1, -1 or 0; parts compared as numbers from the left, a missing part counting as 0. */
export function compareVersions(a: string, b: string): number {
  const left = withoutV(a).split('.');
  const right = withoutV(b).split('.');
  for (let index = 0; index < Math.max(left.length, right.length); index += 1) {
    const x = Number.parseInt(left[index] ?? '0', 10) || 0;
    const y = Number.parseInt(right[index] ?? '0', 10) || 0;
    if (x !== y) return x > y ? 1 : -1;
  }
  return 0;
}

export class ReleaseNotesService {
  private cache = new Map<string, ReleaseNote>();

  constructor(private readonly language: () => string = () => 'zh-CN') {}

  async getReleaseNotes(version: string): Promise<ReleaseNote | null> {
    // Kept per language: the shipped notes are read in the page's language.
    const key = `${this.language()} ${version}`;
    const cached = this.cache.get(key);
    if (cached) return cached;
    try {
      const note = (await this.remote(version)) ?? (await this.local(version)) ?? this.builtIn(version);
      if (note) this.cache.set(key, note);
      return note;
    } catch (error) {
      logger.error('获取发布说明失败:', error);
      return null;
    }
  }

  async getVersionFeatures(version: string): Promise<VersionFeatures> {
    const note = await this.getReleaseNotes(version);
    return versionFeaturesOf(note?.content ?? '');
  }

  /** The versions with notes, newest first; a failure to list the shipped notes is thrown. */
  async getAvailableVersions(): Promise<string[]> {
    const running = withoutV(getAppVersion());
    const releases = await this.remoteList();
    if (releases.length > 0) return releases;
    const files = await UpdaterApi.releaseNotesFiles();
    const versions = (files ?? [])
      // "v1.2.3.md"; its translations ("v1.2.3.zh-CN.md") and the default notes are not versions.
      .filter((name) => /^v?\d+(\.\d+)*\.md$/.test(name))
      .map((name) => withoutV(name.slice(0, -3)))
      .sort((a, b) => compareVersions(b, a));
    return versions.length > 0 ? versions : [running];
  }

  compareVersions(a: string, b: string): number {
    return compareVersions(a, b);
  }

  clearCache(): void {
    this.cache.clear();
  }

  private async remote(version: string): Promise<ReleaseNote | null> {
    try {
      const response = await fetch(`${API}/repos/${REPOSITORY}/releases/tags/${withV(version)}`, { headers: HEADERS });
      if (!response.ok) {
        logger.warn(`GitHub API请求失败，状态码: ${response.status}`);
        if (response.status === 403) logger.warn('GitHub API访问频率受限，请稍后再试');
        return null;
      }
      const release = (await response.json()) as { name?: string; body?: string; published_at?: string };
      return {
        version,
        title: release.name || withV(version),
        content: release.body || '暂无发布说明',
        ...(release.published_at ? { date: longDate(release.published_at, this.language()) } : {}),
      };
    } catch (error) {
      // The page's content-security policy stops this request in the shipped program.
      logger.debug('远程发布说明不可用:', error);
      return null;
    }
  }

  private async remoteList(): Promise<string[]> {
    try {
      const response = await fetch(`${API}/repos/${REPOSITORY}/releases`, { headers: HEADERS });
      if (!response.ok) return [];
      const releases = (await response.json()) as { tag_name: string; prerelease: boolean; draft: boolean }[];
      return releases
        .filter((release) => !release.prerelease && !release.draft)
        .map((release) => withoutV(release.tag_name))
        .sort((a, b) => compareVersions(b, a))
        .slice(0, 10);
    } catch {
      return [];
    }
  }

  private async local(version: string): Promise<ReleaseNote | null> {
    const read = (path: string) => UpdaterApi.readReleaseNotes(path);
    // The page's language first ("v1.2.3.zh-CN.md"), then the English notes.
    const suffixes = this.language().startsWith('en') ? [''] : [`.${this.language()}`, ''];
    const first = async (stem: string): Promise<string> => {
      for (const [index, suffix] of suffixes.entries()) {
        try {
          return await read(`docs/release-notes/${stem}${suffix}.md`);
        } catch (error) {
          if (index === suffixes.length - 1) throw error;
        }
      }
      throw new Error(stem);
    };
    try {
      return parseLocalNote(version, await first(withV(version)));
    } catch {
      try {
        const text = await first('default');
        logger.info(`未找到版本 ${version} 的发布说明，使用默认发布说明`);
        return parseLocalNote(version, text);
      } catch {
        return null;
      }
    }
  }

  private builtIn(version: string): ReleaseNote | null {
    if (withoutV(version) !== withoutV(getAppVersion())) return null;
    const title = `Tessaline ${withV(version)}`;
    return {
      version,
      title,
      date: longDate(new Date().toISOString(), this.language()),
      content: [
        `# ${title}`,
        '',
        t('updater:default_note.intro'),
        '',
        `## ${t('updater:default_note.main_features')}`,
        '',
        `- ${t('updater:default_note.feature_connections')}`,
        `- ${t('updater:default_note.feature_queries')}`,
        `- ${t('updater:default_note.feature_monitoring')}`,
        `- ${t('updater:default_note.feature_performance')}`,
        '',
        '---',
        '',
        `*${t('updater:default_note.not_fetched')}*`,
      ].join('\n'),
    };
  }
}
