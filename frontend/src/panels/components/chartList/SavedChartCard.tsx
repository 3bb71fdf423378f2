import { BarChart3, Eye, MoreVertical, Pencil, RefreshCw, Trash2 } from 'lucide-react';
import type { ReactElement } from 'react';

import {
  Badge,
  Button,
  Card,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '@components';
import { useTranslation } from '@i18n';

import type { SavedChart } from '../../utils/chartList';
import { SavedChartCanvas, shortDate, TYPE_ICONS } from './parts';

interface SavedChartCardProps {
  chart: SavedChart;
  dark: boolean;
  onPreview: () => void;
  onRefresh: () => void;
  onRename: () => void;
  onDelete: () => void;
}

export function SavedChartCard({ chart, dark, onPreview, onRefresh, onRename, onDelete }: SavedChartCardProps) {
  const { t, i18n } = useTranslation('visualization');
  const { t: tm } = useTranslation('menu');
  return (
    <Card className="p-2" data-testid="saved-chart">
      <div className="flex items-center gap-2 text-sm">
        {TYPE_ICONS[chart.type]}
        <span className="min-w-0 flex-1 truncate font-medium" data-testid="saved-chart-title">
          {chart.title}
        </span>
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button size="icon-sm" variant="ghost" aria-label={t('chartList.actions')} data-testid="saved-chart-menu">
              <MoreVertical className="h-4 w-4" />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            <DropdownMenuItem onSelect={onPreview}>
              <Eye className="mr-2 h-4 w-4" />
              {tm('context_menu.preview')}
            </DropdownMenuItem>
            <DropdownMenuItem data-action="refresh" onSelect={onRefresh}>
              <RefreshCw className="mr-2 h-4 w-4" />
              {tm('context_menu.refresh')}
            </DropdownMenuItem>
            <DropdownMenuItem data-action="rename" onSelect={onRename}>
              <Pencil className="mr-2 h-4 w-4" />
              {t('chartList.rename')}
            </DropdownMenuItem>
            <DropdownMenuItem data-action="delete" className="text-destructive" onSelect={onDelete}>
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
  );
}

/** Nothing saved, or nothing that matches the search and type. */
export function ChartListEmpty({ filtered }: { filtered: boolean }): ReactElement {
  const { t } = useTranslation('visualization');
  return (
    <div className="flex flex-col items-center gap-1 p-8 text-center text-sm text-muted-foreground">
      <BarChart3 className="h-10 w-10 opacity-40" />
      <div>{filtered ? t('chartList.noMatch') : t('chartList.empty')}</div>
      <div className="text-xs">{t('chartList.emptyHint')}</div>
    </div>
  );
}
