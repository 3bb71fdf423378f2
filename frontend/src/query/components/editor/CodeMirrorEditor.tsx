// The statement editor: one editor view per mounted component, created once; the tab store stays
// the owner of the text, and the editor follows it.
import type { Extension } from '@codemirror/state';
import type { EditorView, ViewUpdate } from '@codemirror/view';
import { forwardRef, useImperativeHandle, type ReactElement } from 'react';

import { useTheme } from '../../../theme';
import type { Dialect } from '../../utils/dialects';
import { editorHandle, type CodeMirrorEditorHandle } from './editorHandle';
import { useEditorView } from './useEditorView';

export type { CodeMirrorEditorHandle } from './editorHandle';
export { editorKeyBindings } from './editorSetup';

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
  const { resolvedTheme } = useTheme();
  const { host, view } = useEditorView({
    value,
    extensions,
    dialect,
    dark: resolvedTheme === 'dark',
    autoFocus,
    onReady,
    onChange,
    onExecute,
    onFormat,
    tabSize,
    readOnly,
    editable,
    lineWrapping,
    placeholder,
  });

  useImperativeHandle(ref, (): CodeMirrorEditorHandle => editorHandle(view, dialect), [view, dialect]);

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
