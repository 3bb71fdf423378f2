// The global search itself: the connections, what the tree has loaded, what the connected servers
// hold, and a few commands, in that order.
import { logger } from '@core';
import { useConnectionStore } from '@connections';
import { revealNode, searchLoadedTree } from '@explorer';
import { t } from '@i18n';

import {
  CONTAINERS,
  HINT_ID,
  LOADED_KINDS,
  MAX_CONNECTIONS,
  TABLES,
  category,
  connectionAddress,
  shownAgain,
  type Go,
  type Keep,
  type SearchItem,
  type SearchedConnection,
  type ServerFinds,
} from './searchItems';
import { searchServer } from './searchServer';

function connectionItems(connections: SearchedConnection[], needle: string, go: Go): SearchItem[] {
  return connections
    .filter((record) => record.name.toLowerCase().includes(needle) || record.host.toLowerCase().includes(needle))
    .map((record) => ({
      id: `conn-${record.id}`,
      type: 'connection',
      title: record.name,
      description: connectionAddress(record),
      category: category('connection'),
      action: () => {
        go('/connections', { select: record.id });
        revealNode(`connection-${record.id}`, false);
      },
    }));
}

/** What the tree has loaded is found as it is shown, whichever connection it belongs to. */
function loadedItems(keyword: string): SearchItem[] {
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
  return loaded;
}

/** Every connected connection is asked for the names its tree has not loaded yet, the active one first. */
function askedConnections(connections: SearchedConnection[], activeConnectionId: string | null | undefined) {
  const statuses = useConnectionStore.getState().connectionStatuses ?? {};
  return connections
    .filter((record) => record.id === activeConnectionId || statuses[record.id ?? '']?.status === 'connected')
    .sort((a, b) => Number(b.id === activeConnectionId) - Number(a.id === activeConnectionId))
    .slice(0, MAX_CONNECTIONS);
}

interface ServerSearch {
  asked: SearchedConnection[];
  activeConnectionId: string | null | undefined;
  needle: string;
  go: Go;
  loaded: SearchItem[];
}

/** The servers' finds, without what the tree lists already. The servers answer in any order; the
 * lists keep the connections' order, then the names'. */
async function serverFinds({ asked, activeConnectionId, needle, go, loaded }: ServerSearch): Promise<ServerFinds> {
  const found: ServerFinds = { containers: [], tables: [], series: [], tags: [] };
  const seen = new Set(loaded.map((item) => `${item.type}|${item.title}|${item.description}`));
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
  return found;
}

/** The commands whose title or description holds the keyword. */
function commandItems(needle: string, go: Go, openSettings?: () => void): SearchItem[] {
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
  return commands.filter(
    (command) => command.title.toLowerCase().includes(needle) || command.description.toLowerCase().includes(needle),
  );
}

/** The hint listed when nothing matches: that nothing did, or that no connection is connected. */
function hintItem(keyword: string, askedAny: boolean, go: Go): SearchItem {
  return askedAny
    ? {
        id: HINT_ID,
        type: 'command',
        title: t('globalSearch:item.no_match'),
        description: t('globalSearch:item.no_match_description', { keyword }),
        category: t('globalSearch:category.hint'),
        action: () => {},
      }
    : {
        id: HINT_ID,
        type: 'command',
        title: t('globalSearch:item.not_connected'),
        description: t('globalSearch:item.not_connected_description'),
        category: t('globalSearch:category.hint'),
        action: () => go('/connections'),
      };
}

export async function searchAll(keyword: string, go: Go, openSettings?: () => void): Promise<SearchItem[]> {
  const needle = keyword.trim().toLowerCase();
  if (needle === '') return [];
  const { connections, activeConnectionId } = useConnectionStore.getState();
  const items = connectionItems(connections, needle, go);
  const loaded = loadedItems(keyword);
  const containers = loaded.filter((item) => CONTAINERS.has(item.type));
  const tables = loaded.filter((item) => TABLES.has(item.type));
  const columns = loaded.filter((item) => !CONTAINERS.has(item.type) && !TABLES.has(item.type));
  const asked = askedConnections(connections, activeConnectionId);
  const found = await serverFinds({ asked, activeConnectionId, needle, go, loaded });
  items.push(
    ...containers,
    ...found.containers,
    ...tables,
    ...found.tables,
    ...found.series,
    ...columns,
    ...found.tags,
    ...commandItems(needle, go, openSettings),
  );
  const result = items.slice(0, 20);
  if (result.length > 0) return result;
  return [hintItem(keyword, asked.length > 0, go)];
}
