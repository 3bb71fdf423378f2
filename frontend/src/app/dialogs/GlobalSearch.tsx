// Finds connections, databases and buckets, measurements, tags and a few commands by keyword, and goes there.
import {
  Activity,
  Archive,
  Building2,
  Command,
  Cpu,
  Database,
  Hash,
  Loader2,
  Search,
  Server,
  Settings,
  Table2,
  Tag,
} from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { cn, logger } from '@core';
import { Badge, Dialog, DialogContent, DialogTitle, Input } from '@components';
import { useConnectionStore, useOpenedDatabasesStore } from '@connections';
import { revealNode, searchLoadedTree, type LoadedTreeMatch } from '@explorer';
import { t } from '@i18n';

import { SearchApi } from '../api/appApi';

export interface SearchItem {
  id: string;
  type:
    | 'connection'
    | 'database'
    | 'bucket'
    | 'organization'
    | 'measurement'
    | 'device'
    | 'series'
    | 'tag'
    | 'field'
    | 'query'
    | 'setting'
    | 'command';
  title: string;
  description: string;
  category: string;
  metadata?: Record<string, string>;
  action: () => void;
}

export interface GlobalSearchProps {
  isOpen: boolean;
  onClose: () => void;
  onNavigate: (path: string, state?: unknown) => void;
  onOpenSettings?: () => void;
}

const BADGE: Record<SearchItem['type'], 'default' | 'secondary' | 'outline' | 'destructive'> = {
  database: 'default',
  bucket: 'default',
  organization: 'default',
  measurement: 'secondary',
  device: 'secondary',
  series: 'outline',
  tag: 'outline',
  field: 'outline',
  query: 'default',
  connection: 'secondary',
  setting: 'outline',
  command: 'destructive',
};

const ICON = {
  connection: Server,
  database: Database,
  bucket: Archive,
  organization: Building2,
  measurement: Table2,
  device: Cpu,
  series: Activity,
  tag: Tag,
  field: Hash,
  query: Search,
  setting: Settings,
  command: Command,
} as const;

// How each kind of loaded tree node is listed; other nodes are not searched.
const LOADED_KINDS: Partial<Record<LoadedTreeMatch['kind'], SearchItem['type']>> = {
  database: 'database',
  bucket: 'bucket',
  organization: 'organization',
  measurement: 'measurement',
  device: 'device',
  tag: 'tag',
  field: 'field',
};
const CONTAINERS = new Set<SearchItem['type']>(['database', 'bucket', 'organization']);
const TABLES = new Set<SearchItem['type']>(['measurement', 'device']);

const category = (type: SearchItem['type']) => t(`globalSearch:category.${type}`);

// How far one search asks the servers: connections, containers per connection, tables per container.
const HINT_ID = 'no-connection';
const MAX_CONNECTIONS = 6;
const MAX_CONTAINERS = 8;
const MAX_DEVICES = 10;
const PER_LIST = 5;

interface ServerFinds {
  containers: SearchItem[];
  tables: SearchItem[];
  series: SearchItem[];
  tags: SearchItem[];
}

type Keep = (list: SearchItem[], item: SearchItem) => void;
type SearchedConnection = ReturnType<typeof useConnectionStore.getState>['connections'][number];

