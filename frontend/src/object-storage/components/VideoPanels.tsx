// The side panels of a video preview: what the video is, the playlist of the folder, a filter.
import { ArrowDown, ArrowUp, Play, Shuffle, Trash2, X } from 'lucide-react';
import { useEffect, useState, type ReactElement } from 'react';

import { Button, ScrollArea } from '@components';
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
import { ChoiceField, FilterFooter, FormatChoices, SizeRange } from './videoPanels/FilterParts';
import { MIB, sizeTopOf, useVideoFilter } from './videoPanels/useVideoFilter';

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
  const top = sizeTopOf(maxFileSize);
  const filter = useVideoFilter(top, onFilterChange);
  const resolutionLabel = (value: ResolutionChoice) => (value === 'All' ? t('s3:video_filter.all_resolutions') : value);
  const durationLabel = (value: DurationChoice) =>
    value === 'all' ? t('s3:video_filter.all_durations') : t(`s3:video_filter.${value}`);
  return (
    <div className="flex flex-col gap-3 text-xs" data-testid="s3-video-filter">
      <div className="text-sm font-medium">{t('s3:video_filter.title')}</div>
      <FormatChoices available={availableFormats} chosen={filter.formats} onChange={filter.setFormats} />
      <ChoiceField
        label={t('s3:video_filter.resolution')}
        value={filter.resolution}
        choices={RESOLUTIONS}
        labelOf={resolutionLabel}
        onChange={filter.setResolution}
      />
      <ChoiceField
        label={t('s3:video_filter.duration')}
        value={filter.duration}
        choices={DURATIONS}
        labelOf={durationLabel}
        onChange={filter.setDuration}
      />
      <SizeRange top={top} range={filter.range} onChange={filter.setRange} />
      <FilterFooter
        changed={filter.changed}
        reading={reading}
        unreadable={unreadable}
        totalCount={totalCount}
        filteredCount={filteredCount}
        onApply={filter.apply}
        onClear={filter.clear}
      />
    </div>
  );
}
