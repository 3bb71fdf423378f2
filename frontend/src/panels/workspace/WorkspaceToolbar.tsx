import { CheckSquare, FolderOpen, RefreshCw, RotateCcw, Square, Trash2, X, XSquare } from 'lucide-react';
import type { ReactElement } from 'react';

import { Badge, Button } from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';

import type { WorkspaceTabs } from './useWorkspaceTabs';

function Tool(props: { title: string; icon: ReactElement; action: () => void; testId: string; danger?: boolean }) {
  return (
    <Button
      size="icon"
      variant="ghost"
      className={cn('h-7 w-7', props.danger && 'text-destructive hover:text-destructive')}
      title={props.title}
      onClick={props.action}
      data-testid={props.testId}
    >
      {props.icon}
    </Button>
  );
}

interface ToolbarProps {
  state: WorkspaceTabs;
  onRestore: () => void;
  onDelete: () => void;
  onClear: () => void;
  onClose?(): void;
}

/** The title with the count, and the tools: select all, refresh, restore, delete, clear and close. */
export function WorkspaceToolbar({ state, onRestore, onDelete, onClear, onClose }: ToolbarProps): ReactElement {
  const { t } = useTranslation('menu');
  const { tabs, selected, setSelected, loading, load } = state;
  const allSelected = tabs.length > 0 && selected.size === tabs.length;
  return (
    // A narrow panel wraps its tools below the title: a row wider than the panel would be
    // scrolled sideways by a focused tool and cut off the title and the cards.
    <div className="flex shrink-0 flex-wrap items-center gap-1 border-b px-3 py-2">
      <FolderOpen className="h-4 w-4 shrink-0 text-muted-foreground" />
      <span className="min-w-0 truncate font-medium">{t('right_panel.workspace')}</span>
      <Badge variant="secondary" className="h-5 shrink-0 px-1.5 text-[10px]" data-testid="workspace-count">
        {tabs.length}
      </Badge>
      <div className="ml-auto flex flex-wrap items-center">
        {tabs.length > 0 && (
          <Tool
            title={allSelected ? t('workspace.deselect_all') : t('workspace.select_all')}
            icon={allSelected ? <XSquare className="h-4 w-4" /> : <CheckSquare className="h-4 w-4" />}
            action={() => setSelected(allSelected ? new Set() : new Set(tabs.map((tab) => tab.id)))}
            testId="workspace-select-all"
          />
        )}
        <Button
          size="icon"
          variant="ghost"
          className="h-7 w-7"
          title={t('workspace.refresh')}
          onClick={() => void load()}
          data-testid="workspace-refresh"
        >
          <RefreshCw className={cn('h-4 w-4', loading && 'animate-spin')} />
        </Button>
        {selected.size > 0 && (
          <Tool
            title={t('workspace.restore_selected')}
            icon={<RotateCcw className="h-4 w-4" />}
            action={onRestore}
            testId="workspace-restore"
          />
        )}
        {selected.size > 0 && (
          <Tool
            title={t('workspace.delete_selected')}
            icon={<Trash2 className="h-4 w-4" />}
            action={onDelete}
            testId="workspace-delete"
            danger
          />
        )}
        {tabs.length > 0 && (
          <Tool
            title={t('workspace.clear_all')}
            icon={<Square className="h-4 w-4" />}
            action={onClear}
            testId="workspace-clear"
            danger
          />
        )}
        {onClose && (
          <Tool
            title={t('workspace.close')}
            icon={<X className="h-4 w-4" />}
            action={onClose}
            testId="workspace-close"
          />
        )}
      </div>
    </div>
  );
}
