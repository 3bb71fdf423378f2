// The panels' back-end calls: each answer is read into the panel's own record type.
import { invoke, type ArgsParam, type CommandName, type CommandResult } from '@core';

export function call<K extends CommandName>(command: K, ...args: ArgsParam<K>): Promise<CommandResult<K>> {
  return invoke(command, ...args);
}

/** A failure's text as the back end sent it. */
export function failureMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
