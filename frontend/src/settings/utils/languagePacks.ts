// Language packs: the translation files of one or all languages in one JSON document, and the
// import of such a document over the page's own translations.
import { i18n, type LanguageInfo } from '@i18n';

export const PACK_NAMESPACES = [
  'common',
  'navigation',
  'connections',
  'query',
  'settings',
  'errors',
  'visualization',
  'dateTime',
  'menu',
] as const;

export const IMPORTED_PACKS_STORAGE_KEY = 'i18n-imported-packs';

type Resources = Record<string, Record<string, unknown>>;

export interface LanguagePack {
  version: string;
  exportTime: string;
  languageInfo: LanguageInfo;
  resources: Resources;
  metadata: { application: string; description: string };
}

export function utcDate(date = new Date()): string {
  return date.toISOString().slice(0, 10);
}

/** The nine namespaces of one language; a missing file is left out. */
export async function loadResources(code: string, fetcher: typeof fetch = fetch): Promise<Resources> {
  const resources: Resources = {};
  for (const namespace of PACK_NAMESPACES) {
    try {
      const response = await fetcher(`/locales/${code}/${namespace}.json`);
      if (!response.ok) continue;
      resources[namespace] = (await response.json()) as Record<string, unknown>;
    } catch (error) {
      console.warn(`Failed to load namespace ${namespace}:`, error);
    }
  }
  return resources;
}

export function buildPack(language: LanguageInfo, resources: Resources, now = new Date()): LanguagePack {
  return {
    version: '1.0.0',
    exportTime: now.toISOString(),
    languageInfo: language,
    resources,
    metadata: { application: 'Tessaline', description: `Language pack for ${language.name}` },
  };
}

export function buildAllPacks(entries: { language: LanguageInfo; resources: Resources }[], now = new Date()) {
  return {
    version: '1.0.0',
    exportTime: now.toISOString(),
    languages: Object.fromEntries(
      entries.map(({ language, resources }) => [language.code, { languageInfo: language, resources }]),
    ),
    metadata: { application: 'Tessaline', description: 'All language packs' },
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return !!value && typeof value === 'object' && !Array.isArray(value);
}

/** Only nested objects of texts survive; anything else in a pack is dropped. */
function textsOnly(value: Record<string, unknown>): Record<string, unknown> {
  const kept: Record<string, unknown> = {};
  for (const [key, entry] of Object.entries(value)) {
    if (typeof entry === 'string') kept[key] = entry;
    else if (isRecord(entry)) kept[key] = textsOnly(entry);
  }
  return kept;
}

export type PackCheck =
  { ok: true; code: string; resources: Resources } | { ok: false; reason: 'format' | 'language'; code?: string };

/** A pack's language and its usable namespaces; the language must be one the page has. */
export function checkPack(value: unknown, known: readonly LanguageInfo[]): PackCheck {
  if (!isRecord(value) || !isRecord(value.languageInfo) || !isRecord(value.resources))
    return { ok: false, reason: 'format' };
  const code = value.languageInfo.code;
  if (typeof code !== 'string') return { ok: false, reason: 'format' };
  if (!known.some((language) => language.code === code)) return { ok: false, reason: 'language', code };
  const resources: Resources = {};
  for (const namespace of PACK_NAMESPACES) {
    const texts = value.resources[namespace];
    if (isRecord(texts)) resources[namespace] = textsOnly(texts);
  }
  if (Object.keys(resources).length === 0) return { ok: false, reason: 'format' };
  return { ok: true, code, resources };
}

function storedPacks(): Record<string, Resources> {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(IMPORTED_PACKS_STORAGE_KEY) ?? '{}');
    return isRecord(value) ? (value as Record<string, Resources>) : {};
  } catch {
    return {};
  }
}

function addBundles(code: string, resources: Resources): void {
  for (const [namespace, texts] of Object.entries(resources))
    i18n.addResourceBundle(code, namespace, textsOnly(texts), true, true);
}

/** Puts a checked pack over the translations now and at every later start. */
export function applyPack(code: string, resources: Resources): void {
  addBundles(code, resources);
  const packs = storedPacks();
  packs[code] = { ...(packs[code] ?? {}), ...resources };
  try {
    localStorage.setItem(IMPORTED_PACKS_STORAGE_KEY, JSON.stringify(packs));
  } catch (error) {
    console.warn('保存语言包失败:', error);
  }
  void i18n.changeLanguage(i18n.language);
}

/** The imported packs again, once the page's own files of those namespaces are loaded. */
export async function restoreImportedPacks(): Promise<void> {
  const packs = storedPacks();
  for (const [code, resources] of Object.entries(packs)) {
    await i18n.loadNamespaces(Object.keys(resources)).catch(() => undefined);
    if (!i18n.hasResourceBundle(code, 'common')) await i18n.loadLanguages(code).catch(() => undefined);
    addBundles(code, resources);
  }
  if (Object.keys(packs).length > 0) void i18n.changeLanguage(i18n.language);
}
