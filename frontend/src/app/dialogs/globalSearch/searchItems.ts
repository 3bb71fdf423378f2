// What the global search lists: its items, their kinds and categories, and how far it asks.
import type { useConnectionStore } from '@connections';
import type { LoadedTreeMatch } from '@explorer';
import { t } from '@i18n';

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

// How each kind of loaded tree node is listed; other nodes are not searched.
export const LOADED_KINDS: Partial<Record<LoadedTreeMatch['kind'], SearchItem['type']>> = {
  database: 'database',
  bucket: 'bucket',
  organization: 'organization',
  measurement: 'measurement',
  device: 'device',
  tag: 'tag',
  field: 'field',
};
export const CONTAINERS = new Set<SearchItem['type']>(['database', 'bucket', 'organization']);
export const TABLES = new Set<SearchItem['type']>(['measurement', 'device']);

export const category = (type: SearchItem['type']) => t(`globalSearch:category.${type}`);

// How far one search asks the servers: connections, containers per connection, tables per container.
export const HINT_ID = 'no-connection';
export const MAX_CONNECTIONS = 6;
export const MAX_CONTAINERS = 8;
export const MAX_DEVICES = 10;
export const PER_LIST = 5;

export interface ServerFinds {
  containers: SearchItem[];
  tables: SearchItem[];
  series: SearchItem[];
  tags: SearchItem[];
}

export type Keep = (list: SearchItem[], item: SearchItem) => void;
export type SearchedConnection = ReturnType<typeof useConnectionStore.getState>['connections'][number];

/** Where a connection points, as its user entered it: an object store's endpoint is a whole address. */
export function connectionAddress(record: Pick<SearchedConnection, 'host' | 'port' | 'driverConfig'>): string {
  const endpoint = record.driverConfig?.s3?.endpoint?.trim();
  const host = endpoint || record.host;
  if (/^[a-z][a-z0-9+.-]*:\/\//i.test(host) || !record.port) return host;
  return `${host}:${record.port}`;
}

/** A server-found name that the loaded tree shows already under the same container. */
export function shownAgain(loaded: readonly SearchItem[], item: SearchItem): boolean {
  const container = item.metadata?.database;
  return loaded.some(
    (entry) =>
      entry.type === item.type &&
      entry.title === item.title &&
      (container === undefined || entry.description.split(' / ').includes(container)),
  );
}

export const matches = (name: string, needle: string) => name.toLowerCase().includes(needle);

export type Go = GlobalSearchProps['onNavigate'];
