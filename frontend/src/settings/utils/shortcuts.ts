// The keyboard-shortcut list: its defaults, labels in the page's language, what each entry does,
// which press runs which action, and which captured keys may be taken. The list is the only table
// of the page's keys: every enabled entry's keys run its action wherever the focus is.
import {
  DEFAULT_SHORTCUT_KEYS,
  chordOf,
  hasCommandModifier,
  isFunctionKey,
  pressKeys,
  splitKeys,
  type KeyPress,
  type KeyboardShortcut as StoredShortcut,
} from '@core';

export { splitKeys, type KeyPress };

/** A shortcut as the settings page lists it: the stored record. */
export type KeyboardShortcut = StoredShortcut;

const CATEGORY_OF_PREFIX: Readonly<Record<string, string>> = {
  nav: 'navigation',
  file: 'file',
  query: 'query',
  edit: 'edit',
  search: 'search',
  tools: 'tools',
  layout: 'layout',
  view: 'view',
  db: 'database',
  window: 'window',
  general: 'general',
  developer: 'developer',
};

function parts(id: string): { prefix: string; rest: string } {
  const at = id.indexOf('_');
  return at < 0 ? { prefix: id, rest: '' } : { prefix: id.slice(0, at), rest: id.slice(at + 1) };
}

export function categoryOf(id: string): string {
  const { prefix } = parts(id);
  return CATEGORY_OF_PREFIX[prefix] ?? prefix;
}

export function defaultShortcuts(): KeyboardShortcut[] {
  return DEFAULT_SHORTCUT_KEYS.map(([id, keys]) => ({
    id,
    name: id,
    description: '',
    keys: splitKeys(keys),
    category: categoryOf(id),
    enabled: true,
  }));
}

export function defaultKeysOf(id: string): string[] | null {
  const row = DEFAULT_SHORTCUT_KEYS.find(([known]) => known === id);
  return row ? splitKeys(row[1]) : null;
}

// What each entry does: an action of the menu bridge. The developer tools have none: the window
// does not open them and a browser answers F12 itself.
const ACTIONS: Readonly<Record<string, string>> = {
  nav_dashboard: 'navigate:/connections',
  nav_connections: 'show_explorer',
  nav_query: 'show_query_editor',
  nav_database: 'database_info',
  nav_visualization: 'navigate:/visualization',
  nav_performance: 'navigate:/performance',
  nav_settings: 'preferences',
  file_new_query: 'new_query',
  file_new_connection: 'new_connection',
  file_save_query: 'save',
  file_open_query: 'open_file',
  query_execute: 'run_query',
  query_stop: 'stop_query',
  query_format: 'format_query',
  edit_copy_line: 'copy_line',
  edit_toggle_comment: 'toggle_comment',
  search_global: 'global_search',
  tools_shortcuts: 'shortcuts_help',
  layout_toggle_sidebar: 'toggle_sidebar',
  layout_refresh: 'refresh_view',
  view_zoom_in: 'zoom_in',
  view_zoom_out: 'zoom_out',
  view_reset_zoom: 'zoom_reset',
  db_refresh: 'refresh_structure',
  db_delete: 'delete_selected',
  db_rename: 'rename_selected',
  db_new_table: 'create_in_selected',
};

export function actionOf(id: string): string | null {
  return ACTIONS[id] ?? null;
}

/** Keys of the page that are no entry of the list; a capture cannot take them. */
export const FIXED_KEYS: Readonly<Record<string, string>> = {
  'Ctrl+Shift+S': 'save_as',
  'Ctrl+,': 'preferences',
  F1: 'user_manual',
  F11: 'fullscreen',
};

// Copy, paste, cut, select all, undo and redo belong to every text field and the editor.
const TEXT_KEYS = new Set(['Ctrl+C', 'Ctrl+V', 'Ctrl+X', 'Ctrl+A', 'Ctrl+Z', 'Ctrl+Y', 'Ctrl+Shift+Z']);

type Lookup = (key: string) => string | null;

/** Names, descriptions and categories in the current language, by id; unknown keys keep the text. */
export function relabel(list: readonly KeyboardShortcut[], lookup: Lookup): KeyboardShortcut[] {
  return list.map((entry) => {
    const { prefix, rest } = parts(entry.id);
    const key = `shortcut_${prefix}_${rest}`;
    return {
      ...entry,
      name: lookup(key) ?? entry.name,
      description: lookup(`${key}_desc`) ?? entry.description,
      category: lookup(`shortcut_category_${categoryOf(entry.id)}`) ?? entry.category,
    };
  });
}

function text(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback;
}

/**
 * The stored list read leniently, in the defaults' order: an entry the list lacks (an older list,
 * an empty one) has its default keys; an entry of an unknown id is kept after them.
 */
