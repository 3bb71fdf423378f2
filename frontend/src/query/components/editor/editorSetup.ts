// The editor's fixed extensions: its key maps without the shortcut list's keys, its own keys, the
// options that follow the properties and the listener that reports what happens in it.
import { closeBrackets, closeBracketsKeymap, completionKeymap } from '@codemirror/autocomplete';
import {
  copyLineDown,
  defaultKeymap,
  history,
  historyKeymap,
  indentLess,
  indentMore,
  toggleComment,
} from '@codemirror/commands';
import { bracketMatching, foldKeymap, indentOnInput, indentUnit } from '@codemirror/language';
import { lintKeymap } from '@codemirror/lint';
import { highlightSelectionMatches, searchKeymap } from '@codemirror/search';
import { EditorState, Prec, type Extension } from '@codemirror/state';
import {
  EditorView,
  drawSelection,
  dropCursor,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  type KeyBinding,
  placeholder as placeholderExtension,
  rectangularSelection,
  type ViewUpdate,
} from '@codemirror/view';

import { defaultShortcutChords, hasCommandModifier, isFunctionKey, pageShortcutsActive } from '@core';
import { editorChordOf } from '../../utils/editorKeys';
import type { Dialect } from '../../utils/dialects';
import { editorEvents, editorTelemetry } from '../../utils/editorTelemetry';
import { closeCompletionOf } from './editorHandle';

// The keys of the page's shortcut list belong to the list, wherever it moves them: the editor's
// own key maps leave them out.
const LIST_CHORDS = defaultShortcutChords();

/** The key bindings of the editor's own key maps, without the keys of the shortcut list. */
export function editorKeyBindings(): readonly KeyBinding[] {
  return [
    ...closeBracketsKeymap,
    ...defaultKeymap,
    ...searchKeymap,
    ...historyKeymap,
    ...foldKeymap,
    ...completionKeymap,
    ...lintKeymap,
  ].filter((binding) => {
    const key = binding.linux ?? binding.key;
    if (!key) return true;
    const chord = editorChordOf(key);
    const keys = chord.split(/\+(?!$)/);
    // A key without Ctrl, Alt or Meta (Delete) is the editor's while it types: the list takes it
    // only on the tree or the bare page.
    if (!hasCommandModifier(keys) && !isFunctionKey(keys[keys.length - 1] ?? '')) return true;
    return !LIST_CHORDS.has(chord);
  });
}

export function baseSetup(): Extension[] {
  return [
    lineNumbers(),
    highlightActiveLineGutter(),
    highlightSpecialChars(),
    history(),
    drawSelection(),
    dropCursor(),
    EditorState.allowMultipleSelections.of(true),
    indentOnInput(),
    bracketMatching(),
    closeBrackets(),
    rectangularSelection(),
    highlightActiveLine(),
    highlightSelectionMatches(),
    keymap.of([...editorKeyBindings()]),
  ];
}

export interface EditorCallbacks {
  onChange?: (text: string, update: ViewUpdate) => void;
  onExecute?: () => void;
  onFormat?: () => void;
}

// A window without the page's key handling (a detached tab) keeps the list's default keys for
// these commands here.
export function ownKeys(callbacks: { current: EditorCallbacks }, dialect: { current: Dialect }): Extension {
  return Prec.high(
    keymap.of([
      {
        key: 'Mod-Enter',
        run: (current) => {
          if (pageShortcutsActive()) return false;
          editorEvents.emit('run', { mode: 'key', content: current.state.doc.toString() });
          if (callbacks.current.onExecute) callbacks.current.onExecute();
          else window.dispatchEvent(new CustomEvent('cm6:execute-query'));
          // After the run has sent its statement, as the page's run key does.
          closeCompletionOf(current);
          return true;
        },
      },
      {
        key: 'Mod-Shift-f',
        run: () => {
          editorEvents.emit('format', { dialect: dialect.current });
          if (callbacks.current.onFormat) callbacks.current.onFormat();
          else window.dispatchEvent(new CustomEvent('cm6:format'));
          return true;
        },
      },
      { key: 'Mod-d', run: (current) => !pageShortcutsActive() && copyLineDown(current) },
      { key: 'Mod-/', run: (current) => !pageShortcutsActive() && toggleComment(current) },
      { key: 'Tab', run: indentMore, shift: indentLess },
    ]),
  );
}

export interface EditorOptions {
  tabSize: number;
  readOnly: boolean;
  editable: boolean;
  lineWrapping: boolean;
  placeholder?: string;
}

export function optionExtensions({
  tabSize,
  readOnly,
  editable,
  lineWrapping,
  placeholder,
}: EditorOptions): Extension[] {
  const list: Extension[] = [
    EditorState.tabSize.of(tabSize),
    indentUnit.of('  '),
    EditorState.readOnly.of(readOnly),
    EditorView.editable.of(editable && !readOnly),
    EditorView.contentAttributes.of({ 'data-tab-size': String(tabSize) }),
  ];
  if (lineWrapping) list.push(EditorView.lineWrapping);
  if (placeholder) list.push(placeholderExtension(placeholder));
  return list;
}

// A change the owner made (applying) is not reported back as the user's.
export function updateReporter(callbacks: { current: EditorCallbacks }, applying: { current: boolean }): Extension {
  return EditorView.updateListener.of((update) => {
    if (update.docChanged) {
      const content = update.state.doc.toString();
      if (!applying.current) callbacks.current.onChange?.(content, update);
      let changes = 0;
      update.changes.iterChanges(() => (changes += 1));
      editorEvents.emit('contentChange', { content, changes });
      editorTelemetry.recordValue('content', 'editor.content.change', changes);
      editorTelemetry.recordValue('size', 'editor.document.size', update.state.doc.length);
    }
    if (update.selectionSet) {
      const { from, to } = update.state.selection.main;
      editorEvents.emit('selectionChange', { from, to, text: update.state.sliceDoc(from, to) });
      editorTelemetry.recordValue('selection', 'editor.selection.change', to - from);
    }
    if (update.focusChanged) editorEvents.emit(update.view.hasFocus ? 'focus' : 'blur', undefined);
  });
}
