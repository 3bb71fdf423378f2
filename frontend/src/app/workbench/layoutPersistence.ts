// What the workbench keeps of its layout in the user preferences, and when it differs. The view
// has a key of its own: "layout" is the density the preferences page sets.
import type { WorkspaceSettings } from '@core';

export const RESTORABLE_VIEWS = ['datasource', 'query', 'visualization', 'query-history'] as const;

export const VIEW_ROUTES: Record<string, string | undefined> = {
  datasource: '/connections',
  query: '/query',
  'query-history': '/query-history',
  visualization: '/visualization',
  performance: '/performance',
  extensions: '/extensions',
};

const ADDRESS_VIEWS: Record<string, string> = {
  '/connections': 'datasource',
  '/': 'datasource',
  '/dashboard': 'datasource',
  '/query': 'query',
  '/query-history': 'query-history',
  '/visualization': 'visualization',
  '/performance': 'performance',
  '/extensions': 'extensions',
  '/database': 'database',
  '/multi-database': 'multi-database',
  '/iotdb-test': 'iotdb-test',
};

export function viewOfAddress(path: string): string | undefined {
  return ADDRESS_VIEWS[path];
}

export interface LayoutState {
  view: string;
  leftCollapsed: boolean;
  bottomCollapsed: boolean;
  rightCollapsed: boolean;
  leftSize: number;
  bottomSize: number;
  rightSize: number;
}

/** The preferences' workspace section; the layout keys are always written, the rest travels through. */
export type WorkspaceSection = Partial<WorkspaceSettings> &
  Pick<WorkspaceSettings, 'panel_sizes' | 'panel_positions'> & { view: string };

/** The stored view; a record from before the view had its own key kept it in "layout". */
export function storedView(workspace: Partial<WorkspaceSettings> | undefined): string | undefined {
  if (workspace?.view) return workspace.view;
  const old = workspace?.layout;
  return old && (RESTORABLE_VIEWS as readonly string[]).includes(old) ? old : undefined;
}

export function restoreLayout(workspace: Partial<WorkspaceSettings> | undefined, path: string): LayoutState {
  const sizes = workspace?.panel_sizes ?? {};
  const positions = workspace?.panel_positions ?? {};
  const addressView = viewOfAddress(path);
  const stored = storedView(workspace);
  const view =
    path !== '/' && addressView && addressView !== 'datasource'
      ? addressView
      : stored && (RESTORABLE_VIEWS as readonly string[]).includes(stored)
        ? stored
        : 'datasource';
  return {
    view,
    leftCollapsed: sizes['left-panel-collapsed'] === 1,
    bottomCollapsed: sizes['bottom-panel-collapsed'] === 1,
    // The right panel opens only when a function is chosen.
    rightCollapsed: true,
    leftSize: positions['left-panel'] ?? 25,
    bottomSize: positions['bottom-panel'] ?? 65,
    rightSize: positions['right-panel'] ?? 30,
  };
}

//! The section to store, or null when it matches what is stored; other keys stay as they are.
export function layoutSection(
  current: Partial<WorkspaceSettings> | undefined,
  layout: LayoutState,
): WorkspaceSection | null {
  const sizes = { ...(current?.panel_sizes ?? {}) };
  const positions = { ...(current?.panel_positions ?? {}) };
  sizes['left-panel-collapsed'] = layout.leftCollapsed ? 1 : 0;
  sizes['bottom-panel-collapsed'] = layout.bottomCollapsed ? 1 : 0;
  sizes['right-panel-collapsed'] = layout.rightCollapsed ? 1 : 0;
  positions['left-panel'] = layout.leftSize;
  positions['bottom-panel'] = layout.bottomSize;
  positions['right-panel'] = layout.rightSize;
  const next: WorkspaceSection = {
    ...(current ?? {}),
    view: layout.view,
    panel_sizes: sizes,
    panel_positions: positions,
  };
  const same =
    current?.view === next.view &&
    JSON.stringify(current?.panel_sizes ?? {}) === JSON.stringify(sizes) &&
    JSON.stringify(current?.panel_positions ?? {}) === JSON.stringify(positions);
  return same ? null : next;
}
