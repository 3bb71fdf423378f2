// Shapes shared by the command map's entries.

export type Json = string | number | boolean | null | Json[] | { [key: string]: Json };

/** A JSON answer that is never empty. */
export type JsonAnswer = Exclude<Json, null>;

/** Arguments of a command; camelCase keys unless the command takes one `request` record. */
export type InvokeArgs = Record<string, unknown>;

/** A command whose argument and answer types are not written down yet; its answer is never empty. */
export interface Untyped {
  args?: InvokeArgs;
  result: JsonAnswer;
}

/** A command that may answer nothing (JSON null) on success. */
export interface Nothing {
  args?: InvokeArgs;
  result: Json;
}
