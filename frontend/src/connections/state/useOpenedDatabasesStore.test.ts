import { beforeEach, describe, expect, it } from 'vitest';

import { useOpenedDatabasesStore } from './useOpenedDatabasesStore';

const store = () => useOpenedDatabasesStore.getState();

beforeEach(() => useOpenedDatabasesStore.setState({ openedDatabases: new Set(), openedDatabasesList: [] }));

describe('opened databases', () => {
  it('keeps one key per database and hands out a new list on every change', () => {
    store().openDatabase('c1', 'db');
    const first = store().openedDatabasesList;
    store().openDatabase('c1', 'db');
    expect(store().openedDatabasesList).toEqual(['c1/db']);
    expect(store().openedDatabasesList).not.toBe(first);
  });

  it('closes an organization with its buckets only', () => {
    store().openOrganization('c1', 'o1');
    store().openBucket('c1', 'o1', 'b');
    store().openBucket('c1', 'o2', 'b');
    store().closeOrganization('c1', 'o1');
    expect(store().openedDatabasesList).toEqual(['c1/bucket:o2/b']);
  });

  it('closing a connection does not touch one whose id it prefixes', () => {
    store().openDatabase('c1', 'a');
    store().openObjectStorage('c1');
    store().openDatabase('c10', 'a');
    store().closeAllDatabasesForConnection('c1');
    expect(store().openedDatabasesList).toEqual(['c10/a']);
  });
});
