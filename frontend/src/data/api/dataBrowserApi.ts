// The back-end calls of the table data browser: its statements and the lazy-loading settings.
import { invoke, queryResultOf } from '@core';

export interface LazyLoadingSettings {
  enabled: boolean;
  batchSize: number;
}

export const DataBrowserApi = {
  /** Runs one of the browser's own statements (kept out of the user's history) in the language it
   *  is written in; the answer is read by the caller (series or data rows). */
  async run(connectionId: string, database: string, query: string, language: string): Promise<unknown> {
    return queryResultOf(
      await invoke('execute_query', { request: { connectionId, database, query, language, recorded: false } }),
    );
  },
  async lazyLoading(): Promise<LazyLoadingSettings> {
    const settings = await invoke('get_query_settings');
    const batch = Number(settings.lazy_loading_batch_size);
    return {
      enabled: settings.enable_lazy_loading !== false,
      batchSize: Number.isInteger(batch) && batch > 0 ? batch : 500,
    };
  },
};
