// The statement editor: one editor view per mounted component, created once; the tab store stays
// the owner of the text, and the editor follows it.
import {
  closeBrackets,
  closeBracketsKeymap,
  closeCompletion,
  completionKeymap,
  completionStatus,
} from '@codemirror/autocomplete';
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
import { Compartment, EditorState, Prec, type Extension } from '@codemirror/state';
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
import { forwardRef, useEffect, useImperativeHandle, useRef, type ReactElement } from 'react';

import { defaultShortcutChords, hasCommandModifier, isFunctionKey, pageShortcutsActive } from '@core';
import { useTheme } from '../../../theme';
import { editorChordOf } from '../../utils/editorKeys';
import { getAllStatements, getCurrentStatement } from '../../utils/statements';
import type { Dialect } from '../../utils/dialects';
import { editorEvents, editorTelemetry } from '../../utils/editorTelemetry';
import { editorTheme } from './editorTheme';

export interface CodeMirrorEditorHandle {
  getView(): EditorView | null;
  getValue(): string;
  setValue(text: string): void;
  getSelectedText(): string;
  focus(): void;
  insertText(text: string): void;
  replaceSelection(text: string): void;
  getCursorPosition(): number;
  setCursorPosition(position: number): void;
  getCurrentStatement(): string | null;
  getAllStatements(): string[];
  /** The editor's own commands that entries of the shortcut list run. */
  copyLineDown(): boolean;
  toggleComment(): boolean;
}

export interface CodeMirrorEditorProps {
  value?: string;
  onChange?: (text: string, update: ViewUpdate) => void;
  extensions?: Extension[];
  dialect?: Dialect;
  height?: string;
  maxHeight?: string;
  minHeight?: string;
  readOnly?: boolean;
  editable?: boolean;
  placeholder?: string;
  className?: string;
  tabSize?: number;
  lineWrapping?: boolean;
  autoFocus?: boolean;
  onReady?: (view: EditorView) => void;
  onExecute?: () => void;
  onFormat?: () => void;
}

const OPEN_DIALOG = '[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"]';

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

