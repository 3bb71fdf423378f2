import { BackendFailure, failureRecord, localizeBackendText, userErrorText, type FailureRecord } from '@core';

//! The text of a failure: back-end commands reject with plain texts, the page with errors.
export function errorMessage(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && 'message' in error) return String((error as { message: unknown }).message);
  return String(error);
}

/** A failure as a connection's status keeps it: its text, and its record beside it where it has one. */
export function failedStatus(error: unknown): { error: string; failure?: FailureRecord } {
  const failure = failureRecord(error);
  return failure ? { error: errorMessage(error), failure } : { error: errorMessage(error) };
}

/**
 * The user's text of a connection's failure, in the page's language: a failure as it was thrown,
 * or a status's text with its record; worded from the record wherever there is one.
 */
export function connectionFailureText(
  failure: unknown | { error?: string | null; failure?: FailureRecord | undefined },
): string {
  if (failure && typeof failure === 'object' && !(failure instanceof Error) && 'error' in failure) {
    const status = failure as { error?: string | null; failure?: FailureRecord };
    if (status.failure) return userErrorText(new BackendFailure(status.failure.message, status.failure), 'connection');
    return localizeBackendText(status.error ?? '');
  }
  return userErrorText(failure, 'connection');
}
