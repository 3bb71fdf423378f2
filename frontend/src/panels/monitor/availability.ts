// Asked by the workbench at start, without loading the monitor itself.
import { call, failureMessage } from '../api/call';

/** Whether the back end answers the monitor's command; the entry stays hidden until it does. */
export async function monitoringAvailable(): Promise<boolean> {
  try {
    await call('get_opened_datasources_performance', { openedDatasources: [] });
    return true;
  } catch (error) {
    return !/not found/i.test(failureMessage(error));
  }
}
