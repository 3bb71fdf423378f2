// The items under one of IoTDB's management nodes (functions, triggers, system and version
// information, schema templates) in a right-hand sheet with a search, a list and a detail pane.
import { Copy, Loader2, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState } from 'react';

import {
  Badge,
  Button,
  Input,
  ScrollArea,
  Sheet,
  SheetContent,
  SheetDescription,
  SheetHeader,
  SheetTitle,
} from '@components';
import { writeToClipboard } from '@core';
import { notify } from '@connections';
import { useTranslation } from '@i18n';

import { TreeApi } from '../api/treeApi';
import { nodeLabel, normalizeNodeType, type ExplorerNodeMetadata } from '../utils/treeModel';
import { explorerError } from '../utils/errors';
import { nodeTypeLabel } from './NodeIcon';

export interface ManagementItem {
  id: string;
  name: string;
  /** The page's word for an item the program names itself; empty for a server's name. */
  labelKey: string;
  type: string;
  description: string;
  properties: Record<string, unknown>;
  metadata: Record<string, unknown>;
}

/** An entry of a management node's listing, whatever a server sent. */
interface ListedItem {
  id?: string;
  name?: string;
  nodeType?: string;
  node_type?: string;
  metadata?: object | null;
}

//! One answer entry as an item; an entry without id or name is named after its position.
export function managementItem(node: ListedItem, nodeType: string, index: number): ManagementItem {
  const metadata: Record<string, unknown> = { ...(node.metadata ?? {}) };
  const properties = (metadata.properties ?? {}) as Record<string, unknown>;
  return {
    id: node.id || `${nodeType}_${index}`,
    name: node.name || node.id || `Item ${index + 1}`,
    labelKey: typeof metadata.label_key === 'string' ? metadata.label_key : '',
    type: node.nodeType ?? node.node_type ?? nodeType,
    description: typeof metadata.description === 'string' ? metadata.description : '',
    properties: typeof properties === 'object' && properties ? properties : {},
    metadata,
  };
}

const TITLE_KEYS: Record<string, string> = {
  function: 'management.function',
  trigger: 'management.trigger',
  system_info: 'management.system_info',
  version_info: 'management.version_info',
  schema_template: 'management.schema_template',
};

export interface IotdbManagementSheetProps {
  open: boolean;
  onClose: () => void;
  connectionId: string;
  nodeType: string;
  nodeName: string;
  nodeId: string;
  nodeMetadata: ExplorerNodeMetadata | null;
}

/** The container's items as the server lists them, read on each opening. */
function useManagementItems(
  props: Pick<IotdbManagementSheetProps, 'open' | 'connectionId' | 'nodeType' | 'nodeId' | 'nodeMetadata'>,
  title: string,
) {
  const { open, connectionId, nodeType, nodeId, nodeMetadata } = props;
  const { t } = useTranslation('iotdb');
  const [items, setItems] = useState<ManagementItem[]>([]);
  const [loading, setLoading] = useState(false);
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState<ManagementItem | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    setSearch('');
    setSelected(null);
    try {
      const answer = await TreeApi.getTreeChildren(connectionId, nodeId, nodeType, nodeMetadata);
      const loaded = (Array.isArray(answer) ? answer : []).map((node, index) => managementItem(node, nodeType, index));
      setItems(loaded);
      notify.success(t('management.loaded', { count: loaded.length, title }));
    } catch (failure) {
      setItems([]);
      notify.error(t('management.failed', { title, error: explorerError(failure) }));
    } finally {
      setLoading(false);
    }
  }, [connectionId, nodeId, nodeType, nodeMetadata, t, title]);

  useEffect(() => {
    if (open) void load();
    else setItems([]);
  }, [open, load]);
  return { items, loading, search, setSearch, selected, setSelected, load };
}

function Entries({ record }: { record: Record<string, unknown> }) {
  return Object.entries(record).map(([key, value]) => (
    <div key={key} className="break-all font-mono text-xs">
      {key}: {typeof value === 'object' ? JSON.stringify(value) : String(value)}
    </div>
  ));
}

/** An item's name and kind in the page's words. */
function useItemWords(item: ManagementItem): { label: string; kind: string } {
  const { t } = useTranslation('databaseExplorer');
  return {
    label: nodeLabel({ name: item.name, metadata: { label_key: item.labelKey } }, t),
    kind: nodeTypeLabel(normalizeNodeType(item.type), t),
  };
}

