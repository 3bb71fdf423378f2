// A node's children as the tree lists them: the server's listing, read in runs when it is long,
// and the nodes the tree adds after it.
import { logger } from '@core';

import { TreeApi } from '../../api/treeApi';
import {
  convertTreeNode,
  backendNodeId,
  nodeDatabase,
  scopeToConnection,
  type BackendTreeNode,
  type ExplorerConnection,
  type ExplorerNode,
} from '../../utils/treeModel';

// A listing this long (in characters) draws its first rows before the rest is parsed, and the rest
// is parsed in the time left between frames.
const SPLIT_FROM = 256 * 1024;
// The first rows, and each run after them, in characters of the answer: a few hundred rows of
// measurements, enough for any view.
const FIRST_CHARS = 48 * 1024;
const CHARS_PER_RUN = 96 * 1024;
// Where the page is never idle, each run is read all the same after this long, and what is left
// is read at once when the rest has taken longer than the second.
const IDLE_WAIT_MS = 100;
const REST_WITHIN_MS = 200;

/** Time the page has to spare, with the time left. */
function idleTime(): Promise<() => number> {
  return new Promise((resolve) => {
    if (typeof requestIdleCallback === 'function')
      requestIdleCallback((deadline) => resolve(() => deadline.timeRemaining()), { timeout: IDLE_WAIT_MS });
    else setTimeout(() => resolve(() => 0), 0);
  });
}

/** Time to spare once the next frame has been drawn (soon, where no frame comes). */
function afterPaint(): Promise<() => number> {
  return new Promise((resolve) => {
    let started = false;
    const go = () => {
      if (started) return;
      started = true;
      void idleTime().then(resolve);
    };
    requestAnimationFrame(go);
    setTimeout(go, 50);
  });
}

interface FetchedChildren {
  children: ExplorerNode[];
  /** About how many children `all` adds to `children`. */
  toCome?: number;
  /** For a long listing: every child, read after `children` (its first rows) have been drawn. */
  all?: () => Promise<ExplorerNode[]>;
}

type PolicyAnswer = Awaited<ReturnType<typeof TreeApi.getRetentionPolicies>>;

/** IoTDB's management containers (functions, triggers, templates, system and version
 * information), which come only with the connection's top-level listing. */
async function iotdbContainers(node: ExplorerNode, connectionId: string, children: ExplorerNode[]): Promise<void> {
  const top = await TreeApi.getTreeNodes(connectionId).catch((failure: unknown) => {
    logger.warn('[TreeDataLoader] 获取管理节点失败:', failure);
    return [];
  });
  // A container is the program's own node: known by its label key, whatever the page calls it.
  const known = new Set(children.map((child) => child.metadata.label_key).filter(Boolean));
  for (const container of top ?? []) {
    const key = container.metadata?.label_key;
    if (container.metadata?.is_container !== true || !key || known.has(key)) continue;
    children.push(convertTreeNode(scopeToConnection(container, connectionId), { connectionId, dbType: node.dbType }));
  }
}

/** A 1.x database's retention policies as nodes under it. */
function policyNodes(node: ExplorerNode, connectionId: string, policies: PolicyAnswer): ExplorerNode[] {
  const database = nodeDatabase(node);
  return policies.map((policy) =>
    convertTreeNode(
      {
        id: `${node.id}/rp_${encodeURIComponent(policy.name)}`,
        name: policy.name,
        nodeType: 'retention_policy',
        isExpandable: false,
        metadata: {
          database,
          policyName: policy.name,
          duration: policy.duration ?? '',
          shardGroupDuration: policy.shardGroupDuration ?? '',
          default: policy.default === true,
        },
      },
      { connectionId, dbType: node.dbType },
    ),
  );
}

type ListingReader = NonNullable<Awaited<ReturnType<typeof TreeApi.getTreeListing>>>;

/** The rest of a long listing after its first rows: a run at least each time, more while the
 * time to spare lasts; on a page that is never idle, the rest at once after a while. */
async function readRest(
  reader: ListingReader,
  into: ExplorerNode[],
  convert: (answer: BackendTreeNode[], into: ExplorerNode[]) => void,
): Promise<ExplorerNode[]> {
  const begun = performance.now();
  for (let left = await afterPaint(); !reader.done; left = await idleTime()) {
    if (performance.now() - begun > REST_WITHIN_MS) convert(reader.rest(), into);
    else
      do convert(reader.next(CHARS_PER_RUN), into);
      while (!reader.done && left() > 4);
  }
  return into;
}

/** A node's children as the tree shows them: scoped to their connection, with IoTDB's management
 * containers under a connection and a 1.x database's retention policies. */
export async function fetchChildren(
  node: ExplorerNode,
  connectionId: string,
  connections: ExplorerConnection[],
): Promise<FetchedChildren> {
  // A 1.x database also lists its retention policies, which the server's tree leaves out; both
  // are asked for at once, the listing (the larger answer, and the one waited on) first.
  const listing = TreeApi.getTreeListing(connectionId, backendNodeId(node), node.nodeType, node.metadata);
  const connection = connections.find((entry) => entry.id === connectionId);
  const withPolicies =
    node.nodeType === 'database' && connection?.dbType === 'influxdb' && (connection.version ?? '1.x') === '1.x';
  const policiesAnswer = withPolicies
    ? TreeApi.getRetentionPolicies(connectionId, nodeDatabase(node)).catch((failure: unknown) => {
        logger.warn('[TreeDataLoader] 获取保留策略失败:', failure);
        return [];
      })
    : undefined;
  const reader = await listing;
  // The back end names an object store's buckets and folders alike for every connection
  // ("bucket_reports"): two stores holding one bucket name must stay two nodes.
  const scoped = node.metadata.backend_id !== undefined || node.dbType === 'object-storage';
  const context = { connectionId, dbType: node.dbType, ownsAnswer: true };
  const convert = (answer: BackendTreeNode[], into: ExplorerNode[]) => {
    for (const child of answer)
      into.push(convertTreeNode(scoped ? scopeToConnection(child, connectionId) : child, context));
    return into;
  };
  // What the tree lists after the server's children.
  const addOwnNodes = async (children: ExplorerNode[]) => {
    if (node.nodeType === 'connection' && node.dbType === 'iotdb') await iotdbContainers(node, connectionId, children);
    if (policiesAnswer) children.push(...policyNodes(node, connectionId, await policiesAnswer));
    return children;
  };
  if (!reader || reader.size < SPLIT_FROM) return { children: await addOwnNodes(convert(reader?.rest() ?? [], [])) };
  const first = convert(reader.next(FIRST_CHARS), []);
  if (reader.done) return { children: await addOwnNodes(first) };
  return {
    children: first,
    toCome: reader.estimateLeft(),
    all: async () => addOwnNodes(await readRest(reader, first.slice(), convert)),
  };
}
