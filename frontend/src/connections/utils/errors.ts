import { failureRecord, failureText, type FailureRecord } from '@core';

/** A failure as a connection's status keeps it: its text, and its record beside it where it has one. */
export function failedStatus(error: unknown): { error: string; failure?: FailureRecord } {
  const failure = failureRecord(error);
  return failure ? { error: failureText(error), failure } : { error: failureText(error) };
}
