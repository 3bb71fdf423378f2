// The editor's own keys, in the shortcut list's words: a capture for the list refuses them, since
// the editor would lose its command. Written out here so that the settings page does not load the
// editor; the query area's tests check it against the editor's key maps.
import { chordOf, hasCommandModifier, isFunctionKey } from '@core';

/** "Shift-Mod-k" as the list writes it: "Ctrl+Shift+K". */
export function editorChordOf(key: string): string {
  const parts = key.split('-');
  // "Mod--" ends in the minus key itself.
  const last = parts.pop() || (parts.pop(), '-');
  return chordOf([...parts.filter((part) => part !== ''), last]);
}

// The key maps' bindings (Linux spellings) after the list's keys were left out, with the editor's
// own run, format and indent keys.
export const EDITOR_KEYMAP_KEYS: readonly string[] = [
  'Alt-ArrowLeft',
  'Shift-Alt-ArrowLeft',
  'Alt-ArrowRight',
  'Shift-Alt-ArrowRight',
  'Alt-ArrowUp',
  'Shift-Alt-ArrowUp',
  'Alt-ArrowDown',
  'Shift-Alt-ArrowDown',
  'Mod-Alt-ArrowUp',
  'Mod-Alt-ArrowDown',
  'Alt-l',
  'Mod-i',
  'Mod-[',
  'Mod-]',
  'Mod-Alt-\\',
  'Shift-Mod-k',
  'Shift-Mod-\\',
  'Alt-A',
  'Ctrl-m',
  'Mod-ArrowLeft',
  'Shift-Mod-ArrowLeft',
  'Mod-ArrowRight',
  'Shift-Mod-ArrowRight',
  'Mod-Home',
  'Shift-Mod-Home',
  'Mod-End',
  'Shift-Mod-End',
  'Mod-a',
  'Mod-Backspace',
  'Mod-Delete',
  'Mod-f',
  'F3',
  'Shift-F3',
  'Mod-g',
  'Shift-Mod-g',
  'Mod-Shift-l',
  'Mod-Alt-g',
  'Mod-z',
  'Mod-y',
  'Ctrl-Shift-z',
  'Mod-u',
  'Alt-u',
  'Ctrl-Shift-[',
  'Ctrl-Shift-]',
  'Ctrl-Alt-[',
  'Ctrl-Alt-]',
  'Ctrl-Space',
  'Mod-Shift-m',
  'F8',
  'Mod-Shift-f',
  'Shift-Tab',
];

/** The editor's keys a shortcut could take (those with Ctrl, Alt or Meta, and function keys). */
export function editorOwnChords(): Set<string> {
  const chords = new Set<string>();
  for (const key of EDITOR_KEYMAP_KEYS) {
    const chord = editorChordOf(key);
    const keys = chord.split(/\+(?!$)/);
    if (hasCommandModifier(keys) || isFunctionKey(keys[keys.length - 1] ?? '')) chords.add(chord);
  }
  return chords;
}
