// The side panels of a video preview: what the video is, the playlist of the folder, a filter.
import { ArrowDown, ArrowUp, Loader2, Play, Shuffle, Trash2, X } from 'lucide-react';
import { useEffect, useState, type ReactElement } from 'react';

import {
  Button,
  Checkbox,
  Label,
  ScrollArea,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Slider,
} from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';

import type { S3Object } from '../api/s3Service';
import { formatFileSize, formatTime } from '../utils/files';
import {
  bitRateOf,
  formatDuration,
  resolutionClass,
  type DurationChoice,
  type ResolutionChoice,
  type VideoFilter,
} from '../utils/video';
import { FileIcon } from './FileIcon';

function Row({ label, children }: { label: string; children: ReactElement | string }): ReactElement {
  return (
    <div className="flex justify-between gap-3 py-1 text-xs">
      <span className="shrink-0 text-muted-foreground">{label}</span>
      <span className="min-w-0 truncate text-right">{children}</span>
    </div>
  );
}

export function VideoInfoPanel({ object, video }: { object: S3Object; video: HTMLVideoElement | null }): ReactElement {
  const { t } = useTranslation('s3');
  const [meta, setMeta] = useState<{ width: number; height: number; duration: number } | null>(null);
  useEffect(() => {
    if (!video) return;
    const read = () =>
      video.readyState >= 1 &&
      setMeta({ width: video.videoWidth, height: video.videoHeight, duration: video.duration });
    read();
    video.addEventListener('loadedmetadata', read);
    return () => video.removeEventListener('loadedmetadata', read);
  }, [video]);
  const dot = object.name.lastIndexOf('.');
  const format = dot >= 0 ? object.name.slice(dot + 1).toUpperCase() : 'Unknown';
  const rate = meta ? bitRateOf(object.size, meta.duration) : null;
  return (
    <div className="flex flex-col" data-testid="s3-video-info">
      <div className="mb-2 text-sm font-medium">{t('s3:video_info.title')}</div>
      <Row label={t('s3:video_info.name')}>{object.name}</Row>
      <Row label={t('s3:video_info.size')}>{formatFileSize(object.size)}</Row>
      {meta && Number.isFinite(meta.duration) ? (
        <Row label={t('s3:video_info.duration')}>{formatDuration(meta.duration)}</Row>
      ) : null}
      {meta && meta.width > 0 ? (
        <Row label={t('s3:video_info.resolution')}>
          {`${meta.width} × ${meta.height} (${resolutionClass(meta.width, meta.height)})`}
        </Row>
      ) : null}
      <Row label={t('s3:video_info.format')}>{format}</Row>
      <Row label={t('s3:video_info.modified')}>{formatTime(object.lastModified)}</Row>
      {rate !== null ? <Row label={t('s3:video_info.bit_rate')}>{`${rate} kbps`}</Row> : null}
      {object.tags && Object.keys(object.tags).length > 0 ? (
        <div className="mt-2 flex flex-wrap gap-1">
          {Object.entries(object.tags).map(([key, value]) => (
            <span key={key} className="rounded bg-muted px-2 py-0.5 text-xs">
              {key}: {value}
            </span>
          ))}
        </div>
      ) : null}
    </div>
  );
}

export interface VideoPlaylistPanelProps {
  videos: S3Object[];
  currentIndex: number;
  onSelect(index: number): void;
  onRemove?: (index: number) => void;
  onClear?: () => void;
  onShuffle?: () => void;
  onMoveUp?: (index: number) => void;
  onMoveDown?: (index: number) => void;
}

export function VideoPlaylistPanel({
  videos,
  currentIndex,
  onSelect,
  onRemove,
  onClear,
  onShuffle,
  onMoveUp,
  onMoveDown,
}: VideoPlaylistPanelProps): ReactElement {
  const { t } = useTranslation('s3');
  return (
    <div className="flex flex-col" data-testid="s3-video-playlist">
      <div className="mb-2 flex items-center justify-between">
        <span className="text-sm font-medium">{t('s3:playlist.title', { count: videos.length })}</span>
        <span className="flex gap-1">
          {onShuffle ? (
            <Button
              size="icon"
              variant="ghost"
              className="h-7 w-7"
              title={t('s3:playlist.shuffle')}
              onClick={onShuffle}
            >
              <Shuffle className="h-4 w-4" />
            </Button>
          ) : null}
          {onClear ? (
            <Button size="icon" variant="ghost" className="h-7 w-7" title={t('s3:playlist.clear')} onClick={onClear}>
              <Trash2 className="h-4 w-4" />
            </Button>
          ) : null}
        </span>
      </div>
      {videos.length === 0 ? (
        <p className="text-xs text-muted-foreground">{t('s3:playlist.empty')}</p>
      ) : (
        <ScrollArea className="h-[400px]">
          <ul className="flex flex-col gap-0.5 pr-2">
            {videos.map((entry, index) => (
              <PlaylistEntry
                key={`${entry.key}-${index}`}
                entry={entry}
                index={index}
                current={index === currentIndex}
                last={index === videos.length - 1}
                {...{ onSelect, onRemove, onMoveUp, onMoveDown }}
              />
            ))}
          </ul>
        </ScrollArea>
      )}
    </div>
  );
}

