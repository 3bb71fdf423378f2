// The visualization panel: small charts saved from queries of the active connection, kept with
// their drawn options in web storage so that they show after a restart without a query.
import {
  AreaChart,
  BarChart3,
  Database,
  Eye,
  LineChart,
  Loader2,
  MoreVertical,
  Pencil,
  PieChart,
  Plus,
  RefreshCw,
  Search,
  Trash2,
  X,
} from 'lucide-react';
import { useCallback, useEffect, useState, type ReactElement } from 'react';
import { useShallow } from 'zustand/react/shallow';

import {
  Badge,
  Button,
  Card,
  Dialog,
  DialogContent,
  DialogFooter,
  DialogFrame,
  DialogHeader,
  DialogTitle,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  FilterMenu,
  EChart,
  Field,
  Input,
  plainChoices,
  SelectField,
  Textarea,
} from '@components';
import { cn, logger, showMessage, userErrorText } from '@core';
import { useConnectionStore } from '@connections';
import { useTranslation } from '@i18n';
import { CHART_COLORS, compactResult, resultChartCard, useChartTexts, useLocalTime, type QueryResult } from '@query';
import { useTheme } from '@theme';

import { ChartListApi } from '../api/chartListApi';
import {
  CHART_LIST_CHANGED,
  SAVED_CHART_TYPES,
  buildSavedChartOption,
  loadCharts,
  saveCharts,
  themedOption,
  visibleCharts,
  type SavedChart,
  type SavedChartType,
} from '../utils/chartList';
import { shortDateTime } from '../utils/shortDate';

const TYPE_ICONS: Record<SavedChartType, ReactElement> = {
  line: <LineChart className="h-4 w-4" />,
  bar: <BarChart3 className="h-4 w-4" />,
  pie: <PieChart className="h-4 w-4" />,
  area: <AreaChart className="h-4 w-4" />,
};

function shortDate(date: Date, language: string): string {
  return Number.isNaN(date.getTime()) ? '' : shortDateTime(date, language);
}

interface ChartForm {
  title: string;
  type: SavedChartType;
  query: string;
  database: string;
}

const EMPTY_FORM: ChartForm = { title: '', type: 'line', query: '', database: '' };

function notify(type: 'success' | 'error', text: string): void {
  showMessage[type](text, undefined, 'visualization');
}

function SavedChartCanvas({ chart, height, dark }: { chart: SavedChart; height: number; dark: boolean }) {
  if (!chart.options) {
    return (
      <div className="flex items-center justify-center text-muted-foreground" style={{ height }}>
        {TYPE_ICONS[chart.type]}
      </div>
    );
  }
  return <EChart option={themedOption(chart.options, dark)} style={{ height }} testId="saved-chart-canvas" />;
}

