import { FolderOpen } from 'lucide-react';
import type { ReactElement } from 'react';

import { Badge, Checkbox } from '@components';
import { cn } from '@core';
import { useI18nStore, useTranslation } from '@i18n';
import { shownTabTitle } from '@query';

import { contentPreview, type WorkspaceTab } from './workspaceTab';

interface CardProps {
  tab: WorkspaceTab;
  open: boolean;
  selected: boolean;
  onToggle: () => void;
}

/** A saved tab, chosen by a click or Space/Enter; one already open in the editor can not be chosen. */
export function WorkspaceTabCard({ tab, open, selected, onToggle }: CardProps): ReactElement {
  const { t } = useTranslation('menu');
  const formatRelativeTime = useI18nStore((state) => state.formatRelativeTime);
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={onToggle}
      onKeyDown={(event) => {
        if (event.key === ' ' || event.key === 'Enter') onToggle();
      }}
      data-testid="workspace-tab"
      data-open={open ? 'true' : 'false'}
      className={cn(
        'cursor-pointer rounded-md border p-2 text-sm transition-colors hover:bg-muted/50',
        selected && 'border-primary bg-primary/5',
        open && 'cursor-default opacity-50',
      )}
    >
      <div className="flex items-center gap-2">
        <Checkbox checked={selected} disabled={open} tabIndex={-1} />
        <span className="min-w-0 flex-1 truncate font-medium" data-testid="workspace-tab-title">
          {shownTabTitle(tab.title)}
        </span>
        {open && (
          <Badge variant="outline" className="h-5 shrink-0 px-1.5 text-[10px]">
            {t('workspace.already_open')}
          </Badge>
        )}
      </div>
      <div className="mt-1 flex flex-wrap items-center gap-x-2 text-xs text-muted-foreground">
        {tab.database && <span className="min-w-0 truncate">{tab.database}</span>}
        {tab.updated_at && <span>{formatRelativeTime(tab.updated_at)}</span>}
      </div>
      {tab.content && (
        <p className="mt-1 break-all font-mono text-xs text-muted-foreground">{contentPreview(tab.content)}</p>
      )}
    </div>
  );
}

export function WorkspaceEmpty(): ReactElement {
  const { t } = useTranslation('menu');
  return (
    <div className="py-10 text-center" data-testid="workspace-empty">
      <FolderOpen className="mx-auto mb-2 h-8 w-8 text-muted-foreground/50" />
      <p className="text-sm font-medium">{t('workspace.no_tabs')}</p>
      <p className="mt-1 text-xs text-muted-foreground">{t('workspace.no_tabs_desc')}</p>
    </div>
  );
}
