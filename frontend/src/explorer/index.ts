// The explorer area. Other areas import from this file only.
export { DatabaseExplorer, type DatabaseExplorerProps } from './components/DatabaseExplorer';
export { DatabasesSheet, type DatabasesSheetProps } from './components/DatabasesSheet';
export type { ExplorerNode } from './utils/treeModel';
export { searchLoadedTree, revealNode, type LoadedTreeMatch } from './state/loadedTree';
