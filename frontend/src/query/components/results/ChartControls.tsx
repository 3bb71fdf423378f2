// The chart view's controls: its title, its type, the fields drawn with their aliases, the
// category field, and the time point of a pie or radar chart.
import { Check, ChevronDown, Pencil, Spline, Type } from 'lucide-react';
import { useState, type KeyboardEvent, type ReactElement } from 'react';

import {
  Button,
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  Input,
  Slider,
} from '@components';
import { useTranslation } from '@i18n';

import { CATEGORY_CHART_TYPES, CHART_TYPES, type ChartSettings, type ChartType } from '../../utils/chartOptions';

const CHART_TYPE_KEYS: Record<ChartType, string> = {
  line: 'resultPanel.visualization.chartTypes.line',
  area: 'resultPanel.visualization.chartTypes.area',
  bar: 'resultPanel.visualization.chartTypes.bar',
  scatter: 'resultPanel.visualization.chartTypes.scatter',
  heatmap: 'resultPanel.visualization.chartTypes.heatmap',
  radar: 'resultPanel.visualization.chartTypes.radar',
  pie: 'resultPanel.visualization.chartTypes.pie',
  'category-bar': 'resultPanel.visualization.chartTypes.categoryBar',
  'category-pie': 'resultPanel.visualization.chartTypes.categoryPie',
};

/** Enter keeps the text, Escape clears it. */
function editKeys(event: KeyboardEvent<HTMLInputElement>, keep: (text: string) => void, clear: () => void): void {
  if (event.key === 'Enter') keep(event.currentTarget.value);
  else if (event.key === 'Escape') clear();
}

type Change = (change: Partial<ChartSettings>) => void;

export function ChartTitleControl({
  settings,
  onSettingsChange,
}: {
  settings: ChartSettings;
  onSettingsChange: Change;
}) {
  const { t } = useTranslation('query');
  const [editingTitle, setEditingTitle] = useState(false);
  return editingTitle ? (
    <Input
      autoFocus
      className="h-8 w-48"
      defaultValue={settings.customTitle}
      placeholder={t('resultPanel.visualization.enterChartTitle')}
      data-testid="chart-title-input"
      onKeyDown={(event) =>
        editKeys(
          event,
          (text) => {
            onSettingsChange({ customTitle: text });
            setEditingTitle(false);
          },
          () => {
            onSettingsChange({ customTitle: '' });
            setEditingTitle(false);
          },
        )
      }
      onBlur={() => setEditingTitle(false)}
    />
  ) : (
    <Button size="sm" variant="outline" data-testid="chart-title" onClick={() => setEditingTitle(true)}>
      <Type className="mr-1 h-4 w-4" />
      <span className="max-w-40 truncate">{settings.customTitle || t('resultPanel.visualization.editTitle')}</span>
    </Button>
  );
}

