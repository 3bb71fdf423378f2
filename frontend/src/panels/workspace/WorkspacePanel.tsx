// The workspace panel: the query tabs saved in the back end's workspace, restored into the editor
// (skipping those already open), deleted or cleared.
import type { ReactElement } from 'react';

import { useWorkspaceActions } from './useWorkspaceActions';
import { useWorkspaceTabs } from './useWorkspaceTabs';
import { WorkspaceEmpty, WorkspaceTabCard } from './WorkspaceTabCard';
import { WorkspaceToolbar } from './WorkspaceToolbar';
import type { WorkspaceTab } from './workspaceTab';

export { contentPreview, isAlreadyOpen, type WorkspaceTab } from './workspaceTab';

export interface WorkspacePanelProps {
  onRestoreTabs(tabs: WorkspaceTab[]): void;
  onClose?(): void;
}

export function WorkspacePanel({ onRestoreTabs, onClose }: WorkspacePanelProps): ReactElement {
  const state = useWorkspaceTabs();
  const { restore, remove, clearAll } = useWorkspaceActions(state, onRestoreTabs);
  const { tabs, selected, openIds, toggle } = state;
  return (
    <div className="flex h-full min-h-0 flex-col bg-background" data-testid="workspace-panel">
      <WorkspaceToolbar
        state={state}
        onRestore={restore}
        onDelete={() => void remove()}
        onClear={() => void clearAll()}
        onClose={onClose}
      />
      <div className="min-h-0 flex-1 space-y-2 overflow-auto p-3">
        {tabs.length === 0 ? (
          <WorkspaceEmpty />
        ) : (
          tabs.map((tab) => (
            <WorkspaceTabCard
              key={tab.id}
              tab={tab}
              open={openIds.has(tab.id)}
              selected={selected.has(tab.id)}
              onToggle={() => toggle(tab)}
            />
          ))
        )}
      </div>
    </div>
  );
}