export function ChartListPanel(): ReactElement {
  const { t, i18n } = useTranslation('visualization');
  const { t: tm } = useTranslation('menu');
  const { resolvedTheme } = useTheme();
  const dark = resolvedTheme === 'dark';
  const activeConnectionId = useConnectionStore((state) => state.activeConnectionId);
  const connectionKinds = useConnectionStore(
    useShallow((state) => Object.fromEntries(state.connections.map((entry) => [entry.id, entry.dbType ?? '']))),
  );
  const [charts, setCharts] = useState<SavedChart[]>([]);
  const [databases, setDatabases] = useState<string[]>([]);
  const [search, setSearch] = useState('');
  const [typeFilter, setTypeFilter] = useState<'all' | SavedChartType>('all');
  const [creating, setCreating] = useState(false);
  const [form, setForm] = useState<ChartForm>(EMPTY_FORM);
  const [preview, setPreview] = useState<SavedChart | null>(null);
  const [renaming, setRenaming] = useState<{ id: string; title: string } | null>(null);
  const [running, setRunning] = useState(false);

  useEffect(() => {
    if (!activeConnectionId) return;
    let current = true;
    ChartListApi.getDatabases(activeConnectionId)
      .then((names) => {
        if (current) setDatabases(names);
      })
      .catch((error: unknown) => logger.error('加载数据库列表失败:', error));
    setCharts(loadCharts());
    return () => {
      current = false;
    };
  }, [activeConnectionId]);

  // A result's chart saved while the panel is open shows at once.
  useEffect(() => {
    const reload = () => setCharts(loadCharts());
    window.addEventListener(CHART_LIST_CHANGED, reload);
    return () => window.removeEventListener(CHART_LIST_CHANGED, reload);
  }, []);
  const resultTexts = useChartTexts(useLocalTime(i18n.language));

  const store = useCallback(
    (next: SavedChart[]) => {
      setCharts(next);
      if (!saveCharts(next)) notify('error', t('chartList.saveFailed'));
    },
    [t],
  );

  // A saved chart's query runs on the connection it was made with while that one exists: its
  // database belongs there, not to whichever connection is active now.
  const run = async (
    chart: Pick<SavedChart, 'database' | 'query'> & { connectionId?: string; language?: string },
  ): Promise<QueryResult | null> => {
    const stored = chart.connectionId && chart.connectionId in connectionKinds ? chart.connectionId : null;
    const connectionId = stored ?? activeConnectionId;
    if (!connectionId) return null;
    setRunning(true);
    try {
      // A chart saved from a result keeps its statement's language; the panel's own speak InfluxQL.
      const language =
        (stored && chart.language) ||
        (connectionKinds[connectionId]?.toLowerCase() === 'iotdb' ? 'iotdb-sql' : 'influxql');
      return await ChartListApi.runQuery(connectionId, chart.database, chart.query, language);
    } catch (error) {
      notify('error', t('chartList.queryFailed', { error: userErrorText(error, 'plain') }));
      return null;
    } finally {
      setRunning(false);
    }
  };

  const create = async (): Promise<void> => {
    if (!form.title.trim() || !form.query.trim() || !form.database) {
      notify('error', t('chartList.incomplete'));
      return;
    }
    const now = new Date();
    const record: SavedChart = {
      id: `chart-${now.getTime()}`,
      title: form.title.trim(),
      type: form.type,
      query: form.query.trim(),
      database: form.database,
      connectionId: activeConnectionId ?? '',
      createdAt: now,
      updatedAt: now,
    };
    const result = await run(record);
    const options = buildSavedChartOption(record.type, result, dark);
    if (!options) return;
    store([...charts, { ...record, options }]);
    setCreating(false);
    setForm(EMPTY_FORM);
    notify('success', t('chartList.created'));
  };

  /** A result's chart is drawn again as the result view drew it; the panel's own from the first series. */
  const optionOf = (chart: SavedChart, result: QueryResult | null): Record<string, unknown> | null => {
    if (!chart.chartSettings) return buildSavedChartOption(chart.type, result, dark);
    if (!result) return null;
    const colors = CHART_COLORS[dark ? 'dark' : 'light'];
    return (
      resultChartCard(compactResult(result), chart.query, chart.chartSettings, colors, resultTexts)?.options ?? null
    );
  };

  const refresh = async (chart: SavedChart): Promise<void> => {
    const options = optionOf(chart, await run(chart));
    if (!options) return;
    store(charts.map((entry) => (entry.id === chart.id ? { ...entry, options, updatedAt: new Date() } : entry)));
    notify('success', t('chartList.refreshed'));
  };

  const rename = (): void => {
    if (!renaming) return;
    const title = renaming.title.trim();
    if (!title) return;
    store(charts.map((entry) => (entry.id === renaming.id ? { ...entry, title, updatedAt: new Date() } : entry)));
    setRenaming(null);
    notify('success', t('chartList.renamed'));
  };

  const remove = (chart: SavedChart): void => {
    store(charts.filter((entry) => entry.id !== chart.id));
    notify('success', t('chartList.deleted'));
  };

  if (!activeConnectionId) {
    return (
      <div
        className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center text-sm"
        data-testid="chart-list-no-connection"
      >
        <Database className="h-10 w-10 text-muted-foreground opacity-50" />
        <div className="font-medium">{t('chartList.needConnection')}</div>
        <div className="text-muted-foreground">{t('chartList.needConnectionHint')}</div>
      </div>
    );
  }

  const shown = visibleCharts(charts, search, typeFilter);
  const filterLabels: Record<'all' | SavedChartType, string> = {
    all: tm('context_menu.all_types'),
    line: tm('context_menu.line_chart'),
    bar: tm('context_menu.bar_chart'),
    pie: tm('context_menu.pie_chart'),
    area: tm('context_menu.area_chart'),
  };

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="chart-list-panel">
      <div className="flex shrink-0 flex-wrap items-center gap-1 border-b p-2">
        <div className="relative w-full">
          <Search className="absolute left-2 top-2 h-4 w-4 text-muted-foreground" />
          <Input
            className="h-8 pl-7 pr-7"
            value={search}
            placeholder={t('chartList.search')}
            data-testid="chart-list-search"
            onChange={(event) => setSearch(event.target.value)}
          />
          {search && (
            <button
              type="button"
              className="absolute right-2 top-2 text-muted-foreground hover:text-foreground"
              aria-label={t('chartList.clearSearch')}
              onClick={() => setSearch('')}
            >
              <X className="h-4 w-4" />
            </button>
          )}
        </div>
        <FilterMenu
          title={tm('context_menu.type_filter')}
          active={typeFilter !== 'all'}
          activeVariant="secondary"
          className={cn('h-8 w-8', typeFilter !== 'all' && 'text-primary')}
          testId="chart-list-type-filter"
          choices={(['all', ...SAVED_CHART_TYPES] as const).map((type) => ({ value: type, label: filterLabels[type] }))}
          onChoose={setTypeFilter}
        />
        <Button
          size="icon"
          variant="ghost"
          className="h-8 w-8"
          title={t('chartList.refresh')}
          onClick={() => setCharts(loadCharts())}
        >
          <RefreshCw className="h-4 w-4" />
        </Button>
        <Button size="sm" className="ml-auto h-8" data-testid="chart-list-create" onClick={() => setCreating(true)}>
          <Plus className="mr-1 h-4 w-4" />
          {t('chartList.create')}
        </Button>
      </div>
      <div className="min-h-0 flex-1 space-y-2 overflow-auto p-2">
        {shown.length === 0 ? (
          <div className="flex flex-col items-center gap-1 p-8 text-center text-sm text-muted-foreground">
            <BarChart3 className="h-10 w-10 opacity-40" />
            <div>{search || typeFilter !== 'all' ? t('chartList.noMatch') : t('chartList.empty')}</div>
            <div className="text-xs">{t('chartList.emptyHint')}</div>
          </div>
        ) : (
          shown.map((chart) => (
            <Card key={chart.id} className="p-2" data-testid="saved-chart">
              <div className="flex items-center gap-2 text-sm">
                {TYPE_ICONS[chart.type]}
                <span className="min-w-0 flex-1 truncate font-medium" data-testid="saved-chart-title">
                  {chart.title}
                </span>
                <DropdownMenu>
                  <DropdownMenuTrigger asChild>
                    <Button
                      size="icon-sm"
                      variant="ghost"
                      aria-label={t('chartList.actions')}
                      data-testid="saved-chart-menu"
                    >
                      <MoreVertical className="h-4 w-4" />
                    </Button>
                  </DropdownMenuTrigger>
                  <DropdownMenuContent align="end">
                    <DropdownMenuItem onSelect={() => setPreview(chart)}>
                      <Eye className="mr-2 h-4 w-4" />
                      {tm('context_menu.preview')}
                    </DropdownMenuItem>
                    <DropdownMenuItem data-action="refresh" onSelect={() => void refresh(chart)}>
                      <RefreshCw className="mr-2 h-4 w-4" />
                      {tm('context_menu.refresh')}
                    </DropdownMenuItem>
                    <DropdownMenuItem
                      data-action="rename"
                      onSelect={() => setRenaming({ id: chart.id, title: chart.title })}
                    >
                      <Pencil className="mr-2 h-4 w-4" />
                      {t('chartList.rename')}
                    </DropdownMenuItem>
                    <DropdownMenuItem data-action="delete" className="text-destructive" onSelect={() => remove(chart)}>
                      <Trash2 className="mr-2 h-4 w-4" />
                      {tm('context_menu.delete')}
                    </DropdownMenuItem>
                  </DropdownMenuContent>
                </DropdownMenu>
              </div>
              <div className="mt-1 flex items-center gap-2 text-xs text-muted-foreground">
                <Badge variant="outline" className="max-w-[60%] truncate">
                  {chart.database}
                </Badge>
                <span className="ml-auto shrink-0">{shortDate(chart.updatedAt, i18n.language || 'en-US')}</span>
              </div>
              <SavedChartCanvas chart={chart} height={128} dark={dark} />
            </Card>
          ))
        )}
      </div>
      {running && (
        <div className="flex shrink-0 items-center justify-center gap-2 border-t p-2 text-xs text-muted-foreground">
          <Loader2 className="h-4 w-4 animate-spin" />
        </div>
      )}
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
            <Button onClick={rename} disabled={!renaming?.title.trim()} data-testid="chart-rename-save">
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
            onKeyDown={(event) => event.key === 'Enter' && rename()}
          />
        </Field>
      </DialogFrame>
      <Dialog open={creating} onOpenChange={setCreating}>
        <DialogContent className="max-w-lg" data-testid="chart-create-dialog">
          <DialogHeader>
            <DialogTitle>{t('chartList.createTitle')}</DialogTitle>
          </DialogHeader>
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
          <DialogFooter>
            <Button variant="outline" onClick={() => setCreating(false)}>
              {t('chartList.cancel')}
            </Button>
            <Button disabled={running} data-testid="chart-form-submit" onClick={() => void create()}>
              {running && <Loader2 className="mr-1 h-4 w-4 animate-spin" />}
              {t('chartList.submit')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <DialogFrame
        open={preview !== null}
        onClose={() => setPreview(null)}
        testId="chart-preview-dialog"
        className="max-w-3xl"
        title={preview?.title}
      >
        {preview && <SavedChartCanvas chart={preview} height={384} dark={dark} />}
      </DialogFrame>
    </div>
  );
}
