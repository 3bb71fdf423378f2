// What the editor's owner may do with it through its ref.
import { closeCompletion, completionStatus } from '@codemirror/autocomplete';
import { copyLineDown, toggleComment } from '@codemirror/commands';
import type { EditorView } from '@codemirror/view';

import { getAllStatements, getCurrentStatement } from '../../utils/statements';
import type { Dialect } from '../../utils/dialects';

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
  /** A run closes an open completion list, which would otherwise stand over the result. */
  closeCompletion(): void;
}

export function closeCompletionOf(view: EditorView): void {
  if (completionStatus(view.state) !== null) closeCompletion(view);
}

// Runs one of the editor's commands on a focused view; false without a view.
function focusedCommand(view: { current: EditorView | null }, command: (target: EditorView) => boolean): boolean {
  const current = view.current;
  if (!current) return false;
  current.focus();
  return command(current);
}

function textHandle(view: { current: EditorView | null }) {
  return {
    getValue: () => view.current?.state.doc.toString() ?? '',
    setValue: (text: string) => {
      const current = view.current;
      if (current) current.dispatch({ changes: { from: 0, to: current.state.doc.length, insert: text } });
    },
    getSelectedText: () => {
      const current = view.current;
      if (!current) return '';
      const { from, to } = current.state.selection.main;
      return current.state.sliceDoc(from, to);
    },
    insertText: (text: string) => {
      const current = view.current;
      if (!current) return;
      const at = current.state.selection.main.from;
      current.dispatch({ changes: { from: at, insert: text }, selection: { anchor: at + text.length } });
    },
    replaceSelection: (text: string) => {
      view.current?.dispatch(view.current.state.replaceSelection(text));
    },
  };
}

export function editorHandle(view: { current: EditorView | null }, dialect: Dialect): CodeMirrorEditorHandle {
  return {
    getView: () => view.current,
    ...textHandle(view),
    focus: () => view.current?.focus(),
    getCursorPosition: () => view.current?.state.selection.main.head ?? 0,
    setCursorPosition: (position) => {
      view.current?.dispatch({ selection: { anchor: position } });
    },
    getCurrentStatement: () => {
      const current = view.current;
      if (!current) return null;
      return (
        getCurrentStatement(current.state.doc.toString(), current.state.selection.main.head, dialect)?.statement ?? null
      );
    },
    getAllStatements: () => getAllStatements(view.current?.state.doc.toString() ?? '', dialect),
    copyLineDown: () => focusedCommand(view, copyLineDown),
    toggleComment: () => focusedCommand(view, toggleComment),
    closeCompletion: () => {
      if (view.current) closeCompletionOf(view.current);
    },
  };
}
