// Puts the workspace's saved tabs back into the tab bar; the workbench calls it without loading
// the workspace panel.
import { useTabStore, type EditorTab } from '@query';

import type { WorkspaceTab } from './WorkspacePanel';

/** Opens saved workspace tabs in the editor, keeping their ids; the last one becomes active. */
export function restoreWorkspaceTabs(tabs: readonly WorkspaceTab[]): void {
  const store = useTabStore.getState();
  for (const saved of tabs) {
    const type = (['query', 'table', 'database'] as const).find((kind) => kind === saved.tab_type) ?? 'query';
    const tab: EditorTab = {
      id: saved.id,
      title: saved.title,
      content: saved.content,
      type,
      modified: false,
      saved: true,
    };
    if (saved.database) tab.database = saved.database;
    if (saved.connection_id) tab.connectionId = saved.connection_id;
    if (saved.table_name) tab.tableName = saved.table_name;
    store.addTab(tab);
  }
}
