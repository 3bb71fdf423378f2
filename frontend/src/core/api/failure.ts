// A failed call's record, as the back end sends it beside the failure's text: the kind, the key
// and arguments of each text, the causes, and what the server itself said.

/** The header of a failed call's answer that holds its record. */
export const FAILURE_HEADER = 'X-Ipc-Failure';

export type FailureKind =
  | 'connection'
  | 'authentication'
  | 'query'
  | 'write'
  | 'unsupported'
  | 'configuration'
  | 'network'
  | 'timeout'
  | 'argument'
  | 'not_found'
  | 'io'
  | 'internal'
  | 'refused';

export interface FailureLink {
  kind: FailureKind;
  /** This link's own text, as the back end words it. */
  text: string;
  /** The page's key of the text (among the back end's messages of the errors namespace), and its values. */
  key?: string;
  args?: string[];
  /** How a request failed, where the back end knows ("refused", "timed_out", "tls_untrusted"). */
  reason?: string;
  /** A cause's text with the causes under it, as the back end renders it. */
  message?: string;
}

/** What the server said: its HTTP status, its code, its own words and where in the statement. */
export interface FailureDetail {
  status?: number;
  code?: string;
  server?: string;
  line?: number;
  column?: number;
  end_line?: number;
  end_column?: number;
}

export interface FailureRecord extends FailureLink {
  /** The whole failure text, as the call's answer holds it. */
  message: string;
  causes: FailureLink[];
  detail?: FailureDetail;
}

/** A call the back end refused: `message` is its text, `record` what the text came from. */
export class BackendFailure extends Error {
  readonly record: FailureRecord;

  constructor(text: string, record: FailureRecord) {
    super(text);
    this.name = 'BackendFailure';
    this.record = record;
  }

  /** The text alone, as the plain text this failure used to be. */
  override toString(): string {
    return this.message;
  }
}

function isRecord(value: unknown): value is FailureRecord {
  if (!value || typeof value !== 'object') return false;
  const record = value as Partial<FailureRecord>;
  return typeof record.kind === 'string' && typeof record.message === 'string' && Array.isArray(record.causes);
}

/** A link as the failure header sends it: its own texts once, and how it renders. */
interface HeaderLink extends FailureLink {
  /** The kind's prefix this link renders with ("查询错误: "). */
  lead?: string;
  /** Its text is left out of the rendering (a timeout renders as its prefix alone). */
  bare?: boolean;
  /** The rendering stops after this link. */
  quiet?: boolean;
}

/** What `links` from `from` on render as, the way the back end joins its texts. */
function rendered(links: readonly HeaderLink[], from: number): string {
  let text = '';
  for (let at = from; at < links.length; at += 1) {
    const link = links[at]!;
    if (at > from) text += ': ';
    text += link.lead ?? '';
    if (!link.bare) text += link.text;
    if (link.quiet) break;
  }
  return text;
}

/**
 * The record the header carries, whole: the header holds every text once, so the outer `message`
 * is the call's own text and each cause's is rebuilt from the texts of the links from it on.
 */
function headerRecord(value: unknown, text: string): FailureRecord | null {
  if (!value || typeof value !== 'object') return null;
  const header = value as Partial<FailureRecord> & { causes?: unknown };
  if (typeof header.kind !== 'string' || typeof header.text !== 'string' || !Array.isArray(header.causes)) return null;
  const causes = header.causes as HeaderLink[];
  const record = {
    ...header,
    message: typeof header.message === 'string' ? header.message : text,
    causes: causes.map((link, at) => ({ ...link, message: link.message ?? rendered(causes, at) })),
  } as FailureRecord;
  return isRecord(record) ? record : null;
}

/** The failure a refused call rejects with: its text, with its record where the back end sent one. */
export function refusedCall(text: unknown, header: string | null): unknown {
  if (typeof text !== 'string' || !header) return text;
  try {
    const record = headerRecord(JSON.parse(header), text);
    return record ? new BackendFailure(text, record) : text;
  } catch {
    return text;
  }
}

/**
 * The failure a streamed answer ends with (its "streamError" member), as the call's failure: the
 * record with its text, or the bare text an older back end sent; undefined for anything else.
 */
export function streamedCallFailure(value: unknown): BackendFailure | string | undefined {
  if (typeof value === 'string') return value;
  return isRecord(value) ? new BackendFailure(value.message, value) : undefined;
}

/** The record of a failure, when it is a refused call that came with one. */
export function failureRecord(error: unknown): FailureRecord | null {
  return error instanceof BackendFailure ? error.record : null;
}

/** The keys of a failure's texts, outermost first; empty for a failure without its record. */
export function failureKeys(error: unknown): string[] {
  const record = failureRecord(error);
  if (!record) return [];
  return [record, ...record.causes].flatMap((link) => (link.key ? [link.key] : []));
}

/** Whether any text of the failure is the back end's `key`. */
export function failureHasKey(error: unknown, ...keys: string[]): boolean {
  return failureKeys(error).some((key) => keys.includes(key));
}

/** How the failure's requests failed, where the back end knows ("refused", "timed_out"). */
export function failureReasons(error: unknown): string[] {
  const record = failureRecord(error);
  if (!record) return [];
  return [record, ...record.causes].flatMap((link) => (link.reason ? [link.reason] : []));
}
