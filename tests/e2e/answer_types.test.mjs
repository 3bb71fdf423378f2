// The command map's answer types against what the real program answers: each row's answer is
// written out as a literal of its command's result type and type-checked, so that a key the
// back end sends and the type lacks (or the other way round) fails here.
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import ts from 'typescript';

import { createConnections, influx1Connection, ROOT, scriptPeer, startProgram } from './program.mjs';

const CONNECTION = 'e2e-answers';
const CLOSED = 'e2e-answers-never-made';
const IOTDB = 'e2e-answers-iotdb';
const range = () => ({ start: new Date(Date.now() - 3_600_000).toISOString(), end: new Date().toISOString() });

// Named rows: the command, its arguments, and what the row is about. Two slow statements and a
// stored optimisation come first, so that the lists below are not empty.
const ROWS = [
  ['slow statement recorded', 'record_query_performance', () => slow('SELECT * FROM m WHERE time > now() - 1h', 6000)],
  ['second slow statement', 'record_query_performance', () => slow('SHOW MEASUREMENTS', 7000)],
  ['lock waits, open', 'analyze_lock_waits', () => ({ connectionId: CONNECTION, timeRange: range() })],
  ['lock waits, not open', 'analyze_lock_waits', () => ({ connectionId: CLOSED, timeRange: range() })],
  ['monitoring health', 'check_performance_monitoring_health', () => ({})],
  ['server bottlenecks', 'detect_performance_bottlenecks', () => ({ connectionId: CONNECTION, timeRange: range() })],
  [
    'local bottlenecks, not open',
    'detect_performance_bottlenecks_with_mode',
    () => ({ connectionId: CLOSED, monitoringMode: 'local', timeRange: range() }),
  ],
  [
    'local report',
    'generate_local_performance_report',
    () => ({ connectionId: CONNECTION, timeRange: range(), monitoringMode: 'local' }),
  ],
  ['server report', 'generate_performance_report', () => ({ connectionId: CONNECTION, timeRange: range() })],
  ['usage figures', 'get_app_statistics', () => ({})],
  ['pool, open', 'get_connection_pool_stats_perf', () => ({ connectionId: CONNECTION, timeRange: range() })],
  ['pool, not open', 'get_connection_pool_stats_perf', () => ({ connectionId: CLOSED, timeRange: range() })],
  ['monitoring settings', 'get_monitoring_settings', () => ({})],
  ['optimisation history', 'get_optimization_history', () => ({})],
  ['metrics of one connection', 'get_performance_metrics', () => ({ connectionId: CONNECTION, timeRange: '1h' })],
  ['metrics of all', 'get_performance_metrics', () => ({})],
  ['server series', 'get_performance_metrics_result', () => ({ connectionId: CONNECTION })],
  ['monitoring config', 'get_performance_monitoring_config', () => ({})],
  ['optimisation tips', 'get_query_optimization_suggestions', () => ({ query: 'SELECT * FROM m WHERE time > 1' })],
  ['slow statements', 'get_slow_query_analysis', () => ({ limit: 5 })],
  ['slow statement log', 'get_slow_query_log', () => ({ connectionId: CONNECTION, options: { minDuration: 10 } })],
  ['storage analysis', 'get_storage_analysis_report', () => ({ connectionId: CONNECTION })],
  ['system information', 'get_system_info', () => ({})],
  ['system series', 'get_system_performance_metrics', () => ({ connectionId: CONNECTION })],
  ['health check', 'perform_health_check', () => ({ connectionId: CONNECTION })],
  ['connection health', 'health_check', () => ({ connectionId: CONNECTION })],
  ['integration templates', 'get_integration_templates', () => ({})],
  ['settings', 'get_app_settings', () => ({})],
  ['query settings', 'get_query_settings', () => ({})],
  ['controller settings', 'get_controller_settings', () => ({})],
  ['settings choices', 'get_settings_schema', () => ({})],
  ['preferences', 'get_user_preferences', () => ({})],
  ['workspace layout', 'get_workspace_layout', () => ({})],
  ['default shortcuts', 'get_default_shortcuts', () => ({})],
  ['help with shortcuts', 'get_help_content', () => ({ topic: 'shortcuts' })],
  ['help with examples', 'get_help_content', () => ({ topic: 'query' })],
  ['help with steps', 'get_help_content', () => ({ topic: 'connections' })],
  ['program', 'get_app_config', () => ({})],
  ['file information', 'get_file_info_env', () => ({ path: 'logs' })],
  ['updater settings', 'get_updater_settings', () => ({})],
  [
    'statement answer',
    'execute_query',
    () => ({ request: { connectionId: CONNECTION, database: '_internal', query: 'SHOW DATABASES' } }),
  ],
  ['tree of the databases', 'get_tree_children', () => tree(CONNECTION, `connection-${CONNECTION}`, 'connection')],
  ['tree of a database', 'get_tree_children', () => tree(CONNECTION, `${CONNECTION}/db__internal`, 'database')],
  ['database menu', 'get_database_context_menu', () => ({ connectionId: CONNECTION, database: 'd' })],
  [
    'measurement menu',
    'get_measurement_context_menu',
    () => ({ connectionId: CONNECTION, database: 'd', measurement: 'm' }),
  ],
  [
    'tag menu',
    'get_field_context_menu',
    () => ({ connectionId: CONNECTION, database: 'd', measurement: 'm', field: 'host', fieldType: 'tag' }),
  ],
  [
    'field menu',
    'get_field_context_menu',
    () => ({ connectionId: CONNECTION, database: 'd', measurement: 'm', field: 'v', fieldType: 'float' }),
  ],
];

