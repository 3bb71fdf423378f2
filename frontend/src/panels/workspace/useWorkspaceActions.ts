import { dialogService, showMessage } from '@core';
import { WorkspaceApi } from '@connections';
import { useTranslation } from '@i18n';

import { failureMessage } from '../api/call';
import type { WorkspaceTab } from './workspaceTab';
import type { WorkspaceTabs } from './useWorkspaceTabs';

/** Restoring the chosen tabs into the editor, deleting them, and clearing the workspace. */
export function useWorkspaceActions(state: WorkspaceTabs, onRestoreTabs: (tabs: WorkspaceTab[]) => void) {
  const { t } = useTranslation('menu');
  const { tabs, setTabs, selected, setSelected, openIds, load } = state;

  const restore = (): void => {
    if (selected.size === 0) {
      showMessage.warning(t('workspace.select_tabs'));
      return;
    }
    const chosen = tabs.filter((tab) => selected.has(tab.id));
    const restorable = chosen.filter((tab) => !openIds.has(tab.id));
    const skipped = chosen.length - restorable.length;
    if (restorable.length === 0) {
      showMessage.warning(t('workspace.all_tabs_already_open'));
      return;
    }
    onRestoreTabs(restorable);
    if (skipped > 0)
      showMessage.success(t('workspace.restore_success_with_skip', { count: restorable.length, skipped }));
    else showMessage.success(t('workspace.restore_success', { count: restorable.length }));
    setSelected(new Set());
  };

  const remove = async (): Promise<void> => {
    if (selected.size === 0) {
      showMessage.warning(t('workspace.select_tabs'));
      return;
    }
    const ids = [...selected];
    const yes = await dialogService.confirm({
      title: t('workspace.delete_selected'),
      content: t('workspace.confirm_delete', { count: ids.length }),
    });
    if (!yes) return;
    try {
      await WorkspaceApi.removeTabsFromWorkspace(ids);
      showMessage.success(t('workspace.delete_success', { count: ids.length }));
      setSelected(new Set());
    } catch (error) {
      showMessage.error(`${t('workspace.delete_failed')}: ${failureMessage(error)}`);
    }
    await load();
  };

  const clearAll = async (): Promise<void> => {
    if (tabs.length === 0) {
      showMessage.info(t('workspace.no_tabs'));
      return;
    }
    const yes = await dialogService.confirm({
      title: t('workspace.clear_all'),
      content: t('workspace.confirm_clear'),
    });
    if (!yes) return;
    try {
      await WorkspaceApi.clearWorkspace();
      showMessage.success(t('workspace.clear_success'));
      setTabs([]);
      setSelected(new Set());
    } catch (error) {
      showMessage.error(`${t('workspace.clear_failed')}: ${failureMessage(error)}`);
    }
  };

  return { restore, remove, clearAll };
}
