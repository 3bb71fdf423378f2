// The keyboard-shortcut list the user edits: its defaults, labels in the page's language, key
// capture, and which captured keys clash.
import type { KeyboardShortcut as StoredShortcut } from '@core';

export interface KeyboardShortcut {
  id: string;
  name: string;
  description: string;
  keys: string[];
  category: string;
  enabled: boolean;
}

const DEFAULT_KEYS: ReadonlyArray<readonly [string, string]> = [
  ['nav_dashboard', 'Ctrl+1'],
  ['nav_connections', 'Ctrl+2'],
  ['nav_query', 'Ctrl+3'],
  ['nav_database', 'Ctrl+4'],
  ['nav_visualization', 'Ctrl+5'],
  ['nav_performance', 'Ctrl+6'],
  ['nav_settings', 'Ctrl+7'],
  ['file_new_query', 'Ctrl+N'],
  ['file_new_connection', 'Ctrl+Shift+N'],
  ['file_save_query', 'Ctrl+S'],
  ['file_open_query', 'Ctrl+O'],
  ['query_execute', 'Ctrl+Enter'],
  ['query_stop', 'Ctrl+Shift+C'],
  ['query_format', 'Ctrl+L'],
  ['edit_copy_line', 'Ctrl+D'],
  ['edit_toggle_comment', 'Ctrl+/'],
  ['search_global', 'Ctrl+Shift+P'],
  ['tools_shortcuts', 'Ctrl+K'],
  ['tools_dev_tools', 'F12'],
  ['layout_toggle_sidebar', 'Ctrl+B'],
  ['layout_refresh', 'F5'],
  ['view_zoom_in', 'Ctrl++'],
  ['view_zoom_out', 'Ctrl+-'],
  ['view_reset_zoom', 'Ctrl+0'],
  ['db_refresh', 'F5'],
  ['db_delete', 'Delete'],
  ['db_rename', 'F2'],
  ['db_new_table', 'Ctrl+T'],
];

/** "Ctrl++" is the list Ctrl and +. */
export function splitKeys(text: string): string[] {
  const keys: string[] = [];
  let rest = text;
  while (rest.length > 0) {
    const at = rest.indexOf('+', 1);
    if (at < 0) {
      keys.push(rest);
      break;
    }
    keys.push(rest.slice(0, at));
    rest = rest.slice(at + 1);
  }
  return keys;
}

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
  return DEFAULT_KEYS.map(([id, keys]) => ({
    id,
    name: id,
    description: '',
    keys: splitKeys(keys),
    category: categoryOf(id),
    enabled: true,
  }));
}

export function defaultKeysOf(id: string): string[] | null {
  const row = DEFAULT_KEYS.find(([known]) => known === id);
  return row ? splitKeys(row[1]) : null;
}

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

/** The stored list read leniently; an empty or missing list gives the defaults. */
export function readStoredShortcuts(stored: readonly StoredShortcut[] | undefined): KeyboardShortcut[] {
  const list = (stored ?? []).flatMap((entry): KeyboardShortcut[] => {
    const id = entry?.id;
    if (typeof id !== 'string' || id === '') return [];
    const keys = Array.isArray(entry.keys) ? entry.keys.filter((key): key is string => typeof key === 'string') : [];
    return [
      {
        id,
        name: text(entry.name, id),
        description: text(entry.description, ''),
        keys,
        category: text(entry.category, categoryOf(id)),
        enabled: entry.enabled !== false,
      },
    ];
  });
  return list.length > 0 ? list : defaultShortcuts();
}

export function toStored(list: readonly KeyboardShortcut[]): StoredShortcut[] {
  return list.map((entry) => ({ ...entry, keys: [...entry.keys] }));
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'AltGraph', 'OS']);

/** The keys of one press: modifiers in the order Ctrl, Shift, Alt, Meta, then the key; null for a modifier alone. */
export function captureKeys(press: KeyPress): string[] | null {
  if (MODIFIER_KEYS.has(press.key)) return null;
  const keys: string[] = [];
  if (press.ctrlKey) keys.push('Ctrl');
  if (press.shiftKey) keys.push('Shift');
  if (press.altKey) keys.push('Alt');
  if (press.metaKey) keys.push('Meta');
  let key = press.key;
  if (key === ' ') key = 'Space';
  else if (key.length === 1) key = key.toUpperCase();
  keys.push(key);
  return keys;
}

export function chordText(keys: readonly string[]): string {
  return keys.join('+');
}

/** For each id, the other enabled entries that use the same keys. */
export function findConflicts(list: readonly KeyboardShortcut[]): Map<string, KeyboardShortcut[]> {
  const byChord = new Map<string, KeyboardShortcut[]>();
  for (const entry of list) {
    if (!entry.enabled || entry.keys.length === 0) continue;
    const chord = chordText(entry.keys).toLowerCase();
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

// What a shortcut does once the user gave it keys of their own: the menu action it runs. The
// defaults are the keys the menu and the editor already answer, so only changed keys are bound.
const ACTIONS: Readonly<Record<string, string>> = {
  nav_dashboard: 'navigate:/connections',
  nav_connections: 'navigate:/connections',
  nav_query: 'navigate:/query',
  nav_database: 'navigate:/connections',
  nav_settings: 'preferences',
  file_new_query: 'new_query',
  file_new_connection: 'new_connection',
  file_save_query: 'save',
  file_open_query: 'open_file',
  query_execute: 'execute_query',
  query_stop: 'stop_query',
  query_format: 'format_query',
  search_global: 'global_search',
  tools_shortcuts: 'shortcuts_help',
  layout_toggle_sidebar: 'toggle_sidebar',
  layout_refresh: 'refresh_structure',
  view_zoom_in: 'zoom_in',
  view_zoom_out: 'zoom_out',
  view_reset_zoom: 'zoom_reset',
  db_refresh: 'refresh_structure',
};

export function actionOf(id: string): string | null {
  return ACTIONS[id] ?? null;
}

/**
 * The menu action bound to a press by the user's own keys, or null. In a text field a key without
 * Ctrl, Alt or Meta (other than a function key) is typing, never a shortcut.
 */
export function customBinding(list: readonly KeyboardShortcut[], press: KeyPress, inTextField = false): string | null {
  const keys = captureKeys(press);
  if (!keys) return null;
  if (inTextField && !press.ctrlKey && !press.altKey && !press.metaKey && !/^F\d+$/.test(press.key)) return null;
  const chord = chordText(keys).toLowerCase();
  for (const entry of list) {
    if (!entry.enabled) continue;
    const action = actionOf(entry.id);
    const defaults = defaultKeysOf(entry.id);
    if (!action || !defaults || chordText(entry.keys) === chordText(defaults)) continue;
    if (chordText(entry.keys).toLowerCase() === chord) return action;
  }
  return null;
}
