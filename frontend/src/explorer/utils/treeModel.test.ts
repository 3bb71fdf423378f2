import { readFileSync } from 'node:fs';
import path from 'node:path';

import { describe, expect, it } from 'vitest';

import {
  activationKey,
  backendNodeId,
  convertTreeNode,
  filterBySearch,
  getNodeBehavior,
  scopeToConnection,
  isSystemNode,
  nodeLabel,
  normalizeNodeType,
  TreeDataLoader,
  updateNodeById,
  VisibleRows,
  type BackendTreeNode,
  type ExplorerNode,
} from './treeModel';

// Every row the tree shows, as a list.
function flattenVisible(loader: TreeDataLoader, expanded: ReadonlySet<string>) {
  const rows = new VisibleRows(loader, expanded);
  return rows.slice(0, rows.length);
}

const context = { connectionId: 'c1', dbType: 'influxdb' };

function node(
  id: string,
  nodeType: string,
  children?: ExplorerNode[],
  name = id,
  metadata: Record<string, unknown> = {},
): ExplorerNode {
  return { id, name, nodeType, dbType: 'influxdb', metadata, isLoading: false, isSystem: false, children };
}

describe('explorer node model', () => {
  it('keeps the back end id and reads both key forms', () => {
    const converted = convertTreeNode(
      {
        id: 'c1/db_telegraf',
        name: 'telegraf',
        node_type: 'database',
        is_expandable: true,
        metadata: { database: 'telegraf' },
      },
      { ...context, databaseErrors: { 'c1/telegraf': 'boom' } },
    );
    expect(converted).toMatchObject({
      id: 'c1/db_telegraf',
      nodeType: 'database',
      error: 'boom',
      metadata: { connectionId: 'c1', databaseType: 'influxdb' },
    });
    expect(converted.children).toBeUndefined();
    expect(convertTreeNode({ id: 'f', name: 'f', nodeType: 'Field' }, context).children).toEqual([]);
  });

  const behaviours = [
    { type: 'Connection', action: 'activate' },
    { type: 'StorageGroup', action: 'activate' },
    { type: 'database3x', action: 'activate' },
    { type: 'SystemBucket', action: 'activate' },
    { type: 'Measurement', action: 'open_tab' },
    { type: 'Device', action: 'open_tab' },
    { type: 'StorageBucket', action: 'open_tab' },
    { type: 'AlignedTimeseries', action: 'none' },
    { type: 'RetentionPolicy', action: 'toggle' },
    { type: 'Tag', action: 'none' },
  ];
  for (const row of behaviours) {
    it(`double-click on ${row.type} is ${row.action}`, () =>
      expect(getNodeBehavior(row.type).doubleClickAction).toBe(row.action));
  }
  it('treats any container as a toggle and normalises camel case', () => {
    expect(getNodeBehavior('Whatever', true).doubleClickAction).toBe('toggle');
    expect(normalizeNodeType('SystemDatabase')).toBe('system_database');
  });

  it('builds activation keys per type', () => {
    expect(activationKey(node('x', 'Database', undefined, 'db'))).toBe('db');
    expect(activationKey(node('x', 'Organization', undefined, 'org'))).toBe('org:org');
    expect(activationKey(node('x', 'Bucket', undefined, 'b', { organization: 'o' }))).toBe('bucket:o/b');
    expect(activationKey(node('x', 'Measurement'))).toBeUndefined();
  });

  it("hides system nodes below the connections only, never a database's retention policies", () => {
    const rows = [
      node('a', 'connection', undefined, '_conn'),
      node('b', 'Database', undefined, '_internal'),
      node('c', 'RetentionPolicy', undefined, 'autogen'),
      node('d', 'Database', undefined, 'telegraf'),
      node('e', 'SchemaTemplate', undefined, 't1'),
    ];
    expect(rows.filter((row) => !isSystemNode(row)).map((row) => row.id)).toEqual(['a', 'c', 'd']);
  });

  it('tells system nodes apart in runs of one type as in mixed lists', () => {
    const rows = [
      node('m1', 'measurement', undefined, 'cpu'),
      node('m2', 'measurement', undefined, '_hidden'),
      node('m3', 'measurement', undefined, 'mem'),
      node('f1', 'Function', undefined, 'udf'),
      node('f2', 'Function', undefined, 'udf2'),
      node('m4', 'measurement', undefined, 'disk'),
      node('c1', 'connection', undefined, '_conn'),
      node('c2', 'connection', undefined, 'conn'),
      node('m5', 'measurement', undefined, ''),
    ];
    expect(rows.filter((row) => !isSystemNode(row)).map((row) => row.id)).toEqual(['m1', 'm3', 'm4', 'c1', 'c2', 'm5']);
  });

  it('search keeps matches with their ancestors, and a match shows an empty child list', () => {
    const tree = [
      node('c', 'connection', [
        node('db', 'Database', [node('cpu', 'Measurement', [node('f', 'Field')]), node('mem', 'Measurement', [])]),
      ]),
    ];
    const filtered = filterBySearch(tree, 'CPU');
    expect(filtered[0]?.children?.[0]?.children?.map((child) => child.id)).toEqual(['cpu']);
    expect(filtered[0]?.children?.[0]?.children?.[0]?.children).toEqual([]);
    expect(filterBySearch(tree, '  ')).toBe(tree);
  });

  it('copies only the path to a changed node', () => {
    const other = node('other', 'connection', [node('x', 'Database')]);
    const tree = [node('c', 'connection', [node('db', 'Database')]), other];
    const next = updateNodeById(tree, 'db', (current) => ({ ...current, children: [] }));
    expect(next[1]).toBe(other);
    expect(next[0]?.children?.[0]?.children).toEqual([]);
    expect(updateNodeById(tree, 'missing', (current) => current)).toBe(tree);
  });

  it('flattens the expanded rows through the filter', () => {
    const tree = [
      node('c', 'connection', [
        node('i', 'Database', [], '_internal'),
        node('d', 'Database', [node('m', 'Measurement', [])]),
      ]),
    ];
    const loader = new TreeDataLoader(tree, (candidate) => !isSystemNode(candidate));
    expect(flattenVisible(loader, new Set(['root', 'c', 'd'])).map((row) => [row.id, row.level])).toEqual([
      ['c', 0],
      ['d', 1],
      ['m', 2],
    ]);
    expect(flattenVisible(loader, new Set(['root'])).map((row) => row.id)).toEqual(['c']);
    // A new filter applies to children already read through the old one.
    loader.setFilter(() => true);
    expect(flattenVisible(loader, new Set(['root', 'c'])).map((row) => row.id)).toEqual(['c', 'i', 'd']);
  });
});

