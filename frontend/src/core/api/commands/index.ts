// The typed map of every back-end command the page may call: name -> { args, result }. The files
// follow the back end's command families (src/commands/).
// `invoke` (api/invoke.ts) takes its argument and answer types from here.
import type { ConnectionCommands } from './connection';
import type { DashboardCommands } from './dashboard';
import type { DataCommands } from './data';
import type { ExportCommands } from './export';
import type { ExtensionsCommands } from './extensions';
import type { IotdbCommands } from './iotdb';
import type { PerformanceCommands } from './performance';
import type { QueryCommands } from './query';
import type { S3Commands } from './s3';
import type { SchemaCommands } from './schema';
import type { ServersCommands } from './servers';
import type { SettingsCommands } from './settings';
import type { SystemCommands } from './system';
import type { UpdaterCommands } from './updater';
import type { WorkspaceCommands } from './workspace';

/** Every command of the back end; a unit test ties the keys to the back end's list of 314 names. */
export interface CommandMap
  extends
    ConnectionCommands,
    DashboardCommands,
    DataCommands,
    ExportCommands,
    ExtensionsCommands,
    IotdbCommands,
    PerformanceCommands,
    QueryCommands,
    S3Commands,
    SchemaCommands,
    ServersCommands,
    SettingsCommands,
    SystemCommands,
    UpdaterCommands,
    WorkspaceCommands {}
