// Which data containers the user has opened in the explorer, each under its connection. Not
// persisted: every start begins with nothing opened.
import { create } from 'zustand';

import { logger } from '@core';

export const databaseKey = (connectionId: string, database: string) => `${connectionId}/${database}`;
export const organizationKey = (connectionId: string, organization: string) => `${connectionId}/org:${organization}`;
export const bucketKey = (connectionId: string, organization: string, bucket: string) =>
  `${connectionId}/bucket:${organization}/${bucket}`;
export const objectStorageKey = (connectionId: string) => `${connectionId}/s3`;

export interface OpenedDatabasesState {
  openedDatabases: Set<string>;
  openedDatabasesList: string[];
  openDatabase(connectionId: string, database: string): void;
  closeDatabase(connectionId: string, database: string): void;
  closeAllDatabasesForConnection(connectionId: string): void;
  isDatabaseOpened(connectionId: string, database: string): boolean;
  getOpenedDatabasesList(): string[];
  openOrganization(connectionId: string, organization: string): void;
  closeOrganization(connectionId: string, organization: string): void;
  isOrganizationOpened(connectionId: string, organization: string): boolean;
  openBucket(connectionId: string, organization: string, bucket: string): void;
  closeBucket(connectionId: string, organization: string, bucket: string): void;
  isBucketOpened(connectionId: string, organization: string, bucket: string): boolean;
  openObjectStorage(connectionId: string): void;
  closeObjectStorage(connectionId: string): void;
  isObjectStorageOpened(connectionId: string): boolean;
}

export const useOpenedDatabasesStore = create<OpenedDatabasesState>()((set, get) => {
  // Every change hands out new objects, so subscribers see it even when nothing was added.
  const replace = (next: Set<string>) => set({ openedDatabases: next, openedDatabasesList: [...next] });
  const add = (key: string, message: string) => {
    const before = [...get().openedDatabases];
    const next = new Set(get().openedDatabases);
    next.add(key);
    replace(next);
    logger.info(`${message}: ${key}`, { before, after: [...next], list: get().openedDatabasesList });
  };
  const remove = (key: string, message: string) => {
    const next = new Set(get().openedDatabases);
    const present = next.delete(key);
    replace(next);
    logger.info(`${message}: ${key}`, { present });
  };
  const removeWhere = (predicate: (key: string) => boolean) =>
    replace(new Set([...get().openedDatabases].filter((key) => !predicate(key))));

  return {
    openedDatabases: new Set(),
    openedDatabasesList: [],
    openDatabase: (c, d) => add(databaseKey(c, d), '📂 [Store] 打开数据库'),
    closeDatabase: (c, d) => remove(databaseKey(c, d), '📁 [Store] 关闭数据库'),
    closeAllDatabasesForConnection: (c) => removeWhere((key) => key.startsWith(`${c}/`)),
    isDatabaseOpened: (c, d) => get().openedDatabases.has(databaseKey(c, d)),
    getOpenedDatabasesList: () => get().openedDatabasesList,
    openOrganization: (c, o) => add(organizationKey(c, o), '📂 [Store] 打开 Organization'),
    closeOrganization(c, o) {
      const key = organizationKey(c, o);
      const bucketPrefix = `${c}/bucket:${o}/`;
      removeWhere((known) => known === key || known.startsWith(bucketPrefix));
      logger.info(`📁 [Store] 关闭 Organization: ${key}`);
    },
    isOrganizationOpened: (c, o) => get().openedDatabases.has(organizationKey(c, o)),
    openBucket: (c, o, b) => add(bucketKey(c, o, b), '📂 [Store] 打开 Bucket'),
    closeBucket: (c, o, b) => remove(bucketKey(c, o, b), '📁 [Store] 关闭 Bucket'),
    isBucketOpened: (c, o, b) => get().openedDatabases.has(bucketKey(c, o, b)),
    openObjectStorage: (c) => add(objectStorageKey(c), '📂 [Store] 打开对象存储'),
    closeObjectStorage: (c) => remove(objectStorageKey(c), '📁 [Store] 关闭对象存储'),
    isObjectStorageOpened: (c) => get().openedDatabases.has(objectStorageKey(c)),
  };
});