export function readStoredShortcuts(stored: readonly Partial<StoredShortcut>[] | undefined): KeyboardShortcut[] {
  const read = new Map<string, KeyboardShortcut>();
  for (const entry of stored ?? []) {
    const id = entry?.id;
    if (typeof id !== 'string' || id === '' || read.has(id)) continue;
    const keys = Array.isArray(entry.keys) ? entry.keys.filter((key): key is string => typeof key === 'string') : [];
    read.set(id, {
      id,
      name: text(entry.name, id),
      description: text(entry.description, ''),
      keys,
      category: text(entry.category, categoryOf(id)),
      enabled: entry.enabled !== false,
    });
  }
  const list = defaultShortcuts().map((entry) => read.get(entry.id) ?? entry);
  for (const [id, entry] of read) if (!defaultKeysOf(id)) list.push(entry);
  return list;
}

export function toStored(list: readonly KeyboardShortcut[]): StoredShortcut[] {
  return list.map((entry) => ({ ...entry, keys: [...entry.keys] }));
}

/** The keys of one press as the capture box records them; null for a modifier alone. */
export function captureKeys(press: KeyPress): string[] | null {
  return pressKeys(press);
}

export function chordText(keys: readonly string[]): string {
  return keys.join('+');
}

/** For each id, the other enabled entries that use the same keys. */
export function findConflicts(list: readonly KeyboardShortcut[]): Map<string, KeyboardShortcut[]> {
  const byChord = new Map<string, KeyboardShortcut[]>();
  for (const entry of list) {
    if (!entry.enabled || entry.keys.length === 0) continue;
    const chord = chordOf(entry.keys);
    byChord.set(chord, [...(byChord.get(chord) ?? []), entry]);
  }
  const conflicts = new Map<string, KeyboardShortcut[]>();
  for (const entries of byChord.values()) {
    if (entries.length < 2) continue;
    for (const entry of entries)
      conflicts.set(
        entry.id,
        entries.filter((other) => other.id !== entry.id),
      );
  }
  return conflicts;
}

/** Where a press happens: in a text field or the editor, and whether a dialog holds the page. */
export interface PressContext {
  inText: boolean;
  /** The focus is in the explorer or nowhere: where a key without Ctrl, Alt or Meta acts. */
  onPage: boolean;
}

/**
 * The actions a press runs, in list order: those of every enabled entry with these keys, else the
 * page's fixed key. A key without Ctrl, Alt or Meta other than a function key types in a text
 * field and acts only outside one; the text keys (copy, paste, undo) are never taken.
 */
export function pressActions(list: readonly KeyboardShortcut[], press: KeyPress, context: PressContext): string[] {
  const keys = pressKeys(press);
  if (!keys) return [];
  const key = keys[keys.length - 1] as string;
  if (!hasCommandModifier(keys) && !isFunctionKey(key) && (context.inText || !context.onPage)) return [];
  const chord = chordOf(keys);
  if (TEXT_KEYS.has(chord)) return [];
  const actions: string[] = [];
  for (const entry of list) {
    if (!entry.enabled || chordOf(entry.keys) !== chord) continue;
    const action = actionOf(entry.id);
    if (action && !actions.includes(action)) actions.push(action);
  }
  if (actions.length > 0) return actions;
  const fixed = FIXED_KEYS[chord];
  return fixed ? [fixed] : [];
}

/** Why keys cannot be captured for an entry, or null when they can (a clash with another entry is no refusal). */
export type CaptureRefusal =
  | { reason: 'no_action' }
  | { reason: 'typing' }
  | { reason: 'text_key' }
  | { reason: 'fixed'; action: string }
  | { reason: 'editor' };

export function captureRefusal(
  id: string,
  keys: readonly string[],
  editorChords: ReadonlySet<string>,
): CaptureRefusal | null {
  if (!actionOf(id)) return { reason: 'no_action' };
  const key = keys[keys.length - 1] ?? '';
  // Delete stands alone by default: outside text it is no typing.
  if (!hasCommandModifier(keys) && !isFunctionKey(key) && !(key === 'Delete' && keys.length === 1))
    return { reason: 'typing' };
  const chord = chordOf(keys);
  if (TEXT_KEYS.has(chord)) return { reason: 'text_key' };
  const fixed = FIXED_KEYS[chord];
  if (fixed) return { reason: 'fixed', action: fixed };
  if (editorChords.has(chord)) return { reason: 'editor' };
  return null;
}

/** The enabled entries other than `id` that already use `keys`. */
export function clashesOf(list: readonly KeyboardShortcut[], id: string, keys: readonly string[]): KeyboardShortcut[] {
  const chord = chordOf(keys);
  return list.filter((entry) => entry.id !== id && entry.enabled && chordOf(entry.keys) === chord);
}

/** `id` takes `keys`; with `swap`, the entries that held them take the keys `id` had. */
export function assignKeys(
  list: readonly KeyboardShortcut[],
  id: string,
  keys: readonly string[],
  swap: boolean,
): KeyboardShortcut[] {
  const own = list.find((entry) => entry.id === id);
  const clashing = new Set(clashesOf(list, id, keys).map((entry) => entry.id));
  return list.map((entry) => {
    if (entry.id === id) return { ...entry, keys: [...keys] };
    if (swap && clashing.has(entry.id) && own) return { ...entry, keys: [...own.keys] };
    return entry;
  });
}
