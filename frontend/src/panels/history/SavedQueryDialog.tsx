// Saving a statement under a name, and editing a saved one: name, description, database, tags and
// the statement. A new record goes to "save_query", an edited one to "update_saved_query".
import { useEffect, useState, type ReactElement } from 'react';

import { Field, FormDialog, Input, Textarea } from '@components';
import { useTranslation } from '@i18n';

import type { SavedQuery } from './useQueryHistory';
import { useSavedQuerySave, type SavedQueryDraft } from './useSavedQuerySave';

export type { SavedQueryDraft };

export interface SavedQueryDialogProps {
  open: boolean;
  /** The record edited; none saves a new one. */
  editing?: SavedQuery | null;
  initial: SavedQueryDraft;
  onOpenChange(open: boolean): void;
  onSaved?(): void;
}

export { tagsOf } from './useSavedQuerySave';

export function SavedQueryDialog({
  open,
  editing,
  initial,
  onOpenChange,
  onSaved,
}: SavedQueryDialogProps): ReactElement {
  const { t } = useTranslation('query');
  const [draft, setDraft] = useState<SavedQueryDraft>(initial);

  useEffect(() => {
    if (open) setDraft(initial);
    // The draft starts afresh each time the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const field = (key: keyof SavedQueryDraft) => ({
    value: draft[key],
    onChange: (event: { target: { value: string } }) =>
      setDraft((current) => ({ ...current, [key]: event.target.value })),
  });

  const { canSave, save } = useSavedQuerySave(draft, { editing, onOpenChange, onSaved });

  return (
    <FormDialog
      open={open}
      onClose={() => onOpenChange(false)}
      testId="saved-query-dialog"
      className="max-w-lg"
      title={editing ? t('saved_query.edit_title') : t('saved_query.save_title')}
      description={t('saved_query.description_text')}
      formClassName="grid gap-3"
      onSubmit={() => void save()}
      cancelLabel={t('saved_query.cancel')}
      submitLabel={t('saved_query.submit')}
      disabled={!canSave}
      submitTestId="saved-query-submit"
    >
      <Field className="grid gap-1" htmlFor="saved-query-name" label={t('saved_query.name')}>
        <Input id="saved-query-name" data-testid="saved-query-name" autoFocus {...field('name')} />
      </Field>
      <Field className="grid gap-1" htmlFor="saved-query-description" label={t('saved_query.description')}>
        <Input id="saved-query-description" data-testid="saved-query-description" {...field('description')} />
      </Field>
      <div className="grid grid-cols-2 gap-3">
        <Field className="grid gap-1" htmlFor="saved-query-database" label={t('saved_query.database')}>
          <Input id="saved-query-database" data-testid="saved-query-database" {...field('database')} />
        </Field>
        <Field className="grid gap-1" htmlFor="saved-query-tags" label={t('saved_query.tags')}>
          <Input
            id="saved-query-tags"
            data-testid="saved-query-tags"
            placeholder={t('saved_query.tags_placeholder')}
            {...field('tags')}
          />
        </Field>
      </div>
      <Field className="grid gap-1" htmlFor="saved-query-statement" label={t('saved_query.statement')}>
        <Textarea
          id="saved-query-statement"
          data-testid="saved-query-statement"
          className="min-h-[120px] font-mono text-xs"
          {...field('query')}
        />
      </Field>
    </FormDialog>
  );
}