function ItemRow(props: { item: ManagementItem; selected: boolean; onSelect: (item: ManagementItem) => void }) {
  const { t } = useTranslation('iotdb');
  const words = useItemWords(props.item);
  const { item, onSelect } = props;
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="management-item"
      className={`flex items-center gap-2 border-b px-2 py-1.5 last:border-b-0 hover:bg-accent ${
        props.selected ? 'bg-accent' : ''
      }`}
      onClick={() => onSelect(item)}
      onKeyDown={(event) => event.key === 'Enter' && onSelect(item)}
    >
      <div className="min-w-0 flex-1">
        <div className="truncate font-medium">{words.label}</div>
        {item.description && <div className="truncate text-xs text-muted-foreground">{item.description}</div>}
      </div>
      <Badge variant="outline">{words.kind}</Badge>
      <Button
        variant="ghost"
        size="icon"
        className="h-6 w-6"
        aria-label={t('management.copy')}
        onClick={(event) => {
          event.stopPropagation();
          void writeToClipboard(item.name);
        }}
      >
        <Copy className="h-3.5 w-3.5" />
      </Button>
    </div>
  );
}

function ItemDetail({ selected }: { selected: ManagementItem | null }) {
  const { t } = useTranslation('iotdb');
  const { t: words } = useTranslation('databaseExplorer');
  return (
    <section data-testid="management-detail">
      <h4 className="mb-1 font-medium">{t('management.details')}</h4>
      {selected ? (
        <div className="space-y-2 rounded-md border p-2">
          <div>
            {t('management.name')}:{' '}
            <span className="font-mono">
              {nodeLabel({ name: selected.name, metadata: { label_key: selected.labelKey } }, words)}
            </span>
          </div>
          <div>
            {t('management.type')}: {nodeTypeLabel(normalizeNodeType(selected.type), words)}
          </div>
          <div>
            {t('management.description')}: {selected.description || '—'}
          </div>
          {Object.keys(selected.properties).length > 0 && (
            <div>
              <div className="font-medium">{t('management.properties')}</div>
              <Entries record={selected.properties} />
            </div>
          )}
          <div>
            <div className="font-medium">{t('management.metadata')}</div>
            <Entries record={selected.metadata} />
          </div>
        </div>
      ) : (
        <p className="text-muted-foreground">{t('management.select')}</p>
      )}
    </section>
  );
}

export function IotdbManagementSheet({
  open,
  onClose,
  connectionId,
  nodeType,
  nodeName,
  nodeId,
  nodeMetadata,
}: IotdbManagementSheetProps) {
  const { t } = useTranslation('iotdb');
  const title = TITLE_KEYS[nodeType] ? t(TITLE_KEYS[nodeType]) : nodeName;
  const { items, loading, search, setSearch, selected, setSelected, load } = useManagementItems(
    { open, connectionId, nodeType, nodeId, nodeMetadata },
    title,
  );

  const shown = useMemo(() => {
    const needle = search.trim().toLowerCase();
    if (!needle) return items;
    return items.filter(
      (item) => item.name.toLowerCase().includes(needle) || item.description.toLowerCase().includes(needle),
    );
  }, [items, search]);

  return (
    <Sheet open={open} onOpenChange={(next) => !next && onClose()}>
      <SheetContent side="right" size="2xl" data-testid="iotdb-management-sheet" closeLabel={t('template.close')}>
        <SheetHeader>
          <SheetTitle className="flex items-center gap-2">
            {title}
            <Badge variant="secondary">{shown.length}</Badge>
          </SheetTitle>
          <SheetDescription data-testid="management-subtitle">{nodeName}</SheetDescription>
        </SheetHeader>
        <div className="mt-3 flex gap-2">
          <Input
            value={search}
            placeholder={t('management.search')}
            onChange={(event) => setSearch(event.target.value)}
            data-testid="management-search"
          />
          <Button variant="outline" size="sm" onClick={() => void load()} disabled={loading}>
            <RefreshCw className="mr-2 h-4 w-4" />
            {t('management.refresh')}
          </Button>
        </div>
        <div className="mt-3 grid grid-cols-2 gap-3 text-sm">
          <section className="min-w-0">
            <h4 className="mb-1 font-medium">{t('management.list')}</h4>
            {/* Rows take the list's width, so a long name is cut rather than pushing the badges out. */}
            <ScrollArea className="h-[60vh] rounded-md border [&_[data-radix-scroll-area-viewport]>div]:!block">
              {loading && (
                <div className="flex items-center gap-2 p-2 text-muted-foreground">
                  <Loader2 className="h-4 w-4 animate-spin" />
                  {t('management.loading')}
                </div>
              )}
              {!loading && shown.length === 0 && <p className="p-2 text-muted-foreground">{t('management.none')}</p>}
              {!loading &&
                shown.map((item) => (
                  <ItemRow key={item.id} item={item} selected={selected?.id === item.id} onSelect={setSelected} />
                ))}
            </ScrollArea>
          </section>
          <ItemDetail selected={selected} />
        </div>
      </SheetContent>
    </Sheet>
  );
}
