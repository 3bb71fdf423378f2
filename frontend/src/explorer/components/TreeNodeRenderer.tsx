// One row of the explorer tree.
import { AlertCircle, ChevronRight, Loader2 } from 'lucide-react';
import { memo } from 'react';

import { cn } from '@core';

import { formatDuration } from '../utils/statements';
import { isFolder, normalizeNodeType, type ExplorerNode } from '../utils/treeModel';
import { NodeIcon } from './NodeIcon';

export interface TreeNodeRendererProps {
  node: ExplorerNode;
  level: number;
  selected: boolean;
  expanded: boolean;
  loading: boolean;
  childrenLoaded: boolean;
  hasVisibleChildren: boolean;
  opened: boolean;
  //! One object for every row, so that a row redraws only when its own state changes.
  handlers: RowHandlers;
}

export interface RowHandlers {
  select(id: string): void;
  doubleClick(node: ExplorerNode): void;
  chevron(node: ExplorerNode): void;
}

export const TreeNodeRenderer = memo(function TreeNodeRenderer(props: TreeNodeRendererProps) {
  const { node, level, selected, expanded, loading, childrenLoaded, hasVisibleChildren, opened, handlers } = props;
  // A node whose children came back empty shows no chevron.
  const showChevron = isFolder(node) && !(childrenLoaded && !hasVisibleChildren && !node.error);
  const connected = node.nodeType === 'connection' && node.isConnected;
  const type = normalizeNodeType(node.nodeType);
  return (
    <div
      role="treeitem"
      aria-selected={selected}
      aria-expanded={showChevron ? expanded : undefined}
      data-testid="tree-row"
      data-node-id={node.id}
      data-node-type={node.nodeType}
      title={node.error ?? node.description ?? node.name}
      onClick={() => handlers.select(node.id)}
      onDoubleClick={() => handlers.doubleClick(node)}
      className={cn(
        'flex h-6 cursor-pointer select-none items-center gap-1 rounded-sm pr-2 text-[13px] leading-6',
        selected ? 'bg-accent text-accent-foreground' : 'hover:bg-accent/60',
      )}
      style={{ paddingLeft: 4 + level * 14 }}
    >
      <span
        className="flex h-4 w-4 shrink-0 items-center justify-center text-muted-foreground"
        onClick={(event) => {
          event.stopPropagation();
          if (showChevron && !loading) handlers.chevron(node);
        }}
        onDoubleClick={(event) => event.stopPropagation()}
      >
        {loading ? (
          <Loader2 className="h-3.5 w-3.5 animate-spin" />
        ) : showChevron ? (
          <ChevronRight className={cn('h-3.5 w-3.5 transition-transform', expanded && 'rotate-90')} />
        ) : null}
      </span>
      <NodeIcon
        nodeType={type}
        dbType={node.nodeType === 'connection' ? node.dbType : undefined}
        dbVersion={typeof node.metadata.version === 'string' ? node.metadata.version : undefined}
        isConnected={node.nodeType === 'connection' ? !!node.isConnected : undefined}
        // Database-like nodes look open while opened, devices never, the rest also while expanded.
        isOpen={
          type.includes('database') || type === 'storage_group'
            ? opened
            : type === 'device'
              ? false
              : opened || expanded
        }
        size={16}
        title={`${node.name} (${type})`}
      />
      <span className={cn('truncate', node.isSystem && 'text-muted-foreground', opened && 'font-medium')}>
        {node.name}
      </span>
      {node.nodeType === 'field' && typeof node.metadata.field_type === 'string' && (
        <span className="shrink-0 text-[11px] text-muted-foreground" data-testid="field-type">
          {node.metadata.field_type}
        </span>
      )}
      {node.nodeType === 'retention_policy' && (
        <span className="shrink-0 text-[11px] text-muted-foreground" data-testid="policy-duration">
          {formatDuration(String(node.metadata.duration ?? ''))}
          {node.metadata.default === true ? ' ★' : ''}
        </span>
      )}
      {connected && <span className="ml-1 h-1.5 w-1.5 shrink-0 rounded-full bg-green-500" aria-label="connected" />}
      {node.error && <AlertCircle className="ml-auto h-3.5 w-3.5 shrink-0 text-destructive" aria-label={node.error} />}
    </div>
  );
});
