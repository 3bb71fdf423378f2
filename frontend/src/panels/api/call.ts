// The panels' back-end calls: each answer is read into the panel's own record type.
import { invoke, type CommandName } from '@core';

export function call<T = unknown>(command: CommandName, args?: Record<string, unknown>): Promise<T> {
  return invoke(command, args as never) as unknown as Promise<T>;
}

/** A failure's text as the back end sent it. */
export function failureMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
