// One row of the explorer tree.
import { AlertCircle, Loader2, Settings, ShieldCheck } from 'lucide-react';
import { memo } from 'react';

import { cn } from '@core';

import { formatDuration } from '../utils/statements';
import { isFolder, nodeLabel, normalizeNodeType, type ExplorerNode } from '../utils/treeModel';
import { NodeIconView, nodeTypeLabel } from './NodeIcon';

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
  //! The tree's texts and theme, read once for all rows (a row mounts as it scrolls into view);
  //! the row names its keys with their namespace.
  t: (key: string) => string;
  dark: boolean;
}

export interface RowHandlers {
  select(id: string): void;
  doubleClick(node: ExplorerNode): void;
  chevron(node: ExplorerNode): void;
}

// Rows drawn as system rows: marked so by the server, or of a system kind.
const SYSTEM_ROW_TYPES = [
  'system_database',
  'system_bucket',
  'system_info',
  'version_info',
  'storage_engine_info',
  'cluster_info',
];
const DATABASE_LIKE = ['database', 'database3x', 'storage_group', 'organization', 'bucket'];

// Rows repeat a few class lists; merging each list once keeps the merge off every row's render.
const mergedClasses = new Map<string, string>();

function rowClasses(...parts: (string | false | null | undefined)[]): string {
  const key = parts.join('\u0001');
  let merged = mergedClasses.get(key);
  if (merged === undefined) {
    merged = cn(...parts);
    if (mergedClasses.size < 512) mergedClasses.set(key, merged);
  }
  return merged;
}

// A node type's name, per text function (one per language): every row of a kind shows the same.
const typeLabels = new WeakMap<(key: string) => string, Map<string, string>>();

function typeLabel(type: string, t: (key: string) => string): string {
  let labels = typeLabels.get(t);
  if (!labels) {
    labels = new Map();
    typeLabels.set(t, labels);
  }
  let label = labels.get(type);
  if (label === undefined) {
    label = nodeTypeLabel(type, t);
    labels.set(type, label);
  }
  return label;
}

// The icon set's chevron drawn as that set draws it, without its per-render attribute and class
// merging: nearly every row shows one.
function Chevron({ expanded }: { expanded: boolean }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width="24"
      height="24"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      strokeLinejoin="round"
      className={
        expanded
          ? 'lucide lucide-chevron-right h-3.5 w-3.5 transition-transform rotate-90'
          : 'lucide lucide-chevron-right h-3.5 w-3.5 transition-transform'
      }
      aria-hidden="true"
    >
      <path d="m9 18 6-6-6-6" />
    </svg>
  );
}

export function isSystemRow(node: ExplorerNode): boolean {
  return node.isSystem || SYSTEM_ROW_TYPES.includes(normalizeNodeType(node.nodeType));
}

/** The weight and colour of a row's label and icon cell. */
function labelClasses(node: ExplorerNode, type: string, system: boolean, opened: boolean): string {
  const weight = system
    ? 'italic font-medium'
    : type === 'connection'
      ? 'font-semibold'
      : DATABASE_LIKE.includes(type)
        ? 'font-medium'
        : '';
  let tint = '';
  if (system) tint = 'text-orange-600 dark:text-orange-400';
  else if (type === 'field' || type === 'field_group') tint = 'text-blue-700 dark:text-blue-300';
  else if (type === 'tag' || type === 'tag_group') tint = 'text-amber-700 dark:text-amber-300';
  else if (type === 'connection')
    tint = node.isConnected ? 'text-blue-700 dark:text-blue-300' : 'text-muted-foreground';
  else if (type === 'database' || type === 'database3x' || type === 'storage_group')
    tint = opened ? 'text-slate-800 dark:text-slate-100' : 'text-slate-500 dark:text-slate-400';
  else if (['table', 'measurement', 'device', 'timeseries'].includes(type)) tint = 'text-slate-700 dark:text-slate-200';
  return rowClasses(weight, tint);
}

