// The workspace-tab commands, each named once.
import { invoke, logger, type WorkspaceTabEntry, type WorkspaceTabRecord } from '@core';

export type { WorkspaceTabRecord } from '@core';

export class WorkspaceApi {
  static async saveTabToWorkspace(
    tabId: string,
    title: string,
    content: string,
    tabType: string,
    database?: string,
    connectionId?: string,
    tableName?: string,
  ): Promise<unknown> {
    logger.debug('保存标签页到工作区:', { tabId, title, tabType });
    return invoke('save_tab_to_workspace', {
      tabId,
      title,
      content,
      tabType,
      database: database ?? null,
      connectionId: connectionId ?? null,
      tableName: tableName ?? null,
    });
  }

  static async removeTabFromWorkspace(tabId: string): Promise<void> {
    logger.debug('从工作区删除标签页:', tabId);
    await invoke('remove_tab_from_workspace', { tabId });
  }

  static getWorkspaceTabs(): Promise<WorkspaceTabRecord[]> {
    logger.debug('获取工作区标签页列表');
    return invoke('get_workspace_tabs');
  }

  static async setActiveWorkspaceTab(tabId: string): Promise<void> {
    logger.debug('设置活跃工作区标签页:', tabId);
    await invoke('set_active_workspace_tab', { tabId });
  }

  //! The active tab's id, or null when none is active (the back end then answers nothing).
  static async getActiveWorkspaceTab(): Promise<string | null> {
    logger.debug('获取活跃工作区标签页');
    try {
      return (await invoke('get_active_workspace_tab')) ?? null;
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      if (text === 'Command "get_active_workspace_tab" returned null or undefined') return null;
      throw error;
    }
  }

  static async clearWorkspace(): Promise<void> {
    logger.debug('清空工作区');
    await invoke('clear_workspace');
  }

  static async saveTabsToWorkspace(tabs: WorkspaceTabEntry[], activeTabId?: string): Promise<void> {
    logger.debug('批量保存标签页到工作区:', tabs.length);
    await invoke('save_tabs_to_workspace', { tabs, activeTabId: activeTabId ?? null });
  }

  static async removeTabsFromWorkspace(tabIds: readonly string[]): Promise<void> {
    logger.debug('批量删除标签页:', tabIds.length);
    await Promise.all(tabIds.map((tabId) => WorkspaceApi.removeTabFromWorkspace(tabId)));
  }
}
