// Key chords as the shortcut list writes them ("Ctrl+Shift+P", "Ctrl++"), read the same way from a
// key press, a stored list and the editor's key map, so that two spellings of one key compare
// equal.

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'AltGraph', 'OS', 'Super', 'Hyper']);
const MODIFIER_ORDER = ['Ctrl', 'Shift', 'Alt', 'Meta'] as const;

/** The default keys of the shortcut list, by entry id; "Ctrl++" is Ctrl and +. */
export const DEFAULT_SHORTCUT_KEYS: ReadonlyArray<readonly [string, string]> = [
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

//! Shift is part of a typed sign ("+" is Shift and "=" on most layouts): it names the chord only
//! for letters and for keys that have a name (Enter, F5, ArrowUp).
function shiftCounts(key: string): boolean {
  return key.length > 1 || /^[A-Z0-9]$/.test(key);
}

function keyName(key: string): string {
  if (key === ' ' || key === 'Spacebar') return 'Space';
  if (key === 'Esc') return 'Escape';
  if (key === 'Del') return 'Delete';
  // The unshifted "=" shares its key with "+".
  if (key === '=') return '+';
  return key.length === 1 ? key.toUpperCase() : key;
}

/** The keys of one press: modifiers in the order Ctrl, Shift, Alt, Meta, then the key; null for a modifier alone. */
export function pressKeys(press: KeyPress): string[] | null {
  if (MODIFIER_KEYS.has(press.key) || press.key === 'Dead' || press.key === 'Unidentified' || press.key === '')
    return null;
  const key = keyName(press.key);
  const keys: string[] = [];
  if (press.ctrlKey) keys.push('Ctrl');
  if (press.shiftKey && shiftCounts(key)) keys.push('Shift');
  if (press.altKey) keys.push('Alt');
  if (press.metaKey) keys.push('Meta');
  keys.push(key);
  return keys;
}

/** One text per physical chord, whatever order or spelling the keys came in. */
export function chordOf(keys: readonly string[]): string {
  if (keys.length === 0) return '';
  const names = keys.map((key) => {
    const lower = key.toLowerCase();
    if (lower === 'control' || lower === 'ctrl' || lower === 'mod') return 'Ctrl';
    if (lower === 'shift') return 'Shift';
    if (lower === 'alt' || lower === 'option') return 'Alt';
    if (lower === 'meta' || lower === 'cmd' || lower === 'super') return 'Meta';
    return keyName(key);
  });
  const key = names[names.length - 1] as string;
  const modifiers = new Set(names.slice(0, -1));
  if (!shiftCounts(key)) modifiers.delete('Shift');
  return [...MODIFIER_ORDER.filter((name) => modifiers.has(name)), key].join('+');
}

/** Whether the chord has Ctrl, Alt or Meta: such a chord is never typing. */
export function hasCommandModifier(keys: readonly string[]): boolean {
  return keys.slice(0, -1).some((key) => key === 'Ctrl' || key === 'Alt' || key === 'Meta');
}

/** F1 to F24: keys that type nothing. */
export function isFunctionKey(key: string): boolean {
  return /^F([1-9]|1\d|2[0-4])$/.test(key);
}

/** The chords the page's own shortcut list takes by default; the editor leaves them to the list. */
export function defaultShortcutChords(): Set<string> {
  return new Set(DEFAULT_SHORTCUT_KEYS.map(([, keys]) => chordOf(splitKeys(keys))));
}

let pageShortcuts = false;

/** Whether the page's key handling runs in this window; then the editor leaves the list's keys to it. */
export function pageShortcutsActive(): boolean {
  return pageShortcuts;
}

export function setPageShortcutsActive(active: boolean): void {
  pageShortcuts = active;
}
