// One record of the panel's lists changed or taken out, the other lists left as they are.
import type { ExtensionKind, ExtensionLists } from '../api/extensionsApi';

/** The lists with the record `id` of `kind` given `changes`. */
export function patchedLists<K extends ExtensionKind>(
  lists: ExtensionLists,
  kind: K,
  id: string,
  changes: Partial<ExtensionLists[K][number]>,
): ExtensionLists {
  return {
    ...lists,
    [kind]: (lists[kind] as { id: string }[]).map((item) => (item.id === id ? { ...item, ...changes } : item)),
  };
}

/** The lists without the record `id` of `kind`. */
export function droppedLists(lists: ExtensionLists, kind: ExtensionKind, id: string): ExtensionLists {
  return { ...lists, [kind]: (lists[kind] as { id: string }[]).filter((item) => item.id !== id) };
}