const IOTDB_ROWS = [
  ['server information', 'get_iotdb_server_info', () => ({ connectionId: IOTDB })],
  ['users', 'get_iotdb_users', () => ({ connectionId: IOTDB })],
  ['top-level tree', 'get_tree_nodes', () => ({ connectionId: IOTDB })],
  ['tree of the storage groups', 'get_tree_children', () => tree(IOTDB, `connection-${IOTDB}`, 'connection')],
  ['tree of the system information', 'get_tree_children', () => tree(IOTDB, 'SystemInfo', 'system_info')],
];

function tree(connectionId, parentNodeId, nodeType) {
  return { connectionId, parentNodeId, nodeType, metadata: null };
}

function slow(query, executionTime) {
  return { query, database: 'd', connectionId: CONNECTION, executionTime, rowsReturned: 3, success: true };
}

/** tsc's findings for the module `file`, one text each. */
function typeErrors(file) {
  const options = {
    strict: true,
    noEmit: true,
    skipLibCheck: true,
    target: ts.ScriptTarget.ES2022,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    verbatimModuleSyntax: true,
    types: [],
  };
  const program = ts.createProgram([file], options);
  return ts.getPreEmitDiagnostics(program).map((diagnostic) => {
    const text = ts.flattenDiagnosticMessageText(diagnostic.messageText, '\n');
    if (!diagnostic.file) return text;
    const { line } = diagnostic.file.getLineAndCharacterOfPosition(diagnostic.start ?? 0);
    return `${path.basename(diagnostic.file.fileName)}:${line + 1}: ${text}`;
  });
}

/** Each row's answer that does not fit its result type, with the row's label and tsc's words. */
async function misfits(program, rows, folder) {
  const commands = path.join(ROOT, 'frontend/src/core/api/commands/index');
  const lines = [`import type { CommandMap } from ${JSON.stringify(commands)};`];
  for (const [label, command, args] of rows) {
    const { status, body } = await program.ipc(command, args());
    assert.equal(status, 200, `${label}: ${command} answered ${status} ${JSON.stringify(body)}`);
    lines.push(
      `// ${label}`,
      `export const row${lines.length}: CommandMap['${command}']['result'] = ${JSON.stringify(body ?? null)};`,
    );
  }
  const source = `${lines.join('\n')}\n`;
  const file = path.join(folder, `answers-${rows === ROWS ? 'influxdb' : 'iotdb'}.ts`);
  await writeFile(file, source);
  // The row's label stands on the line above the one tsc names.
  return typeErrors(file).map((error) => {
    const at = /^answers-\w+\.ts:(\d+):/.exec(error);
    return at ? `${source.split('\n')[Number(at[1]) - 2]}\n  ${error}` : error;
  });
}

describe('the command map types the answers the program sends', () => {
  let peer;
  let program;
  let folder;

  before(async () => {
    program = await startProgram();
    folder = await mkdtemp(path.join(tmpdir(), 'tessaline-e2e-answers-'));
    peer = await scriptPeer('influxdb1', 'influxdb1', ['port']);
    if (!peer) return;
    await createConnections(program, influx1Connection(CONNECTION, 'answers', peer.port));
    assert.equal((await program.ipc('connect_to_database', { connectionId: CONNECTION })).status, 200);
    const stored = await program.ipc('add_optimization_history', {
      connectionId: CONNECTION,
      database: 'd',
      originalQuery: 'SELECT * FROM m',
      optimizedQuery: 'SELECT v FROM m LIMIT 10',
      optimizationResult: { gain: 1 },
      context: {},
      tags: ['e2e'],
      metadata: {},
    });
    assert.equal(stored.status, 200);
    const feedback = { entryId: stored.body, feedback: { helpful: true } };
    assert.equal((await program.ipc('update_optimization_feedback', feedback)).status, 200);
  });

  after(async () => {
    await program?.stop();
    await peer?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it('fits each answer to its result type, with no key missing or left over', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    assert.deepEqual(await misfits(program, ROWS, folder), []);
  });

  it('fits the IoTDB answers the same way', async (t) => {
    const iotdb = await scriptPeer('iotdb', 'iotdb', ['port', 'username', 'password']);
    if (!iotdb) return t.skip('no IoTDB server here');
    try {
      const config = {
        id: IOTDB,
        name: 'answers-iotdb',
        dbType: 'iotdb',
        host: '127.0.0.1',
        port: iotdb.port,
        username: iotdb.username,
        password: iotdb.password,
        ssl: false,
        timeout: 30,
      };
      assert.equal((await program.ipc('create_connection', { config })).status, 200);
      assert.equal((await program.ipc('connect_to_database', { connectionId: IOTDB })).status, 200);
      assert.deepEqual(await misfits(program, IOTDB_ROWS, folder), []);
    } finally {
      await iotdb.stop();
    }
  });
});
