// A table's column sent to a worker in pieces: each long array goes over as copies of its parts,
// each handed over rather than copied again, so that no one copy holds up the page; the worker
// joins them into arrays of the same kind.

export type PieceArray = Float64Array | Int32Array | Uint32Array | Uint8Array | unknown[];

/** One message of a column: a piece of one of its arrays (in order), or the column itself with
 *  null where those arrays were. */
export type ColumnMessage =
  | { key: string; piece: PieceArray; bytes: number; transfer: Transferable[] }
  | { column: unknown; bytes: 0; transfer: Transferable[] };

/** The messages that carry column `data`, its arrays cut into pieces of `pieceLength` items. */
export function* columnMessages(data: unknown, pieceLength: number): Generator<ColumnMessage> {
  if (!data || typeof data !== 'object') {
    yield { column: data, bytes: 0, transfer: [] };
    return;
  }
  const rest: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(data as Record<string, unknown>)) {
    if (!(ArrayBuffer.isView(value) && !(value instanceof DataView)) && !Array.isArray(value)) {
      rest[key] = value;
      continue;
    }
    const whole = value as PieceArray;
    let start = 0;
    do {
      const piece = whole.slice(start, start + pieceLength);
      start += pieceLength;
      if (Array.isArray(piece)) yield { key, piece, bytes: piece.length * 8, transfer: [] };
      else yield { key, piece, bytes: piece.byteLength, transfer: [piece.buffer as ArrayBuffer] };
    } while (start < whole.length);
    rest[key] = null;
  }
  yield { column: rest, bytes: 0, transfer: [] };
}

/** The worker's side: pieces are kept until their column comes, which then gets them joined. */
export class ColumnAssembly {
  private readonly pieces = new Map<string, PieceArray[]>();

  add(key: string, piece: PieceArray): void {
    const list = this.pieces.get(key);
    if (list) list.push(piece);
    else this.pieces.set(key, [piece]);
  }

  column(column: unknown): unknown {
    if (column && typeof column === 'object')
      for (const [key, parts] of this.pieces) (column as Record<string, unknown>)[key] = joined(parts);
    this.pieces.clear();
    return column;
  }
}

function joined(parts: PieceArray[]): PieceArray {
  const first = parts[0] as PieceArray;
  if (parts.length === 1) return first;
  if (Array.isArray(first)) return (parts as unknown[][]).flat();
  const length = parts.reduce((sum, part) => sum + part.length, 0);
  const Kind = first.constructor as new (size: number) => Float64Array;
  const whole = new Kind(length);
  let at = 0;
  for (const part of parts) {
    whole.set(part as Float64Array, at);
    at += part.length;
  }
  return whole;
}