function PlaylistEntry(
  props: Pick<VideoPlaylistPanelProps, 'onSelect' | 'onRemove' | 'onMoveUp' | 'onMoveDown'> & {
    entry: S3Object;
    index: number;
    current: boolean;
    last: boolean;
  },
): ReactElement {
  const { t } = useTranslation('s3');
  const { entry, index, current, onMoveUp, onMoveDown, onRemove } = props;
  return (
    <li
      data-testid="s3-playlist-entry"
      data-current={current}
      className={cn(
        'group flex cursor-pointer items-center gap-2 rounded px-2 py-1 text-xs hover:bg-muted',
        current && 'bg-primary/10 font-medium',
      )}
      onClick={() => props.onSelect(index)}
    >
      <span className="w-5 shrink-0 text-center tabular-nums text-muted-foreground">
        {current ? <Play className="h-3 w-3 fill-current text-primary" /> : String(index + 1).padStart(2, '0')}
      </span>
      <FileIcon entry={entry} />
      <span className="min-w-0 flex-1 truncate">{entry.name}</span>
      <span className="shrink-0 text-muted-foreground group-hover:hidden">{formatFileSize(entry.size)}</span>
      {!current ? (
        <span className="hidden shrink-0 gap-0.5 group-hover:flex" onClick={(event) => event.stopPropagation()}>
          {onMoveUp && index > 0 ? (
            <IconAction title={t('s3:playlist.move_up')} onClick={() => onMoveUp(index)}>
              <ArrowUp className="h-3 w-3" />
            </IconAction>
          ) : null}
          {onMoveDown && !props.last ? (
            <IconAction title={t('s3:playlist.move_down')} onClick={() => onMoveDown(index)}>
              <ArrowDown className="h-3 w-3" />
            </IconAction>
          ) : null}
          {onRemove ? (
            <IconAction title={t('s3:playlist.remove')} onClick={() => onRemove(index)}>
              <X className="h-3 w-3" />
            </IconAction>
          ) : null}
        </span>
      ) : null}
    </li>
  );
}

function IconAction({ title, onClick, children }: { title: string; onClick(): void; children: ReactElement }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      className="rounded p-0.5 hover:bg-background"
      onClick={onClick}
    >
      {children}
    </button>
  );
}

const RESOLUTIONS: ResolutionChoice[] = ['All', '4K', '2K', 'FullHD', 'HD', 'SD', 'Low'];
const DURATIONS: DurationChoice[] = ['all', 'short', 'medium', 'long'];
const MIB = 1024 * 1024;

export interface VideoFilterPanelProps {
  availableFormats: string[];
  onFilterChange(filter: VideoFilter): void;
  totalCount: number;
  filteredCount: number;
  maxFileSize?: number;
  /** Set while the candidates' headers are read for a resolution or duration choice. */
  reading?: { done: number; total: number } | null;
  /** How many candidates the last Apply left out because their header could not be read. */
  unreadable?: number;
}

