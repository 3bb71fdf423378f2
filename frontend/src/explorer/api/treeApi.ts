// The schema-explorer commands the tree uses.
import { invoke, invokeParsed, parseAnswer, type AnyNodeMetadata } from '@core';

import type { BackendTreeNode } from '../utils/treeModel';

// A listing is names and ids: a run of 16 digits, the one way a number in it can lose digits, is
// rare in its text, and looking for one there is quicker than walking tens of thousands of parsed
// nodes for it.
const LONG_DIGIT_RUN = /\d{16}/;
export const parseListing = (text: string): BackendTreeNode[] =>
  (LONG_DIGIT_RUN.test(text) ? parseAnswer(text) : JSON.parse(text)) as BackendTreeNode[];

/** Where the elements of a listing's array end: the comma after the `count`-th element from the
 *  separator at `from` (the array's "[" or a comma), or the array's closing "]" when it ends first. */
function runEnd(text: string, from: number, count: number): number {
  let depth = 0;
  let elements = 0;
  let content = false;
  for (let index = from + 1; index < text.length; index += 1) {
    const code = text.charCodeAt(index);
    if (code === 34) {
      // A string: on to its closing quote, the first one after an even run of backslashes. Most
      // of a listing is strings, passed over by the engine's own search.
      for (;;) {
        index = text.indexOf('"', index + 1);
        if (index < 0) throw new SyntaxError('The tree listing is not a complete JSON array');
        let backslashes = 0;
        while (text.charCodeAt(index - 1 - backslashes) === 92) backslashes += 1;
        if (backslashes % 2 === 0) break;
      }
      content = true;
    } else if (code === 123 || code === 91) {
      depth += 1;
      content = true;
    } else if (code === 125 || code === 93) {
      if (depth === 0) {
        // "[]" is an empty listing; "[1,]" and "[1,,2]" are not listings at all.
        if (code === 93 && (content || (elements === 0 && text.charCodeAt(from) === 91))) return index;
        break;
      }
      depth -= 1;
    } else if (code === 44 && depth === 0) {
      if (!content) break;
      elements += 1;
      if (elements === count) return index;
      content = false;
    } else if (code !== 32 && code !== 10 && code !== 13 && code !== 9) content = true;
  }
  throw new SyntaxError('The tree listing is not a complete JSON array');
}

//! A listing read a run of elements at a time: the first rows can be drawn before the rest of a
//! long answer is parsed, and the rest parsed in steps that leave frames between them.
export class ListingReader {
  private at: number;
  private ended = false;
  private read = 0;

  constructor(private readonly text: string) {
    this.at = text.search(/\S/);
    if (this.text.charCodeAt(this.at) !== 91) this.at = -1;
  }

  get done(): boolean {
    return this.ended;
  }

  /** The answer's length in characters. */
  get size(): number {
    return this.text.length;
  }

  /** The next `count` elements (fewer at the end). */
  next(count: number): BackendTreeNode[] {
    if (this.ended) return [];
    // Not an array (null, or a malformed answer): read whole, as any other answer.
    if (this.at < 0) {
      this.ended = true;
      return (parseListing(this.text) ?? []) as BackendTreeNode[];
    }
    const end = runEnd(this.text, this.at, count);
    const run = parseListing(`[${this.text.slice(this.at + 1, end)}]`);
    this.at = end;
    this.read += run.length;
    if (this.text.charCodeAt(end) === 93) {
      this.ended = true;
      if (/\S/.test(this.text.slice(end + 1))) throw new SyntaxError('The tree listing goes on after its array');
    }
    return run;
  }

  /** About how many elements are left: as many as the rest of the text holds at the length of
   *  those read so far. */
  estimateLeft(): number {
    if (this.ended || this.read === 0) return 0;
    return Math.round(((this.text.length - this.at) * this.read) / this.at);
  }

  /** Every element not read yet. */
  rest(): BackendTreeNode[] {
    if (this.ended) return [];
    if (this.at >= 0 && this.text.charCodeAt(this.at) === 91) {
      this.ended = true;
      return (parseListing(this.text) ?? []) as BackendTreeNode[];
    }
    return this.next(Number.POSITIVE_INFINITY);
  }
}

export const TreeApi = {
  getTreeNodes(connectionId: string): Promise<BackendTreeNode[]> {
    return invoke('get_tree_nodes', { connectionId });
  },
  getRetentionPolicies(
    connectionId: string,
    database: string,
  ): Promise<{ name: string; duration?: string; shardGroupDuration?: string; default?: boolean }[]> {
    return invoke('get_retention_policies', { connectionId, database });
  },
  getTreeChildren(
    connectionId: string,
    parentNodeId: string,
    nodeType: string,
    metadata: AnyNodeMetadata | null,
  ): Promise<BackendTreeNode[]> {
    return invokeParsed('get_tree_children', { connectionId, parentNodeId, nodeType, metadata }, parseListing);
  },
  /** A node's children, to be read in runs (null for an empty answer). */
  getTreeListing(
    connectionId: string,
    parentNodeId: string,
    nodeType: string,
    metadata: AnyNodeMetadata | null,
  ): Promise<ListingReader | null> {
    return invokeParsed(
      'get_tree_children',
      { connectionId, parentNodeId, nodeType, metadata },
      (text) => new ListingReader(text),
    );
  },
};
