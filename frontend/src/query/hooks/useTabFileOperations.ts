// Saving tabs: to the workspace, or as a statement file chosen in the save dialog.
import { useCallback } from 'react';

import { chooseSaveTarget, deliverSavedFile, FileApi, savedFileLabel, userErrorText, type FailureContext } from '@core';
import { t } from '@i18n';

import { QueryApi } from '../api/queryApi';
import { useTabStore, type EditorTab } from '../state/useTabStore';
import { notify } from '../utils/notify';

async function saveToWorkspace(tab: EditorTab): Promise<void> {
  await QueryApi.saveTabToWorkspace({
    tabId: tab.id,
    title: tab.title,
    content: tab.content,
    tabType: tab.type,
    database: tab.database ?? null,
    connectionId: tab.connectionId ?? null,
    tableName: tab.tableName ?? null,
  });
}

/** A query tab's statement among the saved queries, under the tab's title: its own entry again once it has one. */
async function saveAsSavedQuery(tab: EditorTab): Promise<void> {
  if (tab.type !== 'query' || tab.content.trim() === '') return;
  const record = { name: tab.title, query: tab.content, database: tab.database ?? null };
  if (tab.savedQueryId) {
    const known = await QueryApi.savedQueries();
    if (known.some((entry) => entry.id === tab.savedQueryId)) {
      await QueryApi.updateSavedQuery({ queryId: tab.savedQueryId, ...record });
      return;
    }
  }
  const id = await QueryApi.saveQuery({ ...record, tags: [] });
  useTabStore.getState().updateTab(tab.id, { savedQueryId: id });
}

function findTab(id?: string): EditorTab | undefined {
  const { tabs, activeKey } = useTabStore.getState();
  return tabs.find((entry) => entry.id === (id ?? activeKey));
}

//! Tells the failure and passes it on to the caller.
function saveFailed(error: unknown, context?: FailureContext): never {
  notify(
    'error',
    t('query:file_ops.save_failed', { error: userErrorText(error, context), defaultValue: '保存失败: {{error}}' }),
  );
  throw error;
}

//! Saves the tabs to the workspace, marks them saved and tells the workspace views.
async function saveAllToWorkspace(tabs: readonly EditorTab[], done: string): Promise<void> {
  try {
    await Promise.all(tabs.map(saveToWorkspace));
    for (const tab of tabs) await saveAsSavedQuery(tab);
    const { updateTab } = useTabStore.getState();
    for (const tab of tabs) updateTab(tab.id, { saved: true, modified: false });
    notify('success', done);
    window.dispatchEvent(new CustomEvent('workspace-updated'));
    window.dispatchEvent(new CustomEvent('saved-queries-updated'));
  } catch (error) {
    saveFailed(error);
  }
}

export interface TabFileOperations {
  saveCurrentTab(id?: string): Promise<void>;
  saveFileAs(id?: string): Promise<void>;
  saveAllTabs(): Promise<void>;
}

export function useTabFileOperations(): TabFileOperations {
  const saveCurrentTab = useCallback(async (id?: string): Promise<void> => {
    const tab = findTab(id);
    if (!tab) {
      notify('warning', t('query:file_ops.nothing_to_save', { defaultValue: '没有可保存的标签页' }));
      return;
    }
    await saveAllToWorkspace(
      [tab],
      t('query:file_ops.saved_to_workspace', {
        title: tab.title,
        defaultValue: '已将“{{title}}”保存到工作区（下次启动时恢复）和查询历史面板的“已保存”中',
      }),
    );
  }, []);

  const saveFileAs = useCallback(async (id?: string): Promise<void> => {
    const tab = findTab(id);
    if (!tab) {
      notify('warning', t('query:file_ops.no_content', { defaultValue: '没有可保存的内容' }));
      return;
    }
    try {
      const answer = await chooseSaveTarget(`${tab.title}.sql`, [
        { name: t('query:file_ops.sql_files', { defaultValue: 'SQL 文件' }), extensions: ['sql'] },
        { name: t('query:file_ops.all_files', { defaultValue: '所有文件' }), extensions: ['*'] },
      ]);
      // A cancelled dialog (null) is the user's choice; a dialog that cannot be shown is a failure.
      if (!answer) return;
      await FileApi.writeText(answer.path, tab.content);
      deliverSavedFile(answer);
      // A download is no file of the tab's: saving again asks again.
      useTabStore
        .getState()
        .updateTab(tab.id, { saved: true, modified: false, ...(answer.download ? {} : { filePath: answer.path }) });
      notify(
        'success',
        t('query:file_ops.file_saved', { path: savedFileLabel(answer), defaultValue: '文件已保存: {{path}}' }),
      );
    } catch (error) {
      saveFailed(error, { file: 'save' });
    }
  }, []);

  const saveAllTabs = useCallback(async (): Promise<void> => {
    const modified = useTabStore.getState().tabs.filter((tab) => tab.modified);
    if (modified.length === 0) {
      notify('info', t('query:file_ops.no_changes', { defaultValue: '没有需要保存的更改' }));
      return;
    }
    await saveAllToWorkspace(
      modified,
      t('query:file_ops.saved_files', {
        count: modified.length,
        defaultValue: '已将 {{count}} 个标签页保存到工作区（下次启动时恢复）和查询历史面板的“已保存”中',
      }),
    );
  }, []);

  return { saveCurrentTab, saveFileAs, saveAllTabs };
}
