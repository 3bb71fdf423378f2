// The explorer's header (title, system nodes, refresh, new connection, search) and the narrow rail
// it shows while collapsed.
import { Database, Eye, EyeOff, Loader2, Plus, RefreshCw, Search } from 'lucide-react';
import type { ReactNode } from 'react';

import { Button, Input, Tooltip, TooltipContent, TooltipTrigger } from '@components';
import { useTranslation } from '@i18n';

export function CollapsedExplorer({ loading, onRefresh }: { loading: boolean; onRefresh: () => void }) {
  const { t } = useTranslation('databaseExplorer');
  return (
    <div className="flex h-full flex-col items-center gap-1 py-2" data-testid="explorer-collapsed">
      <RailButton label={t('collapsed.title')}>
        <Database className="h-4 w-4" />
      </RailButton>
      <RailButton label={t('collapsed.refresh')} disabled={loading} onClick={onRefresh}>
        <RefreshCw className="h-4 w-4" />
      </RailButton>
    </div>
  );
}

function RailButton({
  label,
  disabled,
  onClick,
  children,
}: {
  label: string;
  disabled?: boolean;
  onClick?: () => void;
  children: ReactNode;
}) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button variant="ghost" size="icon" className="h-7 w-7" disabled={disabled} onClick={onClick}>
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent side="right">{label}</TooltipContent>
    </Tooltip>
  );
}

export function ExplorerHeader({
  loading,
  hideSystemNodes,
  onToggleSystemNodes,
  onRefresh,
  onAdd,
  searchValue,
  onSearch,
}: {
  loading: boolean;
  hideSystemNodes: boolean;
  onToggleSystemNodes: () => void;
  onRefresh: () => void;
  onAdd: () => void;
  searchValue: string;
  onSearch: (value: string) => void;
}) {
  const { t } = useTranslation('databaseExplorer');
  return (
    <>
      <div className="flex h-10 shrink-0 items-center gap-1 border-b px-2">
        <span className="mr-auto truncate text-sm font-semibold">{t('header.title')}</span>
        <IconButton
          label={hideSystemNodes ? t('header.showSystemNodes') : t('header.hideSystemNodes')}
          active={hideSystemNodes}
          onClick={onToggleSystemNodes}
        >
          {hideSystemNodes ? <EyeOff className="h-4 w-4" /> : <Eye className="h-4 w-4" />}
        </IconButton>
        <IconButton label={t('header.refresh')} disabled={loading} onClick={onRefresh}>
          {loading ? <Loader2 className="h-4 w-4 animate-spin" /> : <RefreshCw className="h-4 w-4" />}
        </IconButton>
        <IconButton label={t('header.add')} onClick={onAdd} testId="explorer-add-connection">
          <Plus className="h-4 w-4" />
        </IconButton>
      </div>
      <div className="shrink-0 border-b px-2 py-1.5">
        <div className="relative">
          <Search className="pointer-events-none absolute left-2 top-1/2 h-3.5 w-3.5 -translate-y-1/2 text-muted-foreground" />
          <Input
            value={searchValue}
            onChange={(event) => onSearch(event.target.value)}
            placeholder={t('header.search')}
            className="h-7 pl-7 text-xs"
          />
        </div>
      </div>
    </>
  );
}

function IconButton({
  label,
  onClick,
  disabled,
  active,
  children,
  testId,
}: {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  active?: boolean;
  children: ReactNode;
  testId?: string;
}) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button
          variant={active ? 'secondary' : 'ghost'}
          size="icon"
          className="h-7 w-7"
          aria-label={label}
          disabled={disabled}
          onClick={onClick}
          data-testid={testId}
        >
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent>{label}</TooltipContent>
    </Tooltip>
  );
}