/** A labelled select over a fixed list of choices. */
function ChoiceField<T extends string>(props: {
  label: string;
  value: T;
  choices: readonly T[];
  labelOf: (value: T) => string;
  onChange: (value: T) => void;
}): ReactElement {
  return (
    <div className="flex flex-col gap-1">
      <Label>{props.label}</Label>
      <Select value={props.value} onValueChange={(value) => props.onChange(value as T)}>
        <SelectTrigger className="h-8">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          {props.choices.map((value) => (
            <SelectItem key={value} value={value}>
              {props.labelOf(value)}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </div>
  );
}

function FormatChoices(props: {
  available: string[];
  chosen: string[];
  onChange: (update: (current: string[]) => string[]) => void;
}): ReactElement {
  return (
    <div className="flex flex-wrap gap-3">
      {props.available.map((format) => (
        <label key={format} className="flex items-center gap-1">
          <Checkbox
            checked={props.chosen.includes(format)}
            data-testid={`s3-filter-format-${format}`}
            onCheckedChange={(on) =>
              props.onChange((current) => (on ? [...current, format] : current.filter((item) => item !== format)))
            }
          />
          {format.toUpperCase()}
        </label>
      ))}
    </div>
  );
}

export function VideoFilterPanel({
  availableFormats,
  onFilterChange,
  totalCount,
  filteredCount,
  maxFileSize = 10 * 1024 * MIB,
  reading = null,
  unreadable = 0,
}: VideoFilterPanelProps): ReactElement {
  const { t } = useTranslation('s3');
  const top = Math.max(MIB, Math.ceil(maxFileSize / MIB) * MIB);
  const [formats, setFormats] = useState<string[]>([]);
  const [resolution, setResolution] = useState<ResolutionChoice>('All');
  const [duration, setDuration] = useState<DurationChoice>('all');
  const [range, setRange] = useState<[number, number]>([0, top]);
  const changed =
    formats.length > 0 || resolution !== 'All' || duration !== 'all' || range[0] !== 0 || range[1] !== top;
  const apply = () =>
    onFilterChange({
      ...(formats.length > 0 ? { formats } : {}),
      ...(resolution !== 'All' ? { resolution } : {}),
      ...(duration !== 'all' ? { durationRange: duration } : {}),
      ...(range[0] !== 0 ? { minSize: range[0] } : {}),
      ...(range[1] !== top ? { maxSize: range[1] } : {}),
    });
  const clear = () => {
    setFormats([]);
    setResolution('All');
    setDuration('all');
    setRange([0, top]);
    onFilterChange({});
  };
  const resolutionLabel = (value: ResolutionChoice) => (value === 'All' ? t('s3:video_filter.all_resolutions') : value);
  const durationLabel = (value: DurationChoice) =>
    value === 'all' ? t('s3:video_filter.all_durations') : t(`s3:video_filter.${value}`);
  return (
    <div className="flex flex-col gap-3 text-xs" data-testid="s3-video-filter">
      <div className="text-sm font-medium">{t('s3:video_filter.title')}</div>
      <FormatChoices available={availableFormats} chosen={formats} onChange={setFormats} />
      <ChoiceField
        label={t('s3:video_filter.resolution')}
        value={resolution}
        choices={RESOLUTIONS}
        labelOf={resolutionLabel}
        onChange={setResolution}
      />
      <ChoiceField
        label={t('s3:video_filter.duration')}
        value={duration}
        choices={DURATIONS}
        labelOf={durationLabel}
        onChange={setDuration}
      />
      <div className="flex flex-col gap-2">
        <Label>{t('s3:video_filter.size')}</Label>
        <Slider
          min={0}
          max={top}
          step={MIB}
          value={range}
          onValueChange={(value) => value.length === 2 && setRange([value[0]!, value[1]!])}
          aria-label={t('s3:video_filter.size')}
        />
        <div className="flex justify-between text-muted-foreground">
          <span>{formatFileSize(range[0])}</span>
          <span>{formatFileSize(range[1])}</span>
        </div>
      </div>
      <div className="flex gap-2">
        <Button size="sm" disabled={!changed || reading !== null} onClick={apply} data-testid="s3-filter-apply">
          {reading ? <Loader2 className="mr-1 h-3 w-3 animate-spin" /> : null}
          {t('s3:video_filter.apply_filter')}
        </Button>
        <Button size="sm" variant="outline" onClick={clear} data-testid="s3-filter-clear">
          {t('s3:video_filter.clear_filter')}
        </Button>
      </div>
      <div className="text-muted-foreground" data-testid="s3-filter-count">
        {reading
          ? t('s3:video_filter.reading', reading)
          : `${t('s3:video_filter.showing_results')}: ${filteredCount} / ${totalCount}`}
      </div>
      {!reading && unreadable > 0 ? (
        <div className="text-amber-600 dark:text-amber-400" role="status" data-testid="s3-filter-unreadable">
          {t('s3:video_filter.unreadable', { count: unreadable })}
        </div>
      ) : null}
    </div>
  );
}
