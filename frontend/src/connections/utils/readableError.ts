// A readable form of a connection test's failure for the test panel: the advice its kind has, or
// its own words.
import { connectionErrorText, reportedFailure } from '@core';

export function readableConnectionError(error: string | null | undefined, failure?: unknown): string {
  return connectionErrorText(reportedFailure(error, failure) ?? error);
}
