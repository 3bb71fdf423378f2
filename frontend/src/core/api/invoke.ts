// Typed page calls: the command's name picks its argument and answer types from `CommandMap`,
// so a misspelt name or argument key does not compile.
import { safeInvoke, safeInvokeOptional, safeInvokeSilent } from './bridge';
import type { CommandMap } from './commands';
import type { AnswerReader } from './shell';

export type { CommandMap } from './commands';
export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]['args'];
export type CommandResult<K extends CommandName> = CommandMap[K]['result'];

/** The argument list of a command: optional when the command takes no arguments. */
export type ArgsParam<K extends CommandName> =
  undefined extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

/** Calls a command; rejects with the back end's own error text. */
export function invoke<K extends CommandName>(name: K, ...args: ArgsParam<K>): Promise<CommandResult<K>> {
  return safeInvoke<CommandResult<K>>(name, args[0] as Record<string, unknown> | undefined);
}

/** Like `invoke`, with the answer read by `parse` (its text, or a large one in pieces) instead of the
 *  lossless JSON parse. */
export function invokeParsed<K extends CommandName, R>(
  name: K,
  args: CommandArgs<K>,
  parse: ((text: string) => R) | AnswerReader<R>,
): Promise<R> {
  return safeInvoke<R>(name, args as Record<string, unknown> | undefined, parse as AnswerReader<unknown>);
}

/** Like `invoke`, but a failure is logged and answers null. */
export function invokeOptional<K extends CommandName>(
  name: K,
  ...args: ArgsParam<K>
): Promise<CommandResult<K> | null> {
  return safeInvokeOptional<CommandResult<K>>(name, args[0] as Record<string, unknown> | undefined);
}

/** For calls whose failure is normal: null and a debug line. */
export function invokeSilent<K extends CommandName>(name: K, ...args: ArgsParam<K>): Promise<CommandResult<K> | null> {
  return safeInvokeSilent<CommandResult<K>>(name, args[0] as Record<string, unknown> | undefined);
}