describe('management nodes of two IoTDB connections', () => {
  it('get ids of their own and keep the id the back end asks about', () => {
    const raw = { id: 'Functions', name: 'Functions', nodeType: 'function', metadata: { is_container: true } };
    const one = convertTreeNode(scopeToConnection(raw, 'a'), { connectionId: 'a', dbType: 'iotdb' });
    const two = convertTreeNode(scopeToConnection(raw, 'b'), { connectionId: 'b', dbType: 'iotdb' });
    expect(one.id).not.toBe(two.id);
    expect([backendNodeId(one), backendNodeId(two)]).toEqual(['Functions', 'Functions']);
    expect(one.metadata.is_container).toBe(true);
    expect(
      backendNodeId(convertTreeNode({ id: 'sg_root.x', name: 'root.x' }, { connectionId: 'a', dbType: 'iotdb' })),
    ).toBe('sg_root.x');
  });

  it('reads the shown rows by position and by id, through long and nested runs of siblings', () => {
    const many = Array.from({ length: 1000 }, (_, index) => node(`m${index}`, 'Measurement'));
    many[500] = node('m500', 'Measurement', [node('f', 'Field', []), node('t', 'Tag', [])]);
    const tree = [
      node('c', 'connection', [node('d', 'Database', many), node('e', 'Database', [node('x', 'Measurement')])]),
      node('c2', 'connection'),
    ];
    const loader = new TreeDataLoader(tree, () => true);
    const cases = [
      {
        name: 'nothing expanded',
        expanded: ['root'],
        rows: [
          ['c', 0],
          ['c2', 0],
        ],
      },
      {
        name: 'a connection',
        expanded: ['root', 'c'],
        rows: [
          ['c', 0],
          ['d', 1],
          ['e', 1],
          ['c2', 0],
        ],
      },
      {
        name: 'a long list with one of its nodes expanded, and an expanded node without children',
        expanded: ['root', 'c', 'd', 'm500', 'm3', 'e'],
        rows: [
          ['c', 0],
          ['d', 1],
          ...many.slice(0, 501).map((entry) => [entry.id, 2]),
          ['f', 3],
          ['t', 3],
          ...many.slice(501).map((entry) => [entry.id, 2]),
          ['e', 1],
          ['x', 2],
          ['c2', 0],
        ],
      },
    ];
    for (const row of cases) {
      const rows = new VisibleRows(loader, new Set(row.expanded));
      const read = Array.from({ length: rows.length }, (_, index) => rows.at(index)).map((entry) => [
        entry?.id,
        entry?.level,
      ]);
      expect(read, row.name).toEqual(row.rows);
      expect(
        row.rows.map(([id]) => rows.indexOf(String(id))),
        row.name,
      ).toEqual(row.rows.map((_, index) => index));
      expect([rows.at(-1), rows.at(rows.length), rows.indexOf('missing')], row.name).toEqual([
        undefined,
        undefined,
        -1,
      ]);
      expect(
        rows.slice(rows.length - 2, rows.length + 5).map((entry) => entry.id),
        row.name,
      ).toEqual(row.rows.slice(-2).map(([id]) => id));
    }
  });

  it('keeps room for the rows of a listing still being read, between its first rows and the next node', () => {
    const first = Array.from({ length: 3 }, (_, index) => node(`m${index}`, 'measurement'));
    const reading = { ...node('d', 'database', first), childrenToCome: 4 };
    const tree = [node('c', 'connection', [reading, node('e', 'database')])];
    const rows = new VisibleRows(new TreeDataLoader(tree, () => true), new Set(['root', 'c', 'd']));
    const read = Array.from({ length: rows.length }, (_, index) => rows.at(index)?.id);
    expect(read).toEqual(['c', 'd', 'm0', 'm1', 'm2', undefined, undefined, undefined, undefined, 'e']);
    expect([rows.indexOf('e'), rows.indexOf('m2')]).toEqual([9, 4]);
    expect(rows.slice(3, 10).map((row) => row.id)).toEqual(['m1', 'm2', 'e']);
    // Collapsed, or found by a search, the node keeps no room.
    expect(new VisibleRows(new TreeDataLoader(tree, () => true), new Set(['root', 'c'])).length).toBe(3);
    const found = filterBySearch(tree, 'm1');
    expect(new VisibleRows(new TreeDataLoader(found, () => true), new Set(['root', 'c', 'd'])).length).toBe(3);
  });

  it("converts an answer's own nodes in place into the same nodes as a copy", () => {
    const answer = (): BackendTreeNode[] => [
      { id: 'm', name: 'cpu', nodeType: 'measurement', isExpandable: true, metadata: { database: 'db' } },
      { id: 'f', name: 'usage', node_type: 'field', metadata: { field_type: 'float' } },
      { id: 'g', name: 'Functions', nodeType: 'container', metadata: { is_container: true } },
      { id: 'e', name: 'empty', nodeType: 'measurement', isExpandable: true, children: [], metadata: null },
      { id: 's', name: '_internal', nodeType: 'system_database', is_system: true, isExpandable: true },
      {
        id: 'd',
        name: 'db',
        nodeType: 'database',
        isExpandable: true,
        children: [{ id: 'd/m', name: 'mem', nodeType: 'measurement', isExpandable: true }],
      },
    ];
    const fields = (converted: ExplorerNode): unknown => ({
      id: converted.id,
      name: converted.name,
      nodeType: converted.nodeType,
      dbType: converted.dbType,
      metadata: converted.metadata,
      isSystem: converted.isSystem,
      isLoading: converted.isLoading,
      error: converted.error,
      children: converted.children?.map(fields),
    });
    const loading = {
      ...context,
      databaseLoadingStates: { 'c1/db': true },
      databaseErrors: { 'c1/_internal': 'down' },
    };
    const copied = answer().map((entry) => convertTreeNode(entry, loading));
    const owned = answer();
    const adopted = owned.map((entry) => convertTreeNode(entry, { ...loading, ownsAnswer: true }));
    expect(adopted.map(fields)).toEqual(copied.map(fields));
    expect(adopted[0]).toBe(owned[0]);
  });
});