/** Where a connection points, as its user entered it: an object store's endpoint is a whole address. */
export function connectionAddress(record: Pick<SearchedConnection, 'host' | 'port' | 'driverConfig'>): string {
  const endpoint = record.driverConfig?.s3?.endpoint?.trim();
  const host = endpoint || record.host;
  if (/^[a-z][a-z0-9+.-]*:\/\//i.test(host) || !record.port) return host;
  return `${host}:${record.port}`;
}

/** A server-found name that the loaded tree shows already under the same container. */
function shownAgain(loaded: readonly SearchItem[], item: SearchItem): boolean {
  const container = item.metadata?.database;
  return loaded.some(
    (entry) =>
      entry.type === item.type &&
      entry.title === item.title &&
      (container === undefined || entry.description.split(' / ').includes(container)),
  );
}

const matches = (name: string, needle: string) => name.toLowerCase().includes(needle);

/** One connected connection's databases (buckets, storage groups), tables, devices, series and tags. */
async function searchServer(
  record: SearchedConnection,
  needle: string,
  go: GlobalSearchProps['onNavigate'],
  keep: Keep,
  found: ServerFinds,
  active: boolean,
): Promise<void> {
  const connectionId = record.id ?? '';
  const where = (...parts: string[]) => [record.name, ...parts].join(' / ');
  if (record.dbType === 'object-storage') {
    // The store's buckets as its tree lists them, through the connection itself.
    const buckets = await SearchApi.databases(connectionId);
    for (const bucket of buckets.filter((name) => matches(name, needle)).slice(0, PER_LIST))
      keep(found.containers, {
        id: `bucket-${connectionId}-${bucket}`,
        type: 'bucket',
        title: bucket,
        description: where(),
        category: category('bucket'),
        action: () => revealNode(`connection-${connectionId}`),
      });
    return;
  }
  const containerType: SearchItem['type'] = record.version === '2.x' ? 'bucket' : 'database';
  const databases = await SearchApi.databases(connectionId);
  for (const database of databases.filter((name) => matches(name, needle)))
    keep(found.containers, {
      id: `${containerType === 'database' ? 'db' : containerType}-${connectionId}-${database}`,
      type: containerType,
      title: database,
      description: where(),
      category: category(containerType),
      action: () => go('/database', { database, connectionId }),
    });
  // The containers the names are looked for in: the matching ones first, then the others.
  const searched = [
    ...databases.filter((name) => matches(name, needle)),
    ...databases.filter((name) => !matches(name, needle)),
  ].slice(0, MAX_CONTAINERS);
  if (record.dbType === 'iotdb') {
    await Promise.all(searched.map((group) => searchStorageGroup(connectionId, group, needle, where, go, keep, found)));
    return;
  }
  await Promise.all(
    searched.map(async (database) => {
      try {
        const measurements = await SearchApi.measurements(connectionId, database);
        for (const table of measurements.filter((name) => matches(name, needle)).slice(0, PER_LIST))
          keep(found.tables, {
            id: `measure-${connectionId}-${database}-${table}`,
            type: 'measurement',
            title: table,
            description: where(database),
            category: category('measurement'),
            metadata: { database },
            action: () => go('/query', { database, measurement: table, connectionId }),
          });
      } catch (error) {
        logger.debug('搜索测量失败:', error);
      }
    }),
  );
  // Tags are InfluxDB's: the databases open under the active connection are asked for theirs.
  if (!active) return;
  const prefix = `${connectionId}/`;
  const opened = useOpenedDatabasesStore
    .getState()
    .openedDatabasesList.filter((key) => key.startsWith(prefix))
    .map((key) => key.slice(prefix.length))
    .filter((database) => databases.includes(database))
    .slice(0, 3);
  for (const database of opened) {
    try {
      const keys = await SearchApi.tagKeys(connectionId, database);
      for (const tag of keys.filter((name) => matches(name, needle)).slice(0, PER_LIST))
        keep(found.tags, {
          id: `tag-${connectionId}-${database}-${tag}`,
          type: 'tag',
          title: tag,
          description: where(database),
          category: category('tag'),
          metadata: { database },
          action: () => go('/query', { database, connectionId }),
        });
    } catch (error) {
      logger.debug('搜索标签失败:', error);
    }
  }
}

/** An IoTDB storage group's devices and, of its first devices, their series. */
async function searchStorageGroup(
  connectionId: string,
  group: string,
  needle: string,
  where: (...parts: string[]) => string,
  go: GlobalSearchProps['onNavigate'],
  keep: Keep,
  found: ServerFinds,
): Promise<void> {
  try {
    const devices = await SearchApi.devices(connectionId, group);
    for (const device of devices.filter((name) => matches(name, needle)).slice(0, PER_LIST))
      keep(found.tables, {
        id: `device-${connectionId}-${device}`,
        type: 'device',
        title: device,
        description: where(group),
        category: category('device'),
        metadata: { database: group },
        action: () => go('/query', { database: group, measurement: device, connectionId }),
      });
    await Promise.all(
      devices.slice(0, MAX_DEVICES).map(async (device) => {
        const series = await SearchApi.series(connectionId, group, device);
        for (const path of series.filter((name) => matches(lastNode(name), needle)).slice(0, PER_LIST))
          keep(found.series, {
            id: `series-${connectionId}-${path}`,
            type: 'series',
            title: path,
            description: where(group, device),
            category: category('series'),
            metadata: { database: group },
            action: () => go('/query', { database: group, measurement: device, connectionId }),
          });
      }),
    );
  } catch (error) {
    logger.debug('搜索设备失败:', error);
  }
}

const lastNode = (path: string) => path.slice(path.lastIndexOf('.') + 1);

export async function searchAll(
  keyword: string,
  go: GlobalSearchProps['onNavigate'],
  openSettings?: () => void,
): Promise<SearchItem[]> {
  const needle = keyword.trim().toLowerCase();
  if (needle === '') return [];
  const { connections, activeConnectionId } = useConnectionStore.getState();
  const items: SearchItem[] = [];
  for (const record of connections) {
    if (!record.name.toLowerCase().includes(needle) && !record.host.toLowerCase().includes(needle)) continue;
    items.push({
      id: `conn-${record.id}`,
      type: 'connection',
      title: record.name,
      description: connectionAddress(record),
      category: category('connection'),
      action: () => {
        go('/connections', { select: record.id });
        revealNode(`connection-${record.id}`, false);
      },
    });
  }
  // What the tree has loaded is found as it is shown, whichever connection it belongs to.
  const loaded: SearchItem[] = [];
  for (const match of searchLoadedTree(keyword)) {
    const type = LOADED_KINDS[match.kind];
    if (!type) continue;
    loaded.push({
      id: `${type}-${match.node.id}`,
      type,
      title: match.node.name,
      description: match.path.join(' / '),
      category: category(type),
      action: () => revealNode(match.node.id),
    });
  }
  const containers = loaded.filter((item) => CONTAINERS.has(item.type));
  const tables = loaded.filter((item) => TABLES.has(item.type));
  const columns = loaded.filter((item) => !CONTAINERS.has(item.type) && !TABLES.has(item.type));
  const found: ServerFinds = { containers: [], tables: [], series: [], tags: [] };
  // Every connected connection is asked for the names its tree has not loaded yet, the active one first.
  const statuses = useConnectionStore.getState().connectionStatuses ?? {};
  const asked = connections
    .filter((record) => record.id === activeConnectionId || statuses[record.id ?? '']?.status === 'connected')
    .sort((a, b) => Number(b.id === activeConnectionId) - Number(a.id === activeConnectionId))
    .slice(0, MAX_CONNECTIONS);
  const seen = new Set(loaded.map((item) => `${item.type}|${item.title}|${item.description}`));
  // The servers answer in any order; the list keeps the connections' order, then the names'.
  const rank = new Map<SearchItem, number>();
  const keepFor =
    (position: number): Keep =>
    (list, item) => {
      const key = `${item.type}|${item.title}|${item.description}`;
      // A name the tree has listed already (found above as it is shown) is not listed twice.
      if (seen.has(key) || shownAgain(loaded, item)) return;
      seen.add(key);
      rank.set(item, position);
      list.push(item);
    };
  await Promise.all(
    asked.map((record, position) =>
      searchServer(record, needle, go, keepFor(position), found, record.id === activeConnectionId).catch(
        (error: unknown) => logger.debug('搜索数据库失败:', error),
      ),
    ),
  );
  for (const list of Object.values(found))
    list.sort(
      (a: SearchItem, b: SearchItem) =>
        (rank.get(a) ?? 0) - (rank.get(b) ?? 0) ||
        a.description.localeCompare(b.description) ||
        a.title.localeCompare(b.title),
    );
  items.push(
    ...containers,
    ...found.containers,
    ...tables,
    ...found.tables,
    ...found.series,
    ...columns,
    ...found.tags,
  );
  const commands: SearchItem[] = [
    {
      id: 'cmd-new-connection',
      type: 'command',
      title: t('globalSearch:item.new_connection'),
      description: t('globalSearch:item.new_connection_description'),
      category: category('command'),
      action: () => {
        go('/connections', { action: 'create' });
        // The explorer owns the editor and opens it on this event.
        document.dispatchEvent(new CustomEvent('open-connection-dialog', { cancelable: true }));
      },
    },
  ];
  // The settings dialog is not a route: the item is offered only where it can open in place.
  if (openSettings) {
    commands.push({
      id: 'cmd-settings',
      type: 'setting',
      title: t('globalSearch:item.settings'),
      description: t('globalSearch:item.settings_description'),
      category: t('globalSearch:category.settings'),
      action: openSettings,
    });
  }
  for (const command of commands)
    if (command.title.toLowerCase().includes(needle) || command.description.toLowerCase().includes(needle))
      items.push(command);
  const result = items.slice(0, 20);
  if (result.length > 0) return result;
  return asked.length > 0
    ? [
        {
          id: HINT_ID,
          type: 'command',
          title: t('globalSearch:item.no_match'),
          description: t('globalSearch:item.no_match_description', { keyword }),
          category: t('globalSearch:category.hint'),
          action: () => {},
        },
      ]
    : [
        {
          id: HINT_ID,
          type: 'command',
          title: t('globalSearch:item.not_connected'),
          description: t('globalSearch:item.not_connected_description'),
          category: t('globalSearch:category.hint'),
          action: () => go('/connections'),
        },
      ];
}

export function GlobalSearch({ isOpen, onClose, onNavigate, onOpenSettings }: GlobalSearchProps) {
  const [keyword, setKeyword] = useState('');
  const [items, setItems] = useState<SearchItem[]>([]);
  const [searching, setSearching] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!isOpen) return;
    const timer = setTimeout(() => input.current?.focus(), 100);
    return () => clearTimeout(timer);
  }, [isOpen]);

  useEffect(() => {
    if (keyword.trim() === '') {
      setItems([]);
      return;
    }
    let cancelled = false;
    const timer = setTimeout(() => {
      setSearching(true);
      searchAll(keyword, onNavigate, onOpenSettings)
        .then((found) => {
          if (!cancelled) {
            setItems(found);
            setHighlight(0);
          }
        })
        .catch((error: unknown) => logger.error('搜索失败:', error))
        .finally(() => !cancelled && setSearching(false));
    }, 300);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [keyword, onNavigate, onOpenSettings]);

  // The hint shown when nothing matches is no result.
  const results = items.filter((item) => item.id !== HINT_ID).length;
  const close = () => {
    setKeyword('');
    setItems([]);
    onClose();
  };
  const choose = (item: SearchItem | undefined) => {
    if (!item) return;
    item.action();
    close();
  };

  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && close()}>
      <DialogContent data-testid="global-search" className="max-w-xl gap-3">
        <DialogTitle>{t('globalSearch:title')}</DialogTitle>
        <div className="relative">
          <Search className="pointer-events-none absolute left-2.5 top-1/2 h-4 w-4 -translate-y-1/2 text-muted-foreground" />
          <Input
            ref={input}
            value={keyword}
            placeholder={t('globalSearch:placeholder')}
            className="pl-8"
            onChange={(event) => setKeyword(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'ArrowDown') setHighlight((index) => Math.min(index + 1, items.length - 1));
              else if (event.key === 'ArrowUp') setHighlight((index) => Math.max(index - 1, 0));
              else if (event.key === 'Enter') choose(items[highlight]);
              else return;
              event.preventDefault();
            }}
          />
          {searching && (
            <Loader2 className="absolute right-2.5 top-1/2 h-4 w-4 -translate-y-1/2 animate-spin text-muted-foreground" />
          )}
        </div>
        {keyword.trim() === '' ? (
          <div className="space-y-1 text-sm text-muted-foreground">
            <p>{t('globalSearch:intro')}</p>
            <p className="pt-2 font-medium">{t('globalSearch:keys_title')}</p>
            <p>{t('globalSearch:keys')}</p>
          </div>
        ) : items.length === 0 && !searching ? (
          <p className="text-sm text-muted-foreground">{t('globalSearch:empty')}</p>
        ) : (
          <div className="max-h-80 space-y-0.5 overflow-y-auto">
            {items.map((item, index) => {
              const Icon = ICON[item.type];
              return (
                <button
                  key={item.id}
                  type="button"
                  onMouseEnter={() => setHighlight(index)}
                  onClick={() => choose(item)}
                  className={cn(
                    'flex w-full items-center gap-3 rounded-md px-2 py-1.5 text-left',
                    index === highlight && 'bg-accent',
                  )}
                >
                  <Icon className="h-4 w-4 shrink-0 text-muted-foreground" />
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-sm">{item.title}</span>
                    <span className="block truncate text-xs text-muted-foreground">{item.description}</span>
                  </span>
                  {Object.entries(item.metadata ?? {}).map(([key, value]) => (
                    <Badge key={key} variant="outline" className="text-[10px]">
                      {t('globalSearch:metadata', { key: t(`globalSearch:item.${key}`), value })}
                    </Badge>
                  ))}
                  <Badge variant={BADGE[item.type]}>{item.category}</Badge>
                </button>
              );
            })}
            {results > 0 && (
              <p className="px-2 pt-1 text-xs text-muted-foreground" data-testid="global-search-count">
                {t('globalSearch:count', { count: results })}
              </p>
            )}
          </div>
        )}
      </DialogContent>
    </Dialog>
  );
}
