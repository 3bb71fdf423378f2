// A readable form of a connection error for the test panel: the page's connection-error texts
// explain the known causes; anything else is shown as the back end said it.
import { connectionErrorText } from '@core';

export function readableConnectionError(error: string | null | undefined): string {
  return connectionErrorText(error);
}
