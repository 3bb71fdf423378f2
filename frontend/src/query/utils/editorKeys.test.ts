// The editor's own keys as the settings page knows them are the keys the editor answers.
import { describe, expect, it } from 'vitest';

import { defaultShortcutChords } from '@core';

import { editorKeyBindings } from '../components/editor/CodeMirrorEditor';
import { EDITOR_KEYMAP_KEYS, editorChordOf, editorOwnChords } from './editorKeys';

describe("the editor's own keys", () => {
  it('are the key maps the editor uses, without the shortcut list’s keys', () => {
    const bound = new Set<string>();
    for (const binding of editorKeyBindings()) {
      const key = binding.linux ?? binding.key;
      if (!key) continue;
      bound.add(key);
      if (binding.shift) bound.add(`Shift-${key}`);
    }
    // Keys without Ctrl, Alt or Meta type text; the list never takes them.
    const commands = [...bound].filter((key) => /(Mod|Ctrl|Alt|Meta)-|^(Shift-)?F\d/.test(key));
    const own = ['Mod-Shift-f', 'Shift-Tab'];
    expect(new Set([...commands, ...own])).toEqual(new Set(EDITOR_KEYMAP_KEYS));
    // The list's Delete acts on the tree; in the editor it still deletes.
    expect(bound.has('Delete')).toBe(true);
  });

  it('share no chord with the list’s defaults, and read as the list writes keys', () => {
    const list = defaultShortcutChords();
    expect([...editorOwnChords()].filter((chord) => list.has(chord))).toEqual([]);
    expect.soft(editorChordOf('Shift-Mod-k')).toBe('Ctrl+Shift+K');
    expect.soft(editorChordOf('Mod-Alt-\\')).toBe('Ctrl+Alt+\\');
    expect.soft(editorChordOf('Mod--')).toBe('Ctrl+-');
    expect.soft(editorChordOf('Mod-Enter')).toBe('Ctrl+Enter');
    expect.soft(editorOwnChords().has('Ctrl+F')).toBe(true);
    expect.soft(editorOwnChords().has('Ctrl+Enter')).toBe(false);
  });
});