/** What the row shows after the name: a field's type, a policy's duration, and its marks. */
function RowMarks(props: { node: ExplorerNode; connected: boolean; system: boolean; t: (key: string) => string }) {
  const { node, connected, system, t } = props;
  return (
    <>
      {node.nodeType === 'field' && typeof node.metadata.field_type === 'string' && (
        <span className="shrink-0 text-[11px] text-muted-foreground" data-testid="field-type">
          {node.metadata.field_type}
        </span>
      )}
      {node.nodeType === 'retention_policy' && (
        <span className="shrink-0 text-[11px] text-muted-foreground" data-testid="policy-duration">
          {formatDuration(node.metadata.duration ?? '')}
        </span>
      )}
      {node.nodeType === 'retention_policy' && node.metadata.default === true && (
        <span
          className="shrink-0 rounded border border-primary/40 px-1 text-[10px] leading-4 text-primary"
          data-testid="policy-default"
        >
          {t('databaseExplorer:row.default_policy')}
        </span>
      )}
      {connected && (
        <span
          className="ml-1 h-1.5 w-1.5 shrink-0 rounded-full bg-green-500"
          aria-label={t('common:aria.connected')}
          data-testid="connected-dot"
        />
      )}
      {(node.error || system) && (
        <span className="ml-auto flex shrink-0 items-center gap-1">
          {node.error && (
            <AlertCircle
              className="h-3.5 w-3.5 animate-pulse text-destructive"
              aria-label={node.error || t('databaseExplorer:row.error')}
            >
              <title>{node.error || t('databaseExplorer:row.error')}</title>
            </AlertCircle>
          )}
          {system && (
            <Settings
              className="h-3.5 w-3.5 text-orange-500"
              aria-label={t('databaseExplorer:row.system')}
              data-testid="system-badge"
            >
              <title>{t('databaseExplorer:row.system')}</title>
            </Settings>
          )}
        </span>
      )}
    </>
  );
}

export const TreeNodeRenderer = memo(function TreeNodeRenderer(props: TreeNodeRendererProps) {
  const { node, level, selected, expanded, loading, childrenLoaded, hasVisibleChildren, opened, handlers, t } = props;
  // A node whose children came back empty shows no chevron.
  const showChevron = isFolder(node) && !(childrenLoaded && !hasVisibleChildren && !node.error);
  const connected = node.nodeType === 'connection' && node.isConnected;
  const type = normalizeNodeType(node.nodeType);
  const system = isSystemRow(node);
  const label = nodeLabel(node, t);
  // Without marks after the name the row ends with as much room as the empty marks' gap left.
  const marks = Boolean(node.error) || system;
  const icon = (
    <NodeIconView
      nodeType={type}
      dbType={node.nodeType === 'connection' ? node.dbType : undefined}
      dbVersion={typeof node.metadata.version === 'string' ? node.metadata.version : undefined}
      isConnected={node.nodeType === 'connection' ? !!node.isConnected : undefined}
      // Database-like nodes look open while opened, devices never, the rest also while expanded.
      isOpen={
        type.includes('database') || type === 'storage_group' ? opened : type === 'device' ? false : opened || expanded
      }
      size={16}
      label={`${label} (${typeLabel(type, t)})`}
      dark={props.dark}
    />
  );
  return (
    <div
      role="treeitem"
      aria-selected={selected}
      aria-expanded={showChevron ? expanded : undefined}
      data-testid="tree-row"
      data-node-id={node.id}
      data-node-type={node.nodeType}
      title={node.error ?? node.description ?? label}
      onClick={() => handlers.select(node.id)}
      onDoubleClick={() => handlers.doubleClick(node)}
      className={rowClasses(
        'flex h-6 cursor-pointer select-none items-center gap-1 rounded-sm text-[13px] leading-6',
        marks ? 'pr-2' : 'pr-3',
        selected
          ? 'bg-accent text-accent-foreground'
          : system
            ? 'bg-muted/40 hover:bg-accent/60'
            : 'hover:bg-accent/60',
        system ? 'opacity-80' : level >= 4 ? 'opacity-95' : undefined,
      )}
      style={{ paddingLeft: 4 + level * 16 }}
    >
      <span
        className="flex h-4 w-4 shrink-0 items-center justify-center text-muted-foreground"
        data-testid="tree-chevron"
        onClick={(event) => {
          event.stopPropagation();
          if (showChevron && !loading) handlers.chevron(node);
        }}
        onDoubleClick={(event) => event.stopPropagation()}
      >
        {loading ? (
          <Loader2 className="h-3.5 w-3.5 animate-spin" />
        ) : showChevron ? (
          <Chevron expanded={expanded} />
        ) : null}
      </span>
      {system ? (
        // Only a system row's icon carries a badge, placed over the icon's corner.
        <span className="relative inline-flex shrink-0">
          {icon}
          <ShieldCheck className="absolute -bottom-0.5 -right-0.5 h-2.5 w-2.5 rounded-full bg-background text-orange-500" />
        </span>
      ) : (
        icon
      )}
      <span
        className={rowClasses('truncate', labelClasses(node, type, system, opened), node.error && 'text-destructive')}
      >
        {label}
      </span>
      <RowMarks node={node} connected={Boolean(connected)} system={system} t={t} />
    </div>
  );
});
