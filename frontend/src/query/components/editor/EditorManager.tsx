// One tab's editor: CodeMirror with the tab's language. This module and the editor library load
// after the first screen has painted (see deferredEditor.tsx).
import { diagnosticCount, setDiagnostics } from '@codemirror/lint';
import type { EditorView } from '@codemirror/view';
import { useCallback, useMemo, useRef, type ReactElement } from 'react';

import { useTabStore, type EditorTab } from '../../state/useTabStore';
import { preloadResultViewsWhenIdle } from '../deferred';
import type { Dialect } from '../../utils/dialects';
import { failureMarks } from '../../utils/errorPlace';
import { formatDocument } from '../../utils/formatter';
import type { StoredResult } from '../../utils/results';
import { schemaCompletion } from '../../utils/schemaCompletion';
import { CodeMirrorEditor, type CodeMirrorEditorHandle } from './CodeMirrorEditor';
import { languageBundle, serverMarkCount, setServerMarks } from './languages';

export function EditorManager({
  tab,
  active,
  dialect,
  completion,
  onRun,
  editorRef,
}: {
  tab: EditorTab;
  active: boolean;
  dialect: Dialect;
  completion: boolean;
  onRun(tabId: string): void;
  editorRef(id: string, handle: CodeMirrorEditorHandle | null): void;
}): ReactElement {
  const updateTabContent = useTabStore((state) => state.updateTabContent);
  const handle = useRef<CodeMirrorEditorHandle | null>(null);
  const extensions = useMemo(
    () => languageBundle(dialect, { schema: completion ? schemaCompletion : null, completion }),
    [dialect, completion],
  );
  const format = useCallback(() => {
    const view = handle.current?.getView();
    if (view) formatDocument(view, dialect);
  }, [dialect]);

  return (
    <div
      className={active ? 'h-full min-h-0' : 'hidden'}
      data-testid={active ? 'active-editor' : undefined}
      data-dialect={dialect}
    >
      <CodeMirrorEditor
        ref={(value) => {
          handle.current = value;
          editorRef(tab.id, value);
        }}
        value={tab.content}
        dialect={dialect}
        extensions={extensions}
        height="100%"
        // The change belongs to the tab this editor was made for, whichever tab is active now.
        onChange={(text) => {
          updateTabContent(tab.id, text);
          preloadResultViewsWhenIdle();
        }}
        onExecute={() => onRun(tab.id)}
        onFormat={format}
      />
    </div>
  );
}

/** Marks where the server says each failed statement went wrong; the next edit clears them. */
export function markFailures(view: EditorView | null | undefined, results: StoredResult[], statements: string[]): void {
  if (!view) return;
  const marks = failureMarks(
    view.state.doc.toString(),
    statements,
    results.map((result) => ({ error: result.error, place: result.errorPlace })),
  );
  // A run that went well over an editor with nothing marked changes nothing: the editor is not
  // asked to draw its marks again.
  if (marks.length === 0 && serverMarkCount(view.state) === 0 && diagnosticCount(view.state) === 0) return;
  view.dispatch({ effects: setServerMarks.of(marks) });
  view.dispatch(setDiagnostics(view.state, marks));
}
