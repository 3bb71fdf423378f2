import { beforeEach, describe, expect, it } from 'vitest';

import { useFavoritesStore } from './useFavoritesStore';

const add = (path: string, type: 'connection' | 'database' | 'table' | 'field') =>
  useFavoritesStore
    .getState()
    .addFavorite({ type, name: path, path, description: '', connectionId: path.split('/')[0] ?? '' });

describe('favourites of dropped objects', () => {
  beforeEach(() => {
    useFavoritesStore.getState().clearFavorites();
    add('c1', 'connection');
    add('c1/db', 'database');
    add('c1/db/cpu', 'table');
    add('c1/db/cpu/usage', 'field');
    add('c1/db/cpu2', 'table');
    add('c1/dbx', 'database');
    add('c2/db/cpu', 'table');
  });
  const paths = () => useFavoritesStore.getState().favorites.map((entry) => entry.path);
  it.each([
    // A dropped table takes its fields along, but not a table whose name starts alike.
    { dropped: 'c1/db/cpu', left: ['c1', 'c1/db', 'c1/db/cpu2', 'c1/dbx', 'c2/db/cpu'] },
    { dropped: 'c1/db', left: ['c1', 'c1/dbx', 'c2/db/cpu'] },
    // A deleted connection takes everything of its own and nothing of another.
    { dropped: 'c1', left: ['c2/db/cpu'] },
    { dropped: 'c3', left: ['c1', 'c1/db', 'c1/db/cpu', 'c1/db/cpu/usage', 'c1/db/cpu2', 'c1/dbx', 'c2/db/cpu'] },
  ])('dropping $dropped', ({ dropped, left }) => {
    useFavoritesStore.getState().removeFavoritesUnder(dropped);
    expect(paths()).toEqual(left);
  });
});
