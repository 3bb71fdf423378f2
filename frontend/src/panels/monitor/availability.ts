// Asked by the workbench at start, without loading the monitor itself.
import { failureRecord } from '@core';

import { call } from '../api/call';

/** Whether the back end answers the monitor's command; the entry stays hidden until it does. */
export async function monitoringAvailable(): Promise<boolean> {
  try {
    await call('get_opened_datasources_performance', { openedDatasources: [] });
    return true;
  } catch (error) {
    // Only a back end without the command hides the entry; any other failure is the command's own.
    return failureRecord(error)?.key !== 'command_not_found';
  }
}
