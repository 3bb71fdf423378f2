// The settings pages' own rules: shortcut capture, labels and clashes, language switching order
// and failures, language-pack checks, log sizes and the font list.
import { describe, expect, it } from 'vitest';

import type { LanguageInfo } from '@i18n';

import { classifySwitchFailure, neighbourLanguage } from './hooks/useLanguageSwitcher';
import { FONT_OPTIONS, fontTags } from './utils/fontList';
import { checkPack } from './utils/languagePacks';
import { fieldInteger, formatFileSize } from './utils/logFiles';
import { editorOwnChords } from '@query';

import {
  assignKeys,
  captureKeys,
  captureRefusal,
  clashesOf,
  defaultShortcuts,
  findConflicts,
  pressActions,
  readStoredShortcuts,
  relabel,
  splitKeys,
} from './utils/shortcuts';

const press = (key: string, mods: Partial<Record<'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey', boolean>> = {}) => ({
  key,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe('shortcut capture', () => {
  it.each([
    ['Ctrl+Shift+K', press('k', { ctrlKey: true, shiftKey: true }), ['Ctrl', 'Shift', 'K']],
    [
      'all modifiers in order',
      press('x', { metaKey: true, altKey: true, shiftKey: true, ctrlKey: true }),
      ['Ctrl', 'Shift', 'Alt', 'Meta', 'X'],
    ],
    ['the space bar', press(' ', { ctrlKey: true }), ['Ctrl', 'Space']],
    ['a named key', press('F2'), ['F2']],
    ['Shift is part of a typed sign', press('?', { ctrlKey: true, shiftKey: true }), ['Ctrl', '?']],
    [
      'and names a chord with a named key',
      press('Enter', { ctrlKey: true, shiftKey: true }),
      ['Ctrl', 'Shift', 'Enter'],
    ],
    ['Shift alone', press('Shift', { shiftKey: true }), null],
    ['Control alone', press('Control', { ctrlKey: true }), null],
  ])('%s', (_name, given, keys) => {
    expect(captureKeys(given)).toEqual(keys);
  });

  it('reads "Ctrl++" as Ctrl and +', () => {
    expect(splitKeys('Ctrl++')).toEqual(['Ctrl', '+']);
    expect(splitKeys('Ctrl+-')).toEqual(['Ctrl', '-']);
    expect(splitKeys('F5')).toEqual(['F5']);
  });
});

describe('the shortcut list', () => {
  it('has 28 enabled defaults, categories from the id prefix', () => {
    const list = defaultShortcuts();
    expect(list).toHaveLength(28);
    expect(list.every((entry) => entry.enabled)).toBe(true);
    expect(list.find((entry) => entry.id === 'db_rename')?.category).toBe('database');
    expect(list.find((entry) => entry.id === 'nav_query')?.category).toBe('navigation');
    expect(list.find((entry) => entry.id === 'view_zoom_in')?.keys).toEqual(['Ctrl', '+']);
  });

  it('gives the defaults for an empty stored list and for every entry a stored list lacks', () => {
    expect(readStoredShortcuts([])).toEqual(defaultShortcuts());
    const stored = readStoredShortcuts([
      { id: 'custom_thing', name: 'Mine', keys: ['F8'], enabled: true },
      { id: 'query_execute', name: '执行查询', keys: ['F9'], enabled: false },
    ]);
    expect(stored).toHaveLength(29);
    expect(stored.find((entry) => entry.id === 'query_execute')).toEqual({
      id: 'query_execute',
      name: '执行查询',
      description: '',
      keys: ['F9'],
      category: 'query',
      enabled: false,
    });
    expect(stored.find((entry) => entry.id === 'search_global')?.keys).toEqual(['Ctrl', 'Shift', 'P']);
    expect(stored[28]?.id).toBe('custom_thing');
  });

  it('relabels by id; a key without a translation keeps the stored text', () => {
    const texts: Record<string, string> = {
      shortcut_nav_dashboard: 'Dashboard',
      shortcut_nav_dashboard_desc: 'Show the data sources',
      shortcut_category_navigation: 'Navigation',
    };
    const [entry, unknown] = relabel(
      [
        {
          id: 'nav_dashboard',
          name: '仪表板',
          description: '显示',
          keys: ['Ctrl', '1'],
          category: '导航',
          enabled: true,
        },
        { id: 'custom_thing', name: 'Mine', description: 'kept', keys: ['F8'], category: 'custom', enabled: true },
      ],
      (key) => texts[key] ?? null,
    );
    expect(entry).toMatchObject({ name: 'Dashboard', description: 'Show the data sources', category: 'Navigation' });
    expect(unknown).toMatchObject({ name: 'Mine', description: 'kept', category: 'custom' });
  });

  it('marks enabled entries that share keys, and no others', () => {
    const list = defaultShortcuts();
    const conflicts = findConflicts(list);
    // The defaults share F5 between the layout and the tree refresh.
    expect([...conflicts.keys()].sort()).toEqual(['db_refresh', 'layout_refresh']);
    const disabled = list.map((entry) => (entry.id === 'db_refresh' ? { ...entry, enabled: false } : entry));
    expect(findConflicts(disabled).size).toBe(0);
  });

  const at = { inText: false, onPage: true };
  const inText = { inText: true, onPage: false };
  const elsewhere = { inText: false, onPage: false };
  it.each([
    ['Ctrl+S saves', press('s', { ctrlKey: true }), at, ['save']],
    [
      'Ctrl+Shift+P searches, in the editor too',
      press('P', { ctrlKey: true, shiftKey: true }),
      inText,
      ['global_search'],
    ],
    ['Ctrl+T creates under the selection', press('t', { ctrlKey: true }), at, ['create_in_selected']],
    ['Ctrl+L formats', press('l', { ctrlKey: true }), inText, ['format_query']],
    ['Ctrl+Alt+L is no key of the list', press('l', { ctrlKey: true, altKey: true }), inText, []],
    ['Ctrl+K shows the shortcuts', press('k', { ctrlKey: true }), at, ['shortcuts_help']],
    ['Ctrl+/ comments', press('/', { ctrlKey: true }), inText, ['toggle_comment']],
    ['Ctrl+D duplicates the line', press('d', { ctrlKey: true }), inText, ['copy_line']],
    ['Ctrl+Enter runs', press('Enter', { ctrlKey: true }), inText, ['run_query']],
    ['Ctrl+1 the data sources', press('1', { ctrlKey: true }), at, ['navigate:/connections']],
    ['Ctrl+2 the connection tree', press('2', { ctrlKey: true }), at, ['show_explorer']],
    ['Ctrl+3 the query editor', press('3', { ctrlKey: true }), at, ['show_query_editor']],
    ['Ctrl+4 the databases', press('4', { ctrlKey: true }), at, ['database_info']],
    ['Ctrl+5 the charts', press('5', { ctrlKey: true }), at, ['navigate:/visualization']],
    ['Ctrl+6 the monitor', press('6', { ctrlKey: true }), at, ['navigate:/performance']],
    ['Ctrl+7 the settings', press('7', { ctrlKey: true }), at, ['preferences']],
    ['Ctrl+= is Ctrl++', press('=', { ctrlKey: true }), at, ['zoom_in']],
    ['Ctrl++ with Shift held', press('+', { ctrlKey: true, shiftKey: true }), at, ['zoom_in']],
    ['F5 runs both refreshes, in list order', press('F5'), inText, ['refresh_view', 'refresh_structure']],
    ['F12 has no action', press('F12'), at, []],
    ['Delete on the tree deletes', press('Delete'), at, ['delete_selected']],
    ['Delete in a text field types', press('Delete'), inText, []],
    ['Delete in the grid is no shortcut', press('Delete'), elsewhere, []],
    ['F2 renames from anywhere', press('F2'), elsewhere, ['rename_selected']],
    ['the page keeps Ctrl+Shift+S', press('S', { ctrlKey: true, shiftKey: true }), inText, ['save_as']],
    ['copy stays the text field’s', press('c', { ctrlKey: true }), inText, []],
    ['a plain letter types', press('k'), at, []],
  ])('%s', (_name, given, context, actions) => {
    expect(pressActions(defaultShortcuts(), given, context)).toEqual(actions);
  });

  it('moves an action with its keys and stops a switched-off one', () => {
    const moved = assignKeys(defaultShortcuts(), 'search_global', ['Ctrl', 'Shift', 'K'], false);
    expect(pressActions(moved, press('K', { ctrlKey: true, shiftKey: true }), inText)).toEqual(['global_search']);
    expect(pressActions(moved, press('P', { ctrlKey: true, shiftKey: true }), inText)).toEqual([]);
    const off = defaultShortcuts().map((entry) => (entry.id === 'query_format' ? { ...entry, enabled: false } : entry));
    expect(pressActions(off, press('l', { ctrlKey: true }), inText)).toEqual([]);
    const oneRefresh = defaultShortcuts().map((entry) =>
      entry.id === 'db_refresh' ? { ...entry, enabled: false } : entry,
    );
    expect(pressActions(oneRefresh, press('F5'), at)).toEqual(['refresh_view']);
  });

  it.each([
    ['an editor key', 'search_global', ['Ctrl', 'F'], { reason: 'editor' }],
    ['the editor’s delete-line key', 'search_global', ['Ctrl', 'Shift', 'K'], { reason: 'editor' }],
    ['a text key', 'search_global', ['Ctrl', 'V'], { reason: 'text_key' }],
    ['a typing key', 'search_global', ['K'], { reason: 'typing' }],
    ['a fixed key of the page', 'search_global', ['Ctrl', 'Shift', 'S'], { reason: 'fixed', action: 'save_as' }],
    ['an entry without an action', 'tools_dev_tools', ['Ctrl', 'Shift', 'J'], { reason: 'no_action' }],
    ['a free chord', 'search_global', ['Ctrl', 'Shift', 'J'], null],
    ['Delete alone', 'db_delete', ['Delete'], null],
    ['a function key', 'query_execute', ['F9'], null],
  ])('a capture of %s', (_name, id, keys, refusal) => {
    expect(captureRefusal(id, keys, editorOwnChords())).toEqual(refusal);
  });

  it('names the entries a capture clashes with, and swaps their keys on request', () => {
    const list = defaultShortcuts();
    expect(clashesOf(list, 'search_global', ['Ctrl', 'S']).map((entry) => entry.id)).toEqual(['file_save_query']);
    const swapped = assignKeys(list, 'search_global', ['Ctrl', 'S'], true);
    expect(swapped.find((entry) => entry.id === 'search_global')?.keys).toEqual(['Ctrl', 'S']);
    expect(swapped.find((entry) => entry.id === 'file_save_query')?.keys).toEqual(['Ctrl', 'Shift', 'P']);
    expect(findConflicts(swapped).has('search_global')).toBe(false);
    // Without the swap the clash stays, and both entries are marked.
    expect(findConflicts(assignKeys(list, 'search_global', ['Ctrl', 'S'], false)).has('file_save_query')).toBe(true);
  });
});

const language = (code: string, enabled = true): LanguageInfo => ({
  code,
  name: code,
  nativeName: code,
  direction: 'ltr',
  region: code.slice(-2),
  flag: '',
  enabled,
  progress: 100,
});

describe('language switching', () => {
  it('moves through the enabled languages with wrap-around', () => {
    const enabled = [language('a'), language('b'), language('c')];
    expect(neighbourLanguage(enabled, 'c', 1)).toBe('a');
    expect(neighbourLanguage(enabled, 'a', -1)).toBe('c');
    expect(neighbourLanguage(enabled, 'b', 1)).toBe('c');
    // A current language that is not among them: next is the first, previous the last.
    expect(neighbourLanguage(enabled, 'x', 1)).toBe('a');
    expect(neighbourLanguage(enabled, 'x', -1)).toBe('c');
    expect(neighbourLanguage([], 'a', 1)).toBeNull();
  });

  it.each([
    ['Language switch timeout after 5000ms', 'NETWORK_ERROR', 'Language switch timed out after 5000ms'],
    ['failed to load namespace', 'LOAD_FAILED', 'Failed to load language resources for "en-US"'],
    ['something else', 'SWITCH_FAILED', 'Failed to switch to language "en-US"'],
  ])('types the failure "%s"', (text, code, message) => {
    expect(classifySwitchFailure('en-US', new Error(text), 5000)).toMatchObject({ code, message, language: 'en-US' });
  });
});

describe('language packs', () => {
  const known = [language('en-US'), language('zh-CN')];
  it.each([
    ['no resources', { languageInfo: { code: 'en-US' } }, { ok: false, reason: 'format' }],
    ['no language', { resources: { common: {} } }, { ok: false, reason: 'format' }],
    [
      'an unknown language',
      { languageInfo: { code: 'fr-FR' }, resources: { common: { a: 'b' } } },
      { ok: false, reason: 'language', code: 'fr-FR' },
    ],
    [
      'no namespace of ours',
      { languageInfo: { code: 'en-US' }, resources: { other: { a: 'b' } } },
      { ok: false, reason: 'format' },
    ],
  ])('refuses a pack with %s', (_name, pack, answer) => {
    expect(checkPack(pack, known)).toEqual(answer);
  });

  it('keeps only nested texts of the known namespaces', () => {
    const checked = checkPack(
      {
        languageInfo: { code: 'en-US' },
        resources: { settings: { title: 'T', nested: { a: 'x', n: 3 }, list: ['no'] }, stray: { a: 'b' } },
      },
      known,
    );
    expect(checked).toEqual({ ok: true, code: 'en-US', resources: { settings: { title: 'T', nested: { a: 'x' } } } });
  });
});

describe('log files', () => {
  it.each([
    [0, '0 B'],
    [512, '512.00 B'],
    [1536, '1.50 KB'],
    [5 * 1024 * 1024, '5.00 MB'],
    [3 * 1024 ** 4, '3072.00 GB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });

  it('clamps typed limits and refuses an empty field', () => {
    expect(fieldInteger('7', 1, 20)).toBe(7);
    expect(fieldInteger('99', 1, 20)).toBe(20);
    expect(fieldInteger('0', 1, 20)).toBe(1);
    expect(fieldInteger('', 1, 20)).toBeNull();
  });
});

describe('the font list', () => {
  it('has 34 families in four groups, each key once', () => {
    expect(FONT_OPTIONS).toHaveLength(34);
    expect(new Set(FONT_OPTIONS.map((option) => option.key)).size).toBe(34);
    expect(new Set(FONT_OPTIONS.map((option) => option.category))).toEqual(
      new Set(['system', 'modern', 'classic', 'mono']),
    );
  });

  it.each([
    ['system', ['recommended']],
    ['georgia', ['serif']],
    ['jetbrains-mono', ['mono']],
    ['courier', ['mono']],
    ['inter', []],
    ['arial', []],
  ])('tags %s', (key, kinds) => {
    const option = FONT_OPTIONS.find((entry) => entry.key === key)!;
    expect(fontTags(option).map((tag) => tag.kind)).toEqual(kinds);
  });
});
