// One tab of the strip: its icon, title, modified mark and close button.
import { Database, FileText, Table2, X } from 'lucide-react';
import type { DragEvent, MouseEvent, ReactElement } from 'react';

import { cn } from '@core';
import { useTranslation } from '@i18n';

import { shownTabTitle, type EditorTab } from '../../state/useTabStore';

function TabIcon({ type }: { type: string }): ReactElement {
  if (type === 'table' || type === 'data-browser') return <Table2 className="h-3.5 w-3.5 shrink-0" />;
  if (type === 'database') return <Database className="h-3.5 w-3.5 shrink-0" />;
  return <FileText className="h-3.5 w-3.5 shrink-0" />;
}

export interface TabChipProps {
  tab: EditorTab;
  active: boolean;
  dropTarget: boolean;
  onDragStart(event: DragEvent<HTMLDivElement>, tab: EditorTab): void;
  onDrag(event: DragEvent<HTMLDivElement>): void;
  onDragEnd(event: DragEvent<HTMLDivElement>): void;
  onDragOver(): void;
  onDragLeave(): void;
  onDrop(event: DragEvent<HTMLDivElement>, tab: EditorTab): void;
  onSelect(): void;
  onContextMenu(event: MouseEvent): void;
  onClose(): void;
}

export function TabChip(props: TabChipProps): ReactElement {
  const { tab, active, dropTarget } = props;
  const { t } = useTranslation('tabs');
  return (
    <div
      role="tab"
      aria-selected={active}
      data-testid="tab"
      data-tab-id={tab.id}
      draggable
      onDragStart={(event) => props.onDragStart(event, tab)}
      onDrag={props.onDrag}
      onDragEnd={props.onDragEnd}
      onDragOver={(event) => {
        event.preventDefault();
        props.onDragOver();
      }}
      onDragLeave={props.onDragLeave}
      onDrop={(event) => {
        event.stopPropagation();
        props.onDrop(event, tab);
      }}
      onClick={props.onSelect}
      onContextMenu={props.onContextMenu}
      className={cn(
        'group flex h-8 min-w-[120px] max-w-[180px] cursor-pointer select-none items-center gap-1.5 rounded-t-md border border-b-0 px-2 text-xs',
        active ? 'border-b-2 border-b-primary bg-background' : 'bg-muted/60 hover:bg-background/70',
        dropTarget && 'border-l-2 border-l-primary',
      )}
    >
      <TabIcon type={tab.type} />
      <span className="flex-1 truncate" data-testid="tab-title">
        {shownTabTitle(tab.title)}
      </span>
      {tab.modified && <span className="h-1.5 w-1.5 shrink-0 rounded-full bg-orange-500" data-testid="tab-modified" />}
      <button
        type="button"
        aria-label={t('common:aria.close_tab')}
        data-testid="tab-close"
        className="rounded p-0.5 opacity-60 hover:bg-muted hover:opacity-100"
        onClick={(event) => {
          event.stopPropagation();
          props.onClose();
        }}
      >
        <X className="h-3 w-3" />
      </button>
    </div>
  );
}
