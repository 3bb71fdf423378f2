// Shapes shared by the command map's entries.

export type Json = string | number | boolean | null | Json[] | { [key: string]: Json };

/** A JSON answer that is never empty. */
export type JsonAnswer = Exclude<Json, null>;

/** Arguments of a command; camelCase keys unless the command takes one `request` record. */
export type InvokeArgs = Record<string, unknown>;
