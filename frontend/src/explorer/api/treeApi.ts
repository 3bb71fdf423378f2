// The schema-explorer commands the tree uses.
import { invoke, invokeParsed, parseAnswer, type AnyNodeMetadata } from '@core';

import type { BackendTreeNode } from '../utils/treeModel';

// A listing is names and ids: a run of 16 digits, the one way a number in it can lose digits, is
// rare in its text, and looking for one there is quicker than walking tens of thousands of parsed
// nodes for it.
const LONG_DIGIT_RUN = /\d{16}/;
export const parseListing = (text: string): BackendTreeNode[] =>
  (LONG_DIGIT_RUN.test(text) ? parseAnswer(text) : JSON.parse(text)) as BackendTreeNode[];

// A run is cut after an element's closing brace followed by the next one's opening: the cut is
// right when the run up to it parses as an array on its own (inside a string or a nested list it
// cannot). A listing whose cuts keep failing is read whole instead.
const BETWEEN_ELEMENTS = '},{';
const CUT_TRIES = 8;

//! A listing read a run of elements at a time: the first rows can be drawn before the rest of a
//! long answer is parsed, and the rest parsed in steps that leave frames between them. The runs
//! are found by the engine's own parse, not by walking the text in script.
export class ListingReader {
  // Where the elements not read yet begin: after the array's "[" or a run's last ",".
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

  /** The elements in about the next `chars` characters: at least one, fewer at the end. */
  next(chars: number): BackendTreeNode[] {
    if (this.ended) return [];
    // Not an array (null, or a malformed answer): read whole, as any other answer.
    if (this.at < 0) return this.rest();
    let cut = this.text.indexOf(BETWEEN_ELEMENTS, this.at + Math.max(1, chars));
    for (let tries = 0; cut >= 0 && tries < CUT_TRIES; tries += 1) {
      let run: BackendTreeNode[] | undefined;
      try {
        run = parseListing(`[${this.text.slice(this.at + 1, cut + 1)}]`);
      } catch {
        cut = this.text.indexOf(BETWEEN_ELEMENTS, cut + 1);
        continue;
      }
      this.at = cut + 1;
      this.read += run.length;
      return run;
    }
    return this.rest();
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
    this.ended = true;
    if (this.at < 0 || this.text.charCodeAt(this.at) === 91)
      return (parseListing(this.text) ?? []) as BackendTreeNode[];
    // The rest of the array, its closing "]" and anything after it checked by the parse.
    return parseListing(`[${this.text.slice(this.at + 1)}`);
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
