// Reads a query answer's JSON text as it arrives, in pieces of any size. The rows (the elements of
// each series' "values" and of a top-level "data" array) are parsed a block at a time with the
// built-in parser as soon as a block is complete; the rest of the answer, which is small, is kept as
// text and parsed at the end with the rows put back in their places. So the first rows can be shown
// while the last are still on the way, and the text is never held whole.
import { parseAnswer } from '@core';

/** Rows are parsed in blocks of about this many characters. */
const BLOCK_CHARACTERS = 256 * 1024;
/** Containers nested deeper than this are refused, as the back end's own readers refuse them. */
const MAX_DEPTH = 512;
/** Stands for the rows array numbered by its value in the text kept; no answer has this key. */
const PLACEHOLDER = '\u0000rows';

const QUOTE = 34;
const COMMA = 44;
const OPEN_ARRAY = 91;
const CLOSE_ARRAY = 93;
const OPEN_OBJECT = 123;
const CLOSE_OBJECT = 125;

interface Level {
  object: boolean;
  /** The member being read, for objects. */
  key: string;
  /** Whether the next string is a member's name. */
  expectKey: boolean;
  /** Where the container starts in the text kept, for the series whose rows come first. */
  keptAt: number;
}

export interface FirstSeries {
  name?: string;
  columns?: string[];
}

export class AnswerScanner {
  private text = '';
  private at = 0;
  /** Text before this offset has been kept or parsed. */
  private mark = 0;
  private kept = '';
  private readonly levels: Level[] = [];
  private inString = false;
  /** Where the string being read starts when it is a member's name, else -1. */
  private keyStart = -1;
  /** The next backslash at or after the place read; -1 not looked for, -2 none in the text. */
  private nextBackslash = -1;
  private done = false;

  /** The depth of the rows array being read, or -1. */
  private rowsDepth = -1;
  private blockStart = 0;
  private readonly rowsArrays: unknown[][] = [];
  private first: FirstSeries | null = null;

  /** The rows read so far of the first rows array, in order. */
  get firstRows(): readonly unknown[] {
    return this.rowsArrays[0] ?? [];
  }

  /** The name and columns of the series whose rows came first, once its rows have started. */
  get firstSeries(): FirstSeries | null {
    return this.first;
  }

  push(piece: string): void {
    if (this.done) throw new SyntaxError('Text after the end of the answer');
    if (piece === '') return;
    this.text = this.mark < this.text.length ? this.text.slice(this.mark) + piece : piece;
    this.at -= this.mark;
    if (this.keyStart >= 0) this.keyStart -= this.mark;
    this.blockStart -= this.mark;
    this.mark = 0;
    this.nextBackslash = -1;
    this.scan();
    // Keep only what a later piece still needs: a member's name being read, or rows not yet parsed.
    if (this.rowsDepth >= 0) this.mark = this.blockStart;
    else {
      const keep = Math.min(this.keyStart >= 0 ? this.keyStart : this.at, this.text.length);
      this.kept += this.text.slice(this.mark, keep);
      this.mark = keep;
    }
  }

  /** The whole answer, rows in their places. Throws when the text is not one complete value. */
  finish(): unknown {
    if (this.levels.length > 0 || this.inString) throw new SyntaxError('The answer ends before its end');
    this.kept += this.text.slice(this.mark);
    this.text = '';
    this.mark = 0;
    this.at = 0;
    this.done = true;
    const value = parseAnswer(this.kept);
    return this.rowsArrays.length === 0 ? value : this.restore(value);
  }

  private rowsOf(value: unknown): unknown[] | null {
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
    const keys = Object.keys(value);
    if (keys.length !== 1 || keys[0] !== PLACEHOLDER) return null;
    const number = (value as Record<string, unknown>)[PLACEHOLDER];
    return typeof number === 'number' ? (this.rowsArrays[number] ?? null) : null;
  }

  private restore(root: unknown): unknown {
    const stack: unknown[] = [root];
    while (stack.length > 0) {
      const container = stack.pop() as Record<string, unknown>;
      for (const key of Object.keys(container)) {
        const item = container[key];
        if (item === null || typeof item !== 'object') continue;
        const rows = this.rowsOf(item);
        if (rows) container[key] = rows;
        else stack.push(item);
      }
    }
    return root;
  }

  /** Whether an array opening at the current depth holds rows: a series' "values" or the answer's "data". */
  private opensRows(): boolean {
    const depth = this.levels.length;
    const parent = this.levels[depth - 1];
    if (!parent?.object) return false;
    if (parent.key === 'data') return depth === 1;
    if (parent.key !== 'values' || depth < 3) return false;
    const list = this.levels[depth - 2] as Level;
    const owner = this.levels[depth - 3] as Level;
    return !list.object && owner.object && owner.key === 'series';
  }

