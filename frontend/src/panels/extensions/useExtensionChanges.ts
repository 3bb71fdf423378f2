// Switching a record on or off and removing it: the list changes once the back end has answered.
import type { Dispatch, SetStateAction } from 'react';

import { logger, showMessage } from '@core';
import { useTranslation } from '@i18n';

import { failureMessage } from '../api/call';
import type { ExtensionKind, ExtensionLists } from '../api/extensionsApi';
import { droppedLists, patchedLists } from './extensionListEdits';

export interface ExtensionChanges {
  toggle(
    kind: ExtensionKind,
    id: string,
    enabled: boolean,
    send: (id: string, enabled: boolean) => Promise<unknown>,
    doneKey: string,
  ): Promise<void>;
  /** Removes a record (uninstalls a plugin); `what` names the failure in the log. */
  remove(kind: ExtensionKind, id: string, send: (id: string) => Promise<unknown>, what: string): Promise<void>;
}

export function useExtensionChanges(setLists: Dispatch<SetStateAction<ExtensionLists>>): ExtensionChanges {
  const { t } = useTranslation('extension');

  const toggle: ExtensionChanges['toggle'] = async (kind, id, enabled, send, doneKey) => {
    try {
      await send(id, enabled);
      setLists((current) => patchedLists(current, kind, id, { enabled }));
      showMessage.success(`${t(doneKey)}${enabled ? t('enabled_word') : t('disabled_word')}`);
    } catch (error) {
      logger.error('切换扩展状态失败:', failureMessage(error));
      showMessage.error(t('operation_failed'));
    }
  };

  const remove: ExtensionChanges['remove'] = async (kind, id, send, what) => {
    try {
      await send(id);
      setLists((current) => droppedLists(current, kind, id));
      showMessage.success(t('delete_success'));
    } catch (error) {
      logger.error(`${what}:`, failureMessage(error));
      showMessage.error(t('delete_failed'));
    }
  };

  return { toggle, remove };
}
