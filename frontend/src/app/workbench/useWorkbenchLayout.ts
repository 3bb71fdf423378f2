// The workbench's layout state: restored from the user preferences, following the address and
// written back a moment after it changes.
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import type { Location } from 'react-router';

import { logger, useUserPreferencesStore } from '@core';
import { monitoringAvailable } from '@panels';
import { AVAILABLE_FUNCTIONS, type RightFunction } from '@query';

import {
  layoutSection,
  restoreLayout,
  storedView,
  viewOfAddress,
  RESTORABLE_VIEWS,
  type LayoutState,
} from './layoutPersistence';

const SAVE_PAUSE_MS = 2000;
export const SAVE_DEBOUNCE_MS = 1000;

export const PANEL_ADDRESSES: Record<string, RightFunction | undefined> = {
  '/visualization': 'visualization',
  '/performance': 'monitoring',
  '/extensions': 'extensions',
};

type Workspace = NonNullable<ReturnType<typeof useUserPreferencesStore.getState>['preferences']>['workspace'];
type SetLayout = Dispatch<SetStateAction<LayoutState>>;

/** Whether two records (or lists) hold the same values, field by field. */
function sameFields<T extends object>(a: T, b: T): boolean {
  const keys = Object.keys(a) as (keyof T)[];
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

let monitoringCheck: Promise<boolean> | null = null;
let monitoringKnown: boolean | undefined;

/** Asks the back end once whether it has the monitor. The start-up asks before the first render,
 * so that the workbench is drawn with the answer instead of a second time once it comes. */
export function beginMonitoringCheck(): Promise<boolean> {
  monitoringCheck ??= monitoringAvailable().then((available) => (monitoringKnown = available));
  return monitoringCheck;
}

const withMonitoring = (available: boolean | undefined): readonly RightFunction[] =>
  available ? [...AVAILABLE_FUNCTIONS, 'monitoring'] : AVAILABLE_FUNCTIONS;

/** The right-hand functions, with monitoring once the back end says it has it. */
export function useRightFunctions(): readonly RightFunction[] {
  const [functions, setFunctions] = useState<readonly RightFunction[]>(() => withMonitoring(monitoringKnown));
  useEffect(() => {
    if (monitoringKnown !== undefined) return;
    let live = true;
    void beginMonitoringCheck().then((available) => {
      if (live && available) setFunctions(withMonitoring(available));
    });
    return () => {
      live = false;
    };
  }, []);
  return functions;
}

/** Saving: one write a second after the last change, never in the first two seconds. */
function useLayoutSave(layoutRef: { readonly current: LayoutState }): () => void {
  const mountedAt = useRef(Date.now());
  const saveTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const save = useCallback(() => {
    if (Date.now() - mountedAt.current < SAVE_PAUSE_MS) {
      logger.debug('⏭️ 跳过初始化阶段的工作区设置保存');
      return;
    }
    const current = useUserPreferencesStore.getState().preferences?.workspace;
    const next = layoutSection(current, layoutRef.current);
    if (!next) {
      logger.debug('工作区设置无变化，跳过保存');
      return;
    }
    logger.debug('工作区设置有变化，保存到用户偏好');
    clearTimeout(saveTimer.current);
    saveTimer.current = setTimeout(() => {
      useUserPreferencesStore
        .getState()
        .updateWorkspace(next)
        .then(() => logger.debug('✅ 工作区设置已保存'))
        .catch((error: unknown) => logger.error('❌ 保存工作区设置失败:', error));
    }, SAVE_DEBOUNCE_MS);
  }, [layoutRef]);
  useEffect(() => () => clearTimeout(saveTimer.current), []);
  return save;
}

/** Preferences that change elsewhere are taken over. */
function useWorkspaceLayout(workspace: Workspace | undefined, pathname: string, setLayout: SetLayout) {
  useEffect(() => {
    if (!workspace) return;
    const sizes = workspace.panel_sizes ?? {};
    const positions = workspace.panel_positions ?? {};
    setLayout((current) => {
      const next = {
        ...current,
        leftCollapsed: sizes['left-panel-collapsed'] === 1,
        bottomCollapsed: sizes['bottom-panel-collapsed'] === 1,
        leftSize: positions['left-panel'] ?? current.leftSize,
        bottomSize: positions['bottom-panel'] ?? 40,
      };
      const view = storedView(workspace);
      if ((pathname === '/' || pathname === '/dashboard') && view && view !== current.view) {
        next.view = (RESTORABLE_VIEWS as readonly string[]).includes(view) ? view : 'datasource';
        logger.info('应用用户偏好布局:', next.view);
      }
      // Unchanged preferences leave the layout as it is: no second render of the whole workbench.
      return sameFields(current, next) ? current : next;
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [workspace]);
}

/** The layout, its live reference and the debounced save, kept in step with address and preferences. */
export function useWorkbenchLayout(location: Location) {
  const workspace = useUserPreferencesStore((state) => state.preferences?.workspace);
  const [layout, setLayout] = useState<LayoutState>(() => restoreLayout(workspace, location.pathname));
  const layoutRef = useRef(layout);
  layoutRef.current = layout;

  useEffect(() => {
    const instance = Math.random().toString(36).slice(2, 8);
    logger.info(`WorkbenchLayout 挂载: ${instance}`);
    return () => logger.info(`WorkbenchLayout 卸载: ${instance}`);
  }, []);

  const save = useLayoutSave(layoutRef);

  // The address picks the view.
  useEffect(() => {
    const view = viewOfAddress(location.pathname);
    if (view && view !== layoutRef.current.view) {
      logger.info('🔄 路径变化监听:', location.pathname, view);
      setLayout((current) => ({ ...current, view }));
    }
  }, [location.pathname]);

  return { layout, setLayout, layoutRef, save, workspace };
}

/** Takes over preferences changed elsewhere and saves a changed layout a second later. */
export function useLayoutFollowsPreferences(
  workspace: Workspace | undefined,
  pathname: string,
  layout: LayoutState,
  setLayout: SetLayout,
  save: () => void,
) {
  useWorkspaceLayout(workspace, pathname, setLayout);
  useEffect(() => {
    if (pathname !== '/' && pathname !== '/dashboard') return;
    const timer = setTimeout(save, 1000);
    return () => clearTimeout(timer);
  }, [layout.leftCollapsed, layout.bottomCollapsed, layout.view, pathname, save]);
}