  private scan(): void {
    const text = this.text;
    const length = text.length;
    let at = this.at;
    while (at < length) {
      if (this.inString) {
        at = this.skipString(at);
        continue;
      }
      const code = text.charCodeAt(at);
      if (code === QUOTE) {
        const level = this.levels[this.levels.length - 1];
        if (this.rowsDepth < 0 && level?.object && level.expectKey) this.keyStart = at;
        this.inString = true;
        at = this.skipString(at + 1);
        continue;
      }
      if (code === OPEN_ARRAY || code === OPEN_OBJECT) {
        if (this.levels.length >= MAX_DEPTH) throw new SyntaxError('The answer is nested too deeply');
        if (this.rowsDepth >= 0) this.levels.push({ object: false, key: '', expectKey: false, keptAt: 0 });
        else {
          const rows = code === OPEN_ARRAY && this.opensRows();
          const object = code === OPEN_OBJECT;
          this.levels.push({ object, key: '', expectKey: object, keptAt: this.kept.length + at - this.mark });
          if (rows) this.startRows(at);
        }
      } else if (code === CLOSE_ARRAY || code === CLOSE_OBJECT) {
        if (this.levels.length === 0) throw new SyntaxError('Unexpected end of a container in the answer');
        if (this.rowsDepth === this.levels.length) this.endRows(at);
        this.levels.pop();
      } else if (code === COMMA) {
        if (this.rowsDepth >= 0) {
          // A comma between rows ends a block once the block is large enough.
          if (this.levels.length === this.rowsDepth && at - this.blockStart >= BLOCK_CHARACTERS) this.parseBlock(at);
        } else {
          const level = this.levels[this.levels.length - 1];
          if (level?.object) level.expectKey = true;
        }
      }
      at += 1;
    }
    this.at = at;
  }

  /** Reads on inside a string from `at`; returns the offset after its closing quote, or past the text. */
  private skipString(at: number): number {
    const text = this.text;
    for (;;) {
      if (this.nextBackslash !== -2 && this.nextBackslash < at) {
        const found = text.indexOf('\\', at);
        this.nextBackslash = found < 0 ? -2 : found;
      }
      const quote = text.indexOf('"', at);
      if (this.nextBackslash >= 0 && (quote < 0 || this.nextBackslash < quote)) {
        // An escape: the character after the backslash never ends the string, even in the next piece.
        at = this.nextBackslash + 2;
        if (at >= text.length) return at;
        continue;
      }
      if (quote < 0) return text.length;
      this.inString = false;
      if (this.keyStart >= 0) this.takeKey(quote);
      return quote + 1;
    }
  }

  private takeKey(quote: number): void {
    const raw = this.text.slice(this.keyStart + 1, quote);
    const level = this.levels[this.levels.length - 1] as Level;
    level.key = raw.includes('\\') ? (JSON.parse(`"${raw}"`) as string) : raw;
    level.expectKey = false;
    this.keyStart = -1;
  }

  private startRows(at: number): void {
    this.kept += this.text.slice(this.mark, at);
    const number = this.rowsArrays.length;
    if (number === 0) this.first = this.seriesHead();
    this.kept += `{"\\u0000rows":${number}}`;
    this.rowsArrays.push([]);
    this.rowsDepth = this.levels.length;
    this.blockStart = at + 1;
    this.mark = at + 1;
  }

  /** The series whose rows start now, up to its rows: its name and columns come before them. */
  private seriesHead(): FirstSeries {
    const owner = this.levels[this.levels.length - 2] as Level;
    if (!owner.object) return {};
    try {
      const head = JSON.parse(`${this.kept.slice(owner.keptAt)}[]}`) as Record<string, unknown>;
      return {
        ...(typeof head.name === 'string' ? { name: head.name } : {}),
        ...(Array.isArray(head.columns) ? { columns: head.columns.map(String) } : {}),
      };
    } catch {
      return {};
    }
  }

  private endRows(at: number): void {
    this.parseBlock(at);
    this.rowsDepth = -1;
    // The closing bracket belongs to the placeholder: the text kept goes on after it.
    this.mark = at + 1;
  }

  private parseBlock(end: number): void {
    const start = this.blockStart;
    this.blockStart = end + 1;
    if (end <= start) return;
    const block = this.text.slice(start, end);
    if (block.trim() === '') return;
    const rows = parseAnswer(`[${block}]`) as unknown[];
    const into = this.rowsArrays[this.rowsArrays.length - 1] as unknown[];
    for (const row of rows) into.push(row);
  }
}
