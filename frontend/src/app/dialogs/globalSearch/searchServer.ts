// What one connected server holds under a keyword: its databases (buckets, storage groups),
// tables, devices, series and tags, asked through the connection itself.
import { logger } from '@core';
import { useOpenedDatabasesStore } from '@connections';
import { revealNode } from '@explorer';

import { SearchApi } from '../../api/appApi';
import {
  MAX_CONTAINERS,
  MAX_DEVICES,
  PER_LIST,
  category,
  matches,
  type Go,
  type Keep,
  type SearchItem,
  type SearchedConnection,
  type ServerFinds,
} from './searchItems';

type Where = (...parts: string[]) => string;

/** What every server search is given: the keyword, where a find goes, and where it is kept. */
interface Search {
  connectionId: string;
  needle: string;
  where: Where;
  go: Go;
  keep: Keep;
  found: ServerFinds;
}

const lastNode = (path: string) => path.slice(path.lastIndexOf('.') + 1);

/** The store's buckets as its tree lists them. */
async function searchBuckets({ connectionId, needle, where, keep, found }: Search): Promise<void> {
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
}

/** A database's measurements. */
async function searchMeasurements({ connectionId, needle, where, go, keep, found }: Search, database: string) {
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
}

/** Tags are InfluxDB's: the databases open under the active connection are asked for theirs. */
async function searchTags({ connectionId, needle, where, go, keep, found }: Search, databases: string[]) {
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
async function searchStorageGroup({ connectionId, needle, where, go, keep, found }: Search, group: string) {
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

/** The databases (buckets, storage groups) whose names match, kept; all of them are answered. */
async function searchContainers({ connectionId, needle, where, go, keep, found }: Search, version?: string) {
  const containerType: SearchItem['type'] = version === '2.x' ? 'bucket' : 'database';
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
  return databases;
}

/** One connected connection's databases (buckets, storage groups), tables, devices, series and tags. */
export async function searchServer(
  record: SearchedConnection,
  needle: string,
  go: Go,
  keep: Keep,
  found: ServerFinds,
  active: boolean,
): Promise<void> {
  const connectionId = record.id ?? '';
  const where: Where = (...parts) => [record.name, ...parts].join(' / ');
  const search: Search = { connectionId, needle, where, go, keep, found };
  if (record.dbType === 'object-storage') return searchBuckets(search);
  const databases = await searchContainers(search, record.version);
  // The containers the names are looked for in: the matching ones first, then the others.
  const searched = [
    ...databases.filter((name) => matches(name, needle)),
    ...databases.filter((name) => !matches(name, needle)),
  ].slice(0, MAX_CONTAINERS);
  if (record.dbType === 'iotdb') {
    await Promise.all(searched.map((group) => searchStorageGroup(search, group)));
    return;
  }
  await Promise.all(searched.map((database) => searchMeasurements(search, database)));
  if (active) await searchTags(search, databases);
}