describe('the program’s own node names', () => {
  const root = path.resolve(__dirname, '../../../..');
  const words = (language: string): Record<string, string> =>
    JSON.parse(readFileSync(path.join(root, `frontend/public/locales/${language}/databaseExplorer.json`), 'utf8'))
      .programNodes;
  const translator =
    (language: string) =>
    (key: string, options?: { value: string }): string =>
      (words(language)[key.replace(/^programNodes\./, '')] ?? key).replace('{{value}}', options?.value ?? '');
  // The names the back end gives its own nodes, beside the key it sends with each.
  const made = [
    ...readFileSync(path.join(root, 'src/database/iotdb/management_nodes.hpp'), 'utf8').matchAll(
      /\{"\w+", "([^"]+)", "(\w+)", TreeNodeType::|\{"([^"]+)", "(\w+)"\}/g,
    ),
  ].map((match) => ({ name: match[1] ?? match[3]!, key: match[2] ?? match[4]! }));
  // The version information's items hold the server's value after the program's word.
  const held = new Set(['version_number', 'build_info']);
  const value = (key: string) => (held.has(key) ? '1.3.2' : undefined);

  it('covers every node the back end names itself', () => {
    expect(made.map((one) => one.key).sort()).toEqual(Object.keys(words('en-US')).sort());
    expect(Object.keys(words('zh-CN')).sort()).toEqual(Object.keys(words('en-US')).sort());
  });

  it.each(made)('words $key in the page’s language', ({ name, key }) => {
    const shown = value(key) === undefined ? name : `${name}: ${value(key)}`;
    const container = node('x', 'function', undefined, shown, { label_key: key, label_value: value(key) });
    // English keeps the name the tree always showed; Chinese has no English word in it.
    expect(nodeLabel(container, translator('en-US'))).toBe(shown);
    const chinese = nodeLabel(container, translator('zh-CN'));
    expect(chinese).not.toBe(shown);
    if (value(key)) expect(chinese).toContain(value(key));
    expect(chinese).not.toMatch(/[A-Za-z]/);
  });

  it('is what the tree search matches', () => {
    const tree = [
      node('c', 'connection', [
        node('f', 'function', undefined, 'Functions', { label_key: 'functions' }),
        node('sg', 'storage_group', undefined, 'root.函数'),
      ]),
    ];
    const label = (one: ExplorerNode) => nodeLabel(one, translator('zh-CN'));
    const kept = (search: string) => filterBySearch(tree, search, label)[0]?.children?.map((child) => child.id) ?? [];
    expect(kept('函数')).toEqual(['f', 'sg']);
    expect(kept('Functions')).toEqual([]);
  });

  it('keeps the name a server gave', () => {
    for (const metadata of [{}, { label_key: '' }])
      expect(nodeLabel(node('sg', 'storage_group', undefined, 'root.sg', metadata), translator('zh-CN'))).toBe(
        'root.sg',
      );
  });

  it('counts the information containers as system nodes by their kind', () => {
    for (const type of ['system_info', 'version_info', 'schema_template'])
      expect(isSystemNode(node('x', type, undefined, '系统信息'))).toBe(true);
    expect(isSystemNode(node('x', 'storage_group', undefined, 'System Information'))).toBe(false);
  });
});
