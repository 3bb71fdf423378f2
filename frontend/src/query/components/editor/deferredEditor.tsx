// The editor library is the largest part of the query screen; it loads as soon as the first tab
// renders, and until then each tab shows the empty editor's frame (same colours, gutter and
// first line number), so nothing blinks when the real editor takes its place.
import { lazy, memo, Suspense, type ComponentProps, type ReactElement } from 'react';

import type { StoredResult } from '../../utils/results';
import type { EditorView } from '@codemirror/view';

type EditorModule = typeof import('./EditorManager');
let loaded: EditorModule | null = null;
const load = () =>
  import('./EditorManager').then((module) => {
    loaded = module;
    return module;
  });
const LoadedEditor = lazy(() => load().then((module) => ({ default: module.EditorManager })));

type EditorManagerProps = ComponentProps<typeof LoadedEditor>;

function EditorFrame({ active, content }: { active: boolean; content: string }): ReactElement {
  const lines = Math.max(1, content.split('\n').length);
  return (
    <div className={active ? 'h-full min-h-0' : 'hidden'} aria-busy="true">
      <div className="editor-frame">
        <div className="editor-frame-gutter">
          {Array.from({ length: Math.min(lines, 200) }, (_, index) => (
            <div key={index} className="editor-frame-line">
              {index + 1}
            </div>
          ))}
        </div>
        <pre className="editor-frame-text">{content}</pre>
      </div>
    </div>
  );
}

function DeferredEditor(props: EditorManagerProps): ReactElement {
  return (
    <Suspense fallback={<EditorFrame active={props.active} content={props.tab.content} />}>
      <LoadedEditor {...props} />
    </Suspense>
  );
}

// An editor reads only its tab's id and text: a run's results or the toolbar's state do not draw
// it again.
export const EditorManager = memo(
  DeferredEditor,
  (before, after) =>
    before.tab.id === after.tab.id &&
    before.tab.content === after.tab.content &&
    before.active === after.active &&
    before.dialect === after.dialect &&
    before.completion === after.completion &&
    before.onRun === after.onRun &&
    before.editorRef === after.editorRef,
);

/** Marks the failed statements in a tab's editor, at once: a view exists only once the editor's
 * module has loaded. */
export function markFailures(view: EditorView | null | undefined, results: StoredResult[], statements: string[]): void {
  if (view) loaded?.markFailures(view, results, statements);
}
