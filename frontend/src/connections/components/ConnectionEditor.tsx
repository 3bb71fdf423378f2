// The dialog in which a connection is created or edited, tested and saved. It knows nothing of
// database kinds: the chosen kind's connector gives the sections, rules and conversions.
import { Loader2 } from 'lucide-react';

import { Button, Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '@components';
import { useTranslation } from '@i18n';

import { useConnection } from '../hooks/useConnection';
import type { ConnectionConfig } from '../types';
import { useEditorActions } from './connectionEditor/editorActions';
import { HeaderFields, KindList } from './connectionEditor/EditorHeader';
import { SectionTabs, TestResultPanel } from './connectionEditor/EditorSections';
import { useConnectionForm } from './connectionEditor/useConnectionForm';
import { useServerChoices } from './useServerChoices';

export { sectionTab } from './connectionEditor/editorValues';

export interface ConnectionEditorProps {
  visible: boolean;
  connection?: ConnectionConfig;
  onCancel: () => void;
  onSuccess: (config: ConnectionConfig) => Promise<void> | void;
}

export function ConnectionEditor({ visible, connection, onCancel, onSuccess }: ConnectionEditorProps) {
  const { t } = useTranslation('connections');
  const { createConnection, editConnection } = useConnection();
  const form = useConnectionForm(visible, connection);
  const offered = useServerChoices(visible ? form.connector : undefined, form.values);
  const actions = useEditorActions(form, connection, { createConnection, editConnection, onSuccess });
  const { editMode, testing, saving, testResult } = form;
  const busy = testing || saving;

  return (
    <Dialog open={visible} onOpenChange={(open) => !open && onCancel()}>
      <DialogContent
        data-testid="connection-editor"
        className="flex h-[85vh] max-w-5xl flex-col gap-0 overflow-hidden p-0"
        onInteractOutside={(event) => event.preventDefault()}
      >
        <DialogHeader className="border-b px-5 py-4">
          <DialogTitle>{t(editMode ? 'dialog.edit_connection' : 'dialog.new_connection')}</DialogTitle>
        </DialogHeader>
        <div className="flex min-h-0 flex-1">
          {!editMode && <KindList form={form} />}
          <div className="min-w-0 flex-1 overflow-y-auto px-5 py-4">
            <HeaderFields form={form} />
            <SectionTabs form={form} offered={offered} />
            {testResult && <TestResultPanel result={testResult} />}
          </div>
        </div>
        <DialogFooter className="border-t px-5 py-3">
          <Button variant="outline" onClick={onCancel} disabled={busy}>
            {t('dialog.cancel')}
          </Button>
          <Button variant="secondary" onClick={actions.test} disabled={busy} data-testid="connection-test">
            {testing && <Loader2 className="mr-2 h-4 w-4 animate-spin" />}
            {t(testing ? 'dialog.testing' : 'dialog.test_connection')}
          </Button>
          <Button onClick={actions.save} disabled={busy} data-testid="connection-save">
            {saving && <Loader2 className="mr-2 h-4 w-4 animate-spin" />}
            {t(saving ? 'dialog.saving' : editMode ? 'dialog.update' : 'dialog.create')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
