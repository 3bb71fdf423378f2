// The user's favourite tree items (connections, databases, tables, fields, tags), kept in web
// storage; only the list itself is saved.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

import { logger } from '@core';

export type FavoriteType = 'connection' | 'database' | 'table' | 'field' | 'tag';

export interface FavoriteItem {
  id: string;
  type: FavoriteType;
  name: string;
  path: string;
  connectionId: string;
  database?: string;
  table?: string;
  description: string;
  createdAt: string;
  lastAccessed?: string;
  accessCount: number;
}

export type NewFavorite = Omit<FavoriteItem, 'id' | 'createdAt' | 'accessCount'> &
  Partial<Pick<FavoriteItem, 'createdAt' | 'accessCount'>>;

export interface FavoritesState {
  favorites: FavoriteItem[];
  addFavorite(item: NewFavorite): boolean;
  removeFavorite(id: string): void;
  /** Removes the favourite at `path` and every one below it (what a dropped object took along). */
  removeFavoritesUnder(path: string): void;
  updateFavorite(id: string, changes: Partial<FavoriteItem>): void;
  isFavorite(path: string): boolean;
  getFavorite(path: string): FavoriteItem | undefined;
  getFavoritesByType(type: FavoriteType): FavoriteItem[];
  getFavoritesByConnection(connectionId: string): FavoriteItem[];
  markAsAccessed(id: string): void;
  clearFavorites(): void;
  exportFavorites(): FavoriteItem[];
  importFavorites(list: FavoriteItem[]): void;
}

export const FAVORITES_STORAGE_KEY = 'tessaline-favorites-store';

export function favoriteId(): string {
  return `fav_${Date.now()}_${Math.random().toString(36).slice(2, 11).padEnd(9, '0')}`;
}

const newestFirst = (list: FavoriteItem[]): FavoriteItem[] =>
  [...list].sort((a, b) => Date.parse(b.createdAt) - Date.parse(a.createdAt));

/**
 * The record for a tree path "connection/database/table/field" (or ".../tags/tag"); nothing for
 * any other number of parts.
 */
export function createFavoriteFromPath(
  path: string,
  connectionId: string,
  connections: readonly { id: string; name: string; host: string; port: number }[],
): NewFavorite | null {
  const parts = path.split('/').filter((part) => part !== '');
  const connection = connections.find((entry) => entry.id === connectionId);
  const base = { path, connectionId };
  switch (parts.length) {
    case 1:
      return {
        ...base,
        type: 'connection',
        name: connection?.name ?? parts[0]!,
        description: connection ? `${connection.host}:${connection.port}` : '',
      };
    case 2:
      return {
        ...base,
        type: 'database',
        name: parts[1]!,
        database: parts[1]!,
        description: `数据库 - ${connection?.name ?? connectionId}`,
      };
    case 3:
      return {
        ...base,
        type: 'table',
        name: parts[2]!,
        database: parts[1]!,
        table: parts[2]!,
        description: `表 - ${parts[1]}.${parts[2]}`,
      };
    case 4: {
      const tag = path.includes('/tags/');
      return {
        ...base,
        type: tag ? 'tag' : 'field',
        name: parts[3]!,
        database: parts[1]!,
        table: parts[2]!,
        description: `${tag ? '标签' : '字段'} - ${parts.slice(1).join('.')}`,
      };
    }
    default:
      return null;
  }
}

export const useFavoritesStore = create<FavoritesState>()(
  persist(
    (set, get) => ({
      favorites: [],
      addFavorite(item) {
        if (get().favorites.some((entry) => entry.path === item.path)) {
          logger.warn('收藏项已存在:', item.path);
          return false;
        }
        const record: FavoriteItem = {
          ...item,
          id: favoriteId(),
          createdAt: item.createdAt ?? new Date().toISOString(),
          accessCount: item.accessCount ?? 0,
        };
        set((state) => ({ favorites: [...state.favorites, record] }));
        return true;
      },
      removeFavorite: (id) => set((state) => ({ favorites: state.favorites.filter((entry) => entry.id !== id) })),
      removeFavoritesUnder: (path) =>
        set((state) => ({
          favorites: state.favorites.filter((entry) => entry.path !== path && !entry.path.startsWith(`${path}/`)),
        })),
      updateFavorite: (id, changes) =>
        set((state) => ({
          favorites: state.favorites.map((entry) => (entry.id === id ? { ...entry, ...changes, id } : entry)),
        })),
      isFavorite: (path) => get().favorites.some((entry) => entry.path === path),
      getFavorite: (path) => get().favorites.find((entry) => entry.path === path),
      getFavoritesByType: (type) => newestFirst(get().favorites.filter((entry) => entry.type === type)),
      getFavoritesByConnection: (connectionId) =>
        newestFirst(get().favorites.filter((entry) => entry.connectionId === connectionId)),
      markAsAccessed: (id) =>
        set((state) => ({
          favorites: state.favorites.map((entry) =>
            entry.id === id
              ? { ...entry, lastAccessed: new Date().toISOString(), accessCount: entry.accessCount + 1 }
              : entry,
          ),
        })),
      clearFavorites: () => set({ favorites: [] }),
      exportFavorites: () => get().favorites,
      importFavorites: (list) => set({ favorites: [...list] }),
    }),
    {
      name: FAVORITES_STORAGE_KEY,
      storage: createJSONStorage(() => localStorage),
      partialize: (state) => ({ favorites: state.favorites }),
    },
  ),
);