function baseSetup(): Extension[] {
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

export const CodeMirrorEditor = forwardRef<CodeMirrorEditorHandle, CodeMirrorEditorProps>(function CodeMirrorEditor(
  {
    value = '',
    onChange,
    extensions = [],
    dialect = 'sql',
    height,
    maxHeight,
    minHeight = '200px',
    readOnly = false,
    editable = true,
    placeholder,
    className,
    tabSize = 2,
    lineWrapping = true,
    autoFocus = false,
    onReady,
    onExecute,
    onFormat,
  },
  ref,
): ReactElement {
  const host = useRef<HTMLDivElement | null>(null);
  const view = useRef<EditorView | null>(null);
  const applyingValue = useRef(false);
  const dialectRef = useRef(dialect);
  dialectRef.current = dialect;
  const callbacks = useRef({ onChange, onExecute, onFormat });
  callbacks.current = { onChange, onExecute, onFormat };
  const compartments = useRef({
    language: new Compartment(),
    theme: new Compartment(),
    options: new Compartment(),
  });
  const { resolvedTheme } = useTheme();
  const dark = resolvedTheme === 'dark';

  const optionExtensions = (): Extension[] => {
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
  };

  useEffect(() => {
    if (!host.current) return undefined;
    editorTelemetry.startTimer('render');
    // A window without the page's key handling (a detached tab) keeps the list's default keys
    // for these commands here.
    const ownKeys = Prec.high(
      keymap.of([
        {
          key: 'Mod-Enter',
          run: (current) => {
            if (pageShortcutsActive()) return false;
            editorEvents.emit('run', { mode: 'key', content: current.state.doc.toString() });
            if (callbacks.current.onExecute) callbacks.current.onExecute();
            else window.dispatchEvent(new CustomEvent('cm6:execute-query'));
            return true;
          },
        },
        {
          key: 'Mod-Shift-f',
          run: () => {
            editorEvents.emit('format', { dialect: dialectRef.current });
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
    const created = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: value,
        extensions: [
          ownKeys,
          baseSetup(),
          compartments.current.options.of(optionExtensions()),
          compartments.current.theme.of(editorTheme(dark)),
          compartments.current.language.of(extensions),
          EditorView.updateListener.of((update) => {
            if (update.docChanged) {
              const content = update.state.doc.toString();
              if (!applyingValue.current) callbacks.current.onChange?.(content, update);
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
          }),
        ],
      }),
    });
    view.current = created;
    editorTelemetry.endTimer('render', 'editor.render', { size: created.state.doc.length });
    if (autoFocus) created.focus();
    onReady?.(created);
    return () => {
      created.destroy();
      view.current = null;
    };
    // The view is made once; later property changes are applied below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A dialog that opens takes the user elsewhere: the completion list closes and never stays
  // drawn above it.
  useEffect(() => {
    if (typeof MutationObserver === 'undefined') return undefined;
    const observer = new MutationObserver(() => {
      const current = view.current;
      if (!current || completionStatus(current.state) === null) return;
      if (document.querySelector(OPEN_DIALOG)) closeCompletion(current);
    });
    observer.observe(document.body, { childList: true, subtree: true, attributeFilter: ['data-state'] });
    return () => observer.disconnect();
  }, []);

  // A new text from the owner replaces the document, without reporting the change back.
  useEffect(() => {
    const current = view.current;
    if (!current) return;
    const text = current.state.doc.toString();
    if (text === value) return;
    applyingValue.current = true;
    try {
      current.dispatch({ changes: { from: 0, to: text.length, insert: value } });
    } finally {
      applyingValue.current = false;
    }
  }, [value]);

  useEffect(() => {
    view.current?.dispatch({ effects: compartments.current.language.reconfigure(extensions) });
  }, [extensions]);

  useEffect(() => {
    // The page's variables change with the class on the root; read them after it applied.
    const frame = requestAnimationFrame(() => {
      view.current?.dispatch({ effects: compartments.current.theme.reconfigure(editorTheme(dark)) });
    });
    return () => cancelAnimationFrame(frame);
  }, [dark]);

  useEffect(() => {
    view.current?.dispatch({ effects: compartments.current.options.reconfigure(optionExtensions()) });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [readOnly, editable, tabSize, lineWrapping, placeholder]);

  const shownDialect = useRef(dialect);
  useEffect(() => {
    if (shownDialect.current === dialect) return;
    editorEvents.emit('dialectChange', { from: shownDialect.current, to: dialect });
    editorTelemetry.recordValue('dialect', 'editor.dialect.change', 1, { from: shownDialect.current, to: dialect });
    shownDialect.current = dialect;
  }, [dialect]);

  useImperativeHandle(
    ref,
    (): CodeMirrorEditorHandle => ({
      getView: () => view.current,
      getValue: () => view.current?.state.doc.toString() ?? '',
      setValue: (text) => {
        const current = view.current;
        if (current) current.dispatch({ changes: { from: 0, to: current.state.doc.length, insert: text } });
      },
      getSelectedText: () => {
        const current = view.current;
        if (!current) return '';
        const { from, to } = current.state.selection.main;
        return current.state.sliceDoc(from, to);
      },
      focus: () => view.current?.focus(),
      insertText: (text) => {
        const current = view.current;
        if (!current) return;
        const at = current.state.selection.main.from;
        current.dispatch({ changes: { from: at, insert: text }, selection: { anchor: at + text.length } });
      },
      replaceSelection: (text) => {
        view.current?.dispatch(view.current.state.replaceSelection(text));
      },
      getCursorPosition: () => view.current?.state.selection.main.head ?? 0,
      setCursorPosition: (position) => {
        view.current?.dispatch({ selection: { anchor: position } });
      },
      getCurrentStatement: () => {
        const current = view.current;
        if (!current) return null;
        return (
          getCurrentStatement(current.state.doc.toString(), current.state.selection.main.head, dialect)?.statement ??
          null
        );
      },
      getAllStatements: () => getAllStatements(view.current?.state.doc.toString() ?? '', dialect),
      copyLineDown: () => {
        const current = view.current;
        if (!current) return false;
        current.focus();
        return copyLineDown(current);
      },
      toggleComment: () => {
        const current = view.current;
        if (!current) return false;
        current.focus();
        return toggleComment(current);
      },
    }),
    [dialect],
  );

  const focusAtEnd = (event: React.MouseEvent<HTMLDivElement>): void => {
    const current = view.current;
    if (!current || event.target !== event.currentTarget) return;
    current.focus();
    current.dispatch({ selection: { anchor: current.state.doc.length } });
  };

  return (
    <div
      ref={host}
      className={`cm6-editor-container overflow-auto ${className ?? ''}`}
      style={{ height, maxHeight, minHeight }}
      onClick={focusAtEnd}
      data-dialect={dialect}
    />
  );
});