export function ChartTypeMenu({
  chartType,
  chooseType,
}: {
  chartType: ChartType;
  chooseType: (chosen: ChartType) => void;
}): ReactElement {
  const { t } = useTranslation('query');
  const typeItem = (choice: ChartType) => (
    <DropdownMenuItem key={choice} data-chart-type={choice} onSelect={() => chooseType(choice)}>
      {choice === chartType ? <Check className="mr-2 h-4 w-4" /> : <span className="mr-6" />}
      {t(CHART_TYPE_KEYS[choice])}
    </DropdownMenuItem>
  );
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button size="sm" variant="outline" data-testid="chart-type">
          {t(CHART_TYPE_KEYS[chartType])}
          <ChevronDown className="ml-1 h-4 w-4" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        {CHART_TYPES.map(typeItem)}
        <DropdownMenuSeparator />
        <DropdownMenuLabel>{t('resultPanel.visualization.categoricalFieldStats')}</DropdownMenuLabel>
        {CATEGORY_CHART_TYPES.map(typeItem)}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function ChartFieldsMenu(props: {
  offered: string[];
  selected: string[];
  settings: ChartSettings;
  onSettingsChange: Change;
}): ReactElement {
  const { t } = useTranslation('query');
  const { offered, settings, onSettingsChange } = props;
  const [editingAlias, setEditingAlias] = useState<string | null>(null);
  const input = { selectedFields: props.selected };
  const toggleField = (field: string, checked: boolean): void => {
    const current = input.selectedFields;
    if (!checked && current.length <= 1) return;
    onSettingsChange({
      selectedFields: checked ? [...current, field] : current.filter((name) => name !== field),
    });
  };
  const setAlias = (field: string, alias: string): void => {
    const aliases = { ...settings.fieldAliases };
    if (alias.trim()) aliases[field] = alias.trim();
    else delete aliases[field];
    onSettingsChange({ fieldAliases: aliases });
    setEditingAlias(null);
  };
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button size="sm" variant="outline" data-testid="chart-fields">
          {t('resultPanel.visualization.fieldsSelected', {
            selected: input.selectedFields.length,
            total: offered.length,
          })}
          <ChevronDown className="ml-1 h-4 w-4" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="max-h-80 w-64 overflow-auto">
        <DropdownMenuLabel>{t('resultPanel.visualization.selectFields')}</DropdownMenuLabel>
        <DropdownMenuSeparator />
        {offered.map((field) => (
          <FieldMenuRow
            key={field}
            field={field}
            alias={settings.fieldAliases[field]}
            editing={editingAlias === field}
            checked={input.selectedFields.includes(field)}
            onToggle={(checked) => toggleField(field, checked)}
            onEdit={() => setEditingAlias(field)}
            onAlias={(alias) => setAlias(field, alias)}
          />
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

/** One field of the fields menu: its check box and alias button, or the alias being typed. */
function FieldMenuRow(props: {
  field: string;
  alias: string | undefined;
  editing: boolean;
  checked: boolean;
  onToggle: (checked: boolean) => void;
  onEdit: () => void;
  onAlias: (alias: string) => void;
}): ReactElement {
  const { t } = useTranslation('query');
  const { field, alias, onAlias } = props;
  if (props.editing) {
    return (
      <div className="px-2 py-1">
        <Input
          autoFocus
          className="h-7"
          defaultValue={alias ?? ''}
          placeholder={field}
          data-testid="chart-alias-input"
          onKeyDown={(event) => {
            event.stopPropagation();
            editKeys(
              event,
              (text) => onAlias(text),
              () => onAlias(''),
            );
          }}
        />
      </div>
    );
  }
  return (
    <div className="flex items-center">
      <DropdownMenuCheckboxItem
        className="flex-1"
        data-field={field}
        checked={props.checked}
        onSelect={(event) => event.preventDefault()}
        onCheckedChange={(checked) => props.onToggle(checked === true)}
      >
        <span className="truncate">{alias ? `${alias} (${field})` : field}</span>
      </DropdownMenuCheckboxItem>
      <Button
        size="icon-sm"
        variant="ghost"
        aria-label={t('resultPanel.visualization.editAlias')}
        title={t('resultPanel.visualization.editAlias')}
        onClick={props.onEdit}
      >
        <Pencil className="h-3 w-3" />
      </Button>
    </div>
  );
}

export function ChartCategoryMenu(props: {
  textFields: string[];
  categoryField: string | null | undefined;
  onSettingsChange: Change;
}): ReactElement {
  const { t } = useTranslation('query');
  const { onSettingsChange } = props;
  const input = { categoryField: props.categoryField };
  const columns = { textFields: props.textFields };
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button size="sm" variant="outline" data-testid="chart-category-field">
          {input.categoryField ?? t('resultPanel.visualization.selectCategoryField')}
          <ChevronDown className="ml-1 h-4 w-4" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="max-h-80 overflow-auto">
        <DropdownMenuLabel>{t('resultPanel.visualization.chooseCategoryField')}</DropdownMenuLabel>
        <DropdownMenuSeparator />
        {columns.textFields.map((field) => (
          <DropdownMenuItem key={field} onSelect={() => onSettingsChange({ categoryField: field })}>
            {input.categoryField === field ? <Check className="mr-2 h-4 w-4" /> : <span className="mr-6" />}
            {field}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function TimePointBar(props: {
  rows: number;
  timeRow: number;
  label: string;
  onSettingsChange: Change;
}): ReactElement {
  const { t } = useTranslation('query');
  const { rows, timeRow, onSettingsChange } = props;
  return (
    <div className="flex shrink-0 items-center gap-3 border-b px-3 py-2 text-sm" data-testid="chart-time-point">
      <span className="shrink-0 text-muted-foreground">{t('resultPanel.visualization.timePoint')}</span>
      <Slider
        className="max-w-md"
        min={0}
        max={rows - 1}
        step={1}
        value={[timeRow]}
        onValueChange={([value]) => onSettingsChange({ timePoint: value ?? 0 })}
      />
      <span className="shrink-0 font-mono text-xs">{props.label}</span>
    </div>
  );
}

/** Curves through the points of a line or area chart instead of straight lines. */
export function ChartSmoothToggle({
  settings,
  onSettingsChange,
}: {
  settings: ChartSettings;
  onSettingsChange: Change;
}) {
  const { t } = useTranslation('query');
  return (
    <Button
      size="sm"
      variant={settings.smooth ? 'secondary' : 'outline'}
      aria-pressed={settings.smooth}
      data-testid="chart-smooth"
      title={t('resultPanel.visualization.smoothLines')}
      onClick={() => onSettingsChange({ smooth: !settings.smooth })}
    >
      <Spline className="h-4 w-4 xl:mr-1" />
      <span className="sr-only xl:not-sr-only">{t('resultPanel.visualization.smoothLines')}</span>
    </Button>
  );
}
