// The connection, database and language the editor's completion answers for. The workbench sets
// it before the editor (and the completion provider with it) has loaded; the provider takes the
// latest one when it comes.
interface CompletionTarget {
  setContext(connectionId: string | null, database: string | null, dialect: string): void;
}

let target: CompletionTarget | null = null;
let latest: [string | null, string | null, string] | null = null;

export function setCompletionContext(connectionId: string | null, database: string | null, dialect: string): void {
  latest = [connectionId, database, dialect];
  target?.setContext(connectionId, database, dialect);
}

export function attachCompletionTarget(next: CompletionTarget): void {
  target = next;
  if (latest) next.setContext(...latest);
}
