// The keys shown beside the native menu's items, acted on by the page itself: the menu only
// displays them, so in the window and in a browser alike a key runs its item's action.

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey?: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

// F5 stands for two items: running the statement in the query editor, refreshing the tree
// elsewhere.
const SHORTCUTS: Readonly<Record<string, string>> = {
  'Ctrl+N': 'new_query',
  'Ctrl+O': 'open_file',
  'Ctrl+S': 'save',
  'Ctrl+Shift+S': 'save_as',
  'Ctrl+Shift+F': 'global_search',
  'Ctrl+B': 'toggle_sidebar',
  F11: 'fullscreen',
  'Ctrl+=': 'zoom_in',
  'Ctrl++': 'zoom_in',
  'Ctrl+-': 'zoom_out',
  'Ctrl+0': 'zoom_reset',
  'Ctrl+1': 'navigate:/connections',
  'Ctrl+2': 'navigate:/query',
  'Ctrl+3': 'navigate:/visualization',
  'Ctrl+4': 'navigate:/performance',
  'Ctrl+Shift+N': 'new_connection',
  'Ctrl+T': 'test_connection',
  'Ctrl+F2': 'stop_query',
  'Ctrl+Alt+L': 'format_query',
  F1: 'user_manual',
  'Ctrl+,': 'preferences',
  'Ctrl+/': 'shortcuts_help',
};

function chord(press: KeyPress): string {
  const key = press.key.length === 1 ? press.key.toUpperCase() : press.key;
  const parts = [];
  if (press.ctrlKey || press.metaKey) parts.push('Ctrl');
  if (press.altKey) parts.push('Alt');
  // Shift is part of "+" on most layouts; it names the chord only for letters.
  if (press.shiftKey && /^[A-Z]$/.test(key)) parts.push('Shift');
  parts.push(key);
  return parts.join('+');
}

/** The menu id a key press stands for, or null. `inQueryEditor`: the focus is in a query tab. */
export function menuShortcut(press: KeyPress, inQueryEditor: boolean): string | null {
  const name = chord(press);
  if (name === 'F5') return inQueryEditor ? 'execute_query' : 'refresh_structure';
  return SHORTCUTS[name] ?? null;
}
