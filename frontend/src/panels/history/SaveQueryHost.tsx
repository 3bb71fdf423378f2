// Takes the in-page event "save-query": the active query tab's statement is saved under a name.
import { useEffect, useState, type ReactElement } from 'react';

import { lazyDialog } from '@components';
import { showMessage, takePageEvent } from '@core';
import { t } from '@i18n';
import { useTabStore } from '@query';

import type { SavedQueryDraft } from './SavedQueryDialog';

// Fetched the first time a query is saved.
const SavedQueryDialog = lazyDialog(() => import('./SavedQueryDialog').then((module) => module.SavedQueryDialog));

export function SaveQueryHost(): ReactElement {
  const [draft, setDraft] = useState<SavedQueryDraft | null>(null);

  useEffect(() => {
    const onSaveQuery = (event: Event): void => {
      const state = useTabStore.getState();
      const tab = state.tabs.find((entry) => entry.id === state.activeKey);
      if (!tab || tab.type !== 'query' || tab.content.trim() === '') {
        takePageEvent(event, true);
        showMessage.warning(t('query:saved_query.nothing_to_save'));
        return;
      }
      takePageEvent(event);
      setDraft({
        name: tab.title,
        description: '',
        query: tab.content,
        database: tab.database ?? state.selectedDatabase ?? '',
        tags: '',
      });
    };
    document.addEventListener('save-query', onSaveQuery);
    return () => document.removeEventListener('save-query', onSaveQuery);
  }, []);

  return (
    <SavedQueryDialog
      open={draft !== null}
      initial={draft ?? { name: '', description: '', query: '', database: '', tags: '' }}
      onOpenChange={(open) => {
        if (!open) setDraft(null);
      }}
    />
  );
}
