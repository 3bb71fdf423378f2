// A window that holds one tab taken out of the main window, with a button that gives it back.
import { Component, useRef, type ReactNode } from 'react';

import { cn, logger } from '@core';
import { t as translate, useTranslation } from '@i18n';
import { ConfirmDialogHost } from '@query';

import { DetachedConfigError, DetachedFooter, DetachedHeader, DetachedResults } from './detachedTab/DetachedTabParts';
import {
  useDetachedKeys,
  useDetachedRun,
  useDetachedSave,
  useHandedRun,
  useReattach,
} from './detachedTab/useDetachedActions';
import {
  useDetachedDatabase,
  useDetachedText,
  useHandedResults,
  useRememberDetached,
  type DetachedTab,
} from './detachedTab/useDetachedTab';

export { databasesOf, type DetachedTab } from './detachedTab/useDetachedTab';

export interface DetachedTabWindowProps {
  tab: DetachedTab;
  onClose: () => void;
}

class RenderGuard extends Component<{ children: ReactNode }, { error: Error | null }> {
  override state = { error: null as Error | null };
  static getDerivedStateFromError(error: Error) {
    return { error };
  }
  override componentDidCatch(error: Error) {
    logger.error('❌ DetachedTabWindow 渲染错误:', error);
  }
  override render() {
    if (!this.state.error) return this.props.children;
    return (
      <div className="flex h-screen flex-col items-center justify-center gap-2 p-6 text-center">
        <h2 className="text-lg font-semibold">{translate('tabs:detached.render_error')}</h2>
        <p className="text-sm text-muted-foreground">{translate('tabs:detached.render_error_description')}</p>
        <pre className="max-w-xl whitespace-pre-wrap text-xs text-destructive">{this.state.error.message}</pre>
      </div>
    );
  }
}

export function DetachedTabWindow(props: DetachedTabWindowProps) {
  return (
    <RenderGuard>
      <DetachedTabBody {...props} />
    </RenderGuard>
  );
}

function DetachedTabBody({ tab, onClose }: DetachedTabWindowProps) {
  // The hook loads the namespace in this window too; the page's global lookup would not.
  useTranslation('tabs');
  const text = useDetachedText(tab);
  const { content, contentRef, modified } = text;
  const { results, setResults } = useHandedResults(tab.id);
  const { connectionId, databases, database, setDatabase, databaseRef } = useDetachedDatabase(tab);
  const editorRef = useRef<HTMLTextAreaElement | null>(null);
  useRememberDetached(tab, { content, database, connectionId, modified });
  const { run, setRun, connection, loading, runTab } = useDetachedRun(tab, {
    connectionId,
    contentRef,
    databaseRef,
    editorRef,
  });
  const handed = useHandedRun(results);
  const shown = run ?? handed;
  const save = useDetachedSave(tab, { contentRef, database, connectionId, markSaved: text.markSaved });
  const { reattaching, reattach } = useReattach(tab, { run, results, contentRef, connectionId, database, modified });
  useDetachedKeys({ runTab, save, onClose, contentRef, savedContent: text.savedContent });

  if (tab.type === 'data-browser' && (!tab.connectionId || !tab.database || !tab.tableName))
    return <DetachedConfigError tab={tab} />;

  return (
    <div data-testid="detached-tab-window" className="flex h-screen w-screen flex-col bg-background text-foreground">
      <DetachedHeader
        tab={tab}
        modified={modified}
        databases={databases}
        database={database}
        onDatabaseChange={setDatabase}
        canRun={Boolean(connectionId)}
        running={loading}
        onRun={runTab}
        reattaching={reattaching}
        onReattach={() => void reattach()}
      />
      <main className="flex min-h-0 flex-1 flex-col gap-2 p-2">
        <textarea
          ref={editorRef}
          data-testid="detached-editor"
          value={content}
          onChange={(event) => text.setContent(event.target.value)}
          spellCheck={false}
          className={cn(
            'w-full resize-none rounded-md border bg-background p-3 font-mono text-sm focus:outline-none focus:ring-2 focus:ring-ring',
            shown ? 'h-2/5 shrink-0' : 'flex-1',
          )}
        />
        {shown && (
          <DetachedResults
            shown={shown}
            connection={connection}
            database={database}
            onClear={() => {
              setRun(null);
              setResults(null);
            }}
          />
        )}
      </main>
      <ConfirmDialogHost />
      <DetachedFooter tab={tab} modified={modified} database={database} />
    </div>
  );
}
