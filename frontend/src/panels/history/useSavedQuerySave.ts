import { useState } from 'react';

import { logger, showMessage } from '@core';
import { useTranslation } from '@i18n';

import { call, failureMessage } from '../api/call';
import { savedQueryUpdate, type SavedQuery } from './useQueryHistory';

export interface SavedQueryDraft {
  name: string;
  description: string;
  query: string;
  database: string;
  tags: string;
}

export function tagsOf(text: string): string[] {
  return [
    ...new Set(
      text
        .split(',')
        .map((tag) => tag.trim())
        .filter(Boolean),
    ),
  ];
}

interface SaveTarget {
  editing?: SavedQuery | null;
  onOpenChange(open: boolean): void;
  onSaved?(): void;
}

/** Saves the draft as a new record or over the edited one, and tells the page's lists. */
export function useSavedQuerySave(draft: SavedQueryDraft, { editing, onOpenChange, onSaved }: SaveTarget) {
  const { t } = useTranslation('query');
  const [busy, setBusy] = useState(false);
  const canSave = draft.name.trim() !== '' && draft.query.trim() !== '' && !busy;

  const save = async (): Promise<void> => {
    if (!canSave) return;
    setBusy(true);
    const record = {
      name: draft.name.trim(),
      description: draft.description.trim() || null,
      query: draft.query,
      database: draft.database.trim() || null,
      tags: tagsOf(draft.tags),
    };
    try {
      if (editing) {
        await call('update_saved_query', savedQueryUpdate({ ...editing, ...record }));
        showMessage.success(t('saved_query.updated'));
      } else {
        await call('save_query', record);
        showMessage.success(t('saved_query.saved', { name: record.name }));
      }
      window.dispatchEvent(new CustomEvent('saved-queries-updated'));
      onSaved?.();
      onOpenChange(false);
    } catch (error) {
      logger.error('保存查询失败:', error);
      showMessage.error(t('saved_query.save_failed', { error: failureMessage(error) }));
    } finally {
      setBusy(false);
    }
  };

  return { canSave, save };
}
