// Every tab's pane: each query tab's editor stays mounted (its undo history with it), and a
// browser tab keeps its page while hidden.
import { useCallback, type ReactNode, type RefObject } from 'react';

import type { EditorTab } from '../../state/useTabStore';
import type { Dialect } from '../../utils/dialects';
import type { CodeMirrorEditorHandle } from '../editor/CodeMirrorEditor';
import { EditorManager } from '../editor/deferredEditor';

export interface TabPanesProps {
  tabs: readonly EditorTab[];
  activeKey: string;
  dialectOf: (tab: EditorTab) => Dialect;
  completion: boolean;
  run: (tabId: string) => void;
  editors: RefObject<Map<string, CodeMirrorEditorHandle>>;
  renderBrowserTab: ((tab: EditorTab) => ReactNode) | undefined;
}

export function TabPanes({ tabs, activeKey, dialectOf, completion, run, editors, renderBrowserTab }: TabPanesProps) {
  const editorRef = useCallback(
    (id: string, handle: CodeMirrorEditorHandle | null) => {
      if (handle) editors.current.set(id, handle);
      else editors.current.delete(id);
    },
    [editors],
  );
  return (
    <div className="relative min-h-0 flex-1">
      {tabs.map((tab) =>
        tab.type === 'query' ? (
          <EditorManager
            key={tab.id}
            tab={tab}
            active={tab.id === activeKey}
            dialect={dialectOf(tab)}
            completion={completion}
            onRun={run}
            editorRef={editorRef}
          />
        ) : (
          // Browser tabs stay mounted while hidden, so going back to one keeps its page.
          <div key={tab.id} className={tab.id === activeKey ? 'h-full min-h-0' : 'hidden'}>
            {(tab.type === 'data-browser' || tab.type === 's3-browser') && renderBrowserTab
              ? renderBrowserTab(tab)
              : null}
          </div>
        ),
      )}
    </div>
  );
}
