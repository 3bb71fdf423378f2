// The query area's back-end calls: running a statement, the tabs' windows and workspace, the
// controller and query settings, and the schema names completion asks for.
import {
  invoke,
  invokeParsed,
  type CommandArgs,
  type ControllerSettingsRecord,
  type DetachedTabRecord,
  type QuerySettingsRecord,
} from '@core';

import { queryAnswerPieces, type ReadAnswer } from '../utils/answerPieces';
import type { InvokeCommand } from '../utils/completion';
import { readQueryAnswer, type StoredResult } from '../utils/results';

export interface ExecuteRequest {
  connectionId: string;
  database: string;
  query: string;
  language: string;
}

export interface DetachedWindow {
  label: string;
  title: string;
  x: number;
  y: number;
  width: number;
  height: number;
  tab: DetachedTabRecord;
}

export const QueryApi = {
  /** Runs one statement. A large answer is read in a worker while it arrives; `onRows` gets its
   *  rows in so far, `signal` ends the call, and `runId` names it for `cancel`. */
  execute: (request: ExecuteRequest, onRows?: (stored: StoredResult) => void, signal?: AbortSignal, runId?: string) =>
    invokeParsed<'execute_query', ReadAnswer>(
      'execute_query',
      { request, ...(runId ? { runId } : {}) },
      {
        whole: readQueryAnswer,
        pieces: () => queryAnswerPieces(onRows),
        ...(signal ? { signal } : {}),
      },
    ),
  /** Ends the run of that name on its server where the server can, and its request; rejects with
   *  what the server refused. */
  cancel: (runId: string) => invoke('cancel_query', { runId }),
  /** The databases the server itself lists for a connection. */
  databases: async (connectionId: string): Promise<string[]> => (await invoke('get_databases', { connectionId })) ?? [],
  windows: () => invoke('get_all_windows'),
  detach: (window: DetachedWindow) => invoke('create_detached_window', window),
  saveTabToWorkspace: (tab: CommandArgs<'save_tab_to_workspace'>) => invoke('save_tab_to_workspace', tab),
  savedQueries: () => invoke('get_saved_queries', undefined),
  saveQuery: (record: CommandArgs<'save_query'>) => invoke('save_query', record),
  updateSavedQuery: (record: CommandArgs<'update_saved_query'>) => invoke('update_saved_query', record),
  closeApp: () => invoke('close_app'),
  controllerSettings: () => invoke('get_controller_settings'),
  querySettings: () => invoke('get_query_settings'),
  /** The visualization settings: the chart type a result is drawn as until the user picks one, and its points' limit. */
  visualizationSettings: async () => (await invoke('get_app_settings')).visualization,
  saveControllerSettings: (controllerSettings: ControllerSettingsRecord) =>
    invoke('update_controller_settings', { controllerSettings }),
  saveQuerySettings: (querySettings: QuerySettingsRecord) => invoke('update_query_settings', { querySettings }),
};

/** The schema commands completion reads names from. */
export const schemaCommands: InvokeCommand = (command, args) => invoke(command, args);
