import { Loader2 } from 'lucide-react';
import { useState, type Dispatch, type ReactElement, type SetStateAction } from 'react';

import {
  Button,
  Dialog,
  DialogContent,
  DialogFooter,
  DialogFrame,
  DialogHeader,
  DialogTitle,
  Field,
  Input,
  plainChoices,
  SelectField,
  Textarea,
} from '@components';
import { useTranslation } from '@i18n';

import { SAVED_CHART_TYPES, type SavedChart } from '../../utils/chartList';
import { SavedChartCanvas } from './parts';
import { EMPTY_FORM, type ChartForm, type Renaming } from './useChartActions';

interface RenameProps {
  renaming: Renaming | null;
  setRenaming: Dispatch<SetStateAction<Renaming | null>>;
  onSave: () => void;
}

export function ChartRenameDialog({ renaming, setRenaming, onSave }: RenameProps): ReactElement {
  const { t } = useTranslation('visualization');
  return (
    <DialogFrame
      open={renaming !== null}
      onClose={() => setRenaming(null)}
      testId="chart-rename-dialog"
      className="max-w-sm"
      title={t('chartList.renameTitle')}
      footer={
        <>
          <Button variant="outline" onClick={() => setRenaming(null)}>
            {t('chartList.cancel')}
          </Button>
          <Button onClick={onSave} disabled={!renaming?.title.trim()} data-testid="chart-rename-save">
            {t('chartList.renameSave')}
          </Button>
        </>
      }
    >
      <Field htmlFor="chart-rename-title" label={t('chartList.chartTitle')}>
        <Input
          id="chart-rename-title"
          value={renaming?.title ?? ''}
          onChange={(event) => setRenaming((current) => current && { ...current, title: event.target.value })}
          onKeyDown={(event) => event.key === 'Enter' && onSave()}
        />
      </Field>
    </DialogFrame>
  );
}

interface CreateProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  databases: string[];
  running: boolean;
  onCreate: (form: ChartForm) => Promise<boolean>;
}

/** The new chart's form; it keeps what was typed when closed without creating. */
export function ChartCreateDialog({ open, onOpenChange, databases, running, onCreate }: CreateProps): ReactElement {
  const { t } = useTranslation('visualization');
  const [form, setForm] = useState<ChartForm>(EMPTY_FORM);
  const submit = async (): Promise<void> => {
    if (!(await onCreate(form))) return;
    onOpenChange(false);
    setForm(EMPTY_FORM);
  };
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-lg" data-testid="chart-create-dialog">
        <DialogHeader>
          <DialogTitle>{t('chartList.createTitle')}</DialogTitle>
        </DialogHeader>
        <ChartFormFields form={form} setForm={setForm} databases={databases} />
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            {t('chartList.cancel')}
          </Button>
          <Button disabled={running} data-testid="chart-form-submit" onClick={() => void submit()}>
            {running && <Loader2 className="mr-1 h-4 w-4 animate-spin" />}
            {t('chartList.submit')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

interface FieldsProps {
  form: ChartForm;
  setForm: (form: ChartForm) => void;
  databases: string[];
}

function ChartFormFields({ form, setForm, databases }: FieldsProps): ReactElement {
  const { t } = useTranslation('visualization');
  return (
    <div className="space-y-3">
      <Field htmlFor="chart-form-title" label={t('chartList.chartTitle')}>
        <Input
          id="chart-form-title"
          value={form.title}
          placeholder={t('chartList.chartTitlePlaceholder')}
          onChange={(event) => setForm({ ...form, title: event.target.value })}
        />
      </Field>
      <SelectField
        label={t('chartList.chartType')}
        testId="chart-form-type"
        value={form.type}
        onChange={(type) => setForm({ ...form, type })}
        choices={SAVED_CHART_TYPES.map((type) => ({ value: type, label: t(`chartList.types.${type}`) }))}
      />
      <SelectField
        label={t('chartList.database')}
        testId="chart-form-database"
        placeholder={t('chartList.databasePlaceholder')}
        value={form.database}
        onChange={(database) => setForm({ ...form, database })}
        choices={plainChoices(databases)}
      />
      <Field htmlFor="chart-form-query" label={t('chartList.query')}>
        <Textarea
          id="chart-form-query"
          className="font-mono text-xs"
          rows={4}
          value={form.query}
          placeholder={t('chartList.queryPlaceholder')}
          onChange={(event) => setForm({ ...form, query: event.target.value })}
        />
      </Field>
    </div>
  );
}

export function ChartPreviewDialog({
  preview,
  onClose,
  dark,
}: {
  preview: SavedChart | null;
  onClose: () => void;
  dark: boolean;
}) {
  return (
    <DialogFrame
      open={preview !== null}
      onClose={onClose}
      testId="chart-preview-dialog"
      className="max-w-3xl"
      title={preview?.title}
    >
      {preview && <SavedChartCanvas chart={preview} height={384} dark={dark} />}
    </DialogFrame>
  );
}
