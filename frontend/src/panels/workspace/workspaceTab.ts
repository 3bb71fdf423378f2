import type { WorkspaceTabRecord } from '@connections';
import type { EditorTab } from '@query';

export interface WorkspaceTab extends Omit<WorkspaceTabRecord, 'created_at' | 'updated_at'> {
  created_at?: string;
  updated_at?: string;
}

/** Open when an editor tab has the same id, or the same title, content and database. */
export function isAlreadyOpen(saved: WorkspaceTab, open: readonly EditorTab[]): boolean {
  return open.some(
    (tab) =>
      tab.id === saved.id ||
      (tab.title === saved.title && tab.content === saved.content && (tab.database ?? '') === (saved.database ?? '')),
  );
}

/** The first 100 characters, with "..." only when there were more. */
export function contentPreview(content: string): string {
  return content.length > 100 ? `${content.slice(0, 100)}...` : content;
}
