// The typed map of every back-end command the page may call: name -> { args, result }. The files
// follow the back end's command families (src/commands/).
// `invoke` (api/invoke.ts) takes its argument and answer types from here.
import type { ConnectionCommands } from './connection';
import type { ContextMenuCommands } from './contextMenu';
import type { DashboardCommands } from './dashboard';
import type { DataCommands } from './data';
import type { ExportCommands } from './export';
import type { ExtensionsCommands } from './extensions';
import type { FontsCommands } from './fonts';
import type { IotdbCommands } from './iotdb';
import type { LogsCommands } from './logs';
import type { OptimizationHistoryCommands } from './optimizationHistory';
import type { PerformanceCommands } from './performance';
import type { QueryCommands } from './query';
import type { QueryHistoryCommands } from './queryHistory';
import type { S3Commands } from './s3';
import type { SchemaCommands } from './schema';
import type { ServersCommands } from './servers';
import type { SettingsCommands } from './settings';
import type { SystemCommands } from './system';
import type { UpdaterCommands } from './updater';
import type { UserExperienceCommands } from './userExperience';
import type { WindowCommands } from './window';
import type { WorkspaceCommands } from './workspace';

/** Every command of the back end; a unit test ties the keys to the back end's list of names. */
export interface CommandMap
  extends
    ConnectionCommands,
    ContextMenuCommands,
    DashboardCommands,
    DataCommands,
    ExportCommands,
    ExtensionsCommands,
    FontsCommands,
    IotdbCommands,
    LogsCommands,
    OptimizationHistoryCommands,
    PerformanceCommands,
    QueryCommands,
    QueryHistoryCommands,
    S3Commands,
    SchemaCommands,
    ServersCommands,
    SettingsCommands,
    SystemCommands,
    UpdaterCommands,
    UserExperienceCommands,
    WindowCommands,
    WorkspaceCommands {}
