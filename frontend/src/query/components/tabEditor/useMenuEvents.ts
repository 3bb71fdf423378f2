// The native menu's query and file items, which reach the editor as in-page events.
import { useEffect, useRef, type RefObject } from 'react';

import { useConnectionStore } from '@connections';
import { takePageEvent } from '@core';
import type { useTranslation } from '@i18n';

import type { useQueryExecutor } from '../../hooks/useQueryExecutor';
import type { useTabFileOperations } from '../../hooks/useTabFileOperations';
import { createQueryTab } from '../../hooks/useTabOperations';
import { useTabStore, type EditorTab } from '../../state/useTabStore';
import type { Dialect } from '../../utils/dialects';
import { formatByDialect } from '../../utils/formatter';
import { notify } from '../../utils/notify';
import { parseStatements } from '../../utils/statements';
import type { CodeMirrorEditorHandle } from '../editor/CodeMirrorEditor';
import { newTabPlace } from './newTabPlace';

interface MenuWork {
  run: (tabId: string) => void;
  executor: ReturnType<typeof useQueryExecutor>;
  files: ReturnType<typeof useTabFileOperations>;
  dialectOf: (tab: EditorTab) => Dialect;
  t: ReturnType<typeof useTranslation>['t'];
}

type Editors = RefObject<Map<string, CodeMirrorEditorHandle>>;
type Work = RefObject<MenuWork>;

function activeQueryTab(): EditorTab | undefined {
  const state = useTabStore.getState();
  return state.tabs.find((tab) => tab.id === state.activeKey && tab.type === 'query');
}

/** A handler that needs a query tab: each takes its event, the ones that report their own outcome say so. */
function withTab(work: Work, act: (tab: EditorTab, event: Event) => boolean) {
  return (event: Event) => {
    const tab = activeQueryTab();
    if (!tab) {
      takePageEvent(event, true);
      notify('warning', work.current.t('query:menu_events.need_query_tab'));
      return;
    }
    takePageEvent(event, act(tab, event));
  };
}

function explain(work: Work, editors: Editors, analyze: boolean) {
  return withTab(work, (tab) => {
    const { executor: running, dialectOf: dialectFor, t: text } = work.current;
    const dialect = dialectFor(tab);
    if (dialect === 'flux' || dialect === 'promql') {
      notify('warning', text('query:menu_events.explain_not_available'));
      return true;
    }
    const selected = editors.current.get(tab.id)?.getSelectedText() ?? '';
    const statement = parseStatements(selected.trim() ? selected : tab.content, dialect)[0];
    if (!statement) {
      notify('warning', text('query:run_notice.need_statement', { defaultValue: '请输入查询语句' }));
      return true;
    }
    const bare = statement.replace(/^\s*explain\s+(analyze\s+)?/i, '');
    void running.executeQueryWithContent(tab.id, `EXPLAIN ${analyze ? 'ANALYZE ' : ''}${bare}`, tab.database ?? '');
    return true;
  });
}

function openFileContent(event: Event): void {
  const detail = (event as CustomEvent<{ content?: string; filename?: string }>).detail;
  if (typeof detail?.content !== 'string') return;
  const state = useTabStore.getState();
  const tab = createQueryTab(
    state.selectedDatabase,
    detail.content,
    useConnectionStore.getState().activeConnectionId ?? undefined,
  );
  const name = detail.filename?.split(/[\\/]/).pop();
  state.updateTab(tab.id, {
    ...(name ? { title: name.replace(/\.(sql|txt)$/i, '') } : {}),
    ...(detail.filename ? { filePath: detail.filename } : {}),
  });
  takePageEvent(event);
}

function menuHandlers(work: Work, editors: Editors): Record<string, (event: Event) => void> {
  return {
    'save-current-query': withTab(work, (tab) => {
      void work.current.files.saveCurrentTab(tab.id).catch(() => undefined);
      return true;
    }),
    'save-query-as': withTab(work, (tab) => {
      void work.current.files.saveFileAs(tab.id).catch(() => undefined);
      return true;
    }),
    // The statement is sent first: closing an open completion list redraws the editor, which the
    // request need not wait for.
    'execute-query': withTab(work, (tab) => {
      work.current.run(tab.id);
      editors.current.get(tab.id)?.closeCompletion();
      return false;
    }),
    'execute-selection': withTab(work, (tab) => {
      work.current.run(tab.id);
      editors.current.get(tab.id)?.closeCompletion();
      return false;
    }),
    'stop-query': (event) => {
      if (work.current.executor.stop()) {
        takePageEvent(event);
        return;
      }
      takePageEvent(event, true);
      notify('info', work.current.t('query:menu_events.nothing_running'));
    },
    'editor-command': withTab(work, (tab, event) => {
      const command = (event as CustomEvent<{ command?: string } | undefined>).detail?.command;
      const editor = editors.current.get(tab.id);
      if (command === 'copy_line') editor?.copyLineDown();
      else if (command === 'toggle_comment') editor?.toggleComment();
      return false;
    }),
    'format-query': withTab(work, (tab) => {
      const formatted = formatByDialect(tab.content, work.current.dialectOf(tab));
      useTabStore.getState().updateTabContent(tab.id, formatted);
      notify('success', work.current.t('tabs:notice.formatted'));
      return true;
    }),
    'explain-query': explain(work, editors, true),
    'show-query-plan': explain(work, editors, false),
    'new-query-tab': (event) => {
      takePageEvent(event);
      const place = newTabPlace();
      createQueryTab(place.database, undefined, place.connectionId);
    },
    'open-file-content': openFileContent,
  };
}

/** Listens for the menu's events for as long as the editor is mounted; each reads the latest work. */
export function useMenuEvents(current: MenuWork, editors: Editors): void {
  const work = useRef(current);
  work.current = current;
  useEffect(() => {
    const handlers = menuHandlers(work, editors);
    for (const [name, handler] of Object.entries(handlers)) document.addEventListener(name, handler);
    return () => {
      for (const [name, handler] of Object.entries(handlers)) document.removeEventListener(name, handler);
    };
  }, [editors]);
}
