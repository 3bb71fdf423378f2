// An object's preview, and the video player with its playlist.
import { Download, Filter, Info, Link, ListVideo, Loader2, type LucideIcon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type RefObject } from 'react';

import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@components';
import { logger, showMessage, userErrorText } from '@core';

import { S3Service, type S3Object } from '../../api/s3Service';
import { extensionOf, formatFileSize, formatTime, isVideoFile, revokePreviewUrl } from '../../utils/files';
import { getPreviewTags, loadFilePreview, type PreviewResult } from '../../utils/preview';
import { installPreviewGuards, removePreviewGuards } from '../../utils/previewGuards';
import { tempFileCache } from '../../utils/tempFileCache';
import {
  buildVideoPlaylist,
  filterVideos,
  getVideoFormats,
  needsVideoMeta,
  removeFromPlaylist,
  shuffleVideos,
  type VideoFilter,
} from '../../utils/video';
import { loadVideoMeta } from '../../utils/videoMeta';
import { FileIcon } from '../FileIcon';
import type { BrowserActions, BrowserOps } from '../../hooks/useS3Actions';
import { VideoFilterPanel, VideoInfoPanel, VideoPlaylistPanel } from '../VideoPanels';
import { VideoPlayer } from '../VideoPlayer';
import { SharePanel } from './ShareDialog';
import { MarkdownPreview } from '../MarkdownPreview';

const isMarkdown = (name: string) => extensionOf(name) === 'md';

type SidePanel = 'info' | 'playlist' | 'filter';

/** Loads the object's preview and its tags; a preview left behind by a closed dialog goes. */
function usePreviewLoad(ops: BrowserOps, entry: S3Object, onClose: () => void) {
  const { t, connectionId, bucket, caps } = ops;
  const [preview, setPreview] = useState<PreviewResult | null>(null);
  const [preparing, setPreparing] = useState(false);
  const [tags, setTags] = useState<Record<string, string>>({});
  const [videoElement, setVideoElement] = useState<HTMLVideoElement | null>(null);
  const isVideo = isVideoFile(entry);
  useEffect(() => {
    let live = true;
    let made: string | null = null;
    setPreview(null);
    setPreparing(false);
    setTags({});
    setVideoElement(null);
    if (bucket && caps.tagging)
      void getPreviewTags(connectionId, bucket, entry.key).then((found) => live && setTags(found));
    if (isVideo) setPreparing(true);
    loadFilePreview(connectionId, bucket, entry)
      .then((result) => {
        if (!live) {
          if (result.type === 'blob') revokePreviewUrl(result.content);
          if (result.tempFilePath) void tempFileCache.removeFile(result.tempFilePath);
          return;
        }
        if (result.type === 'blob') made = result.content;
        if (result.tempFilePath) ops.previewTemp.current = result.tempFilePath;
        setPreview(result);
      })
      .catch((failure: unknown) => {
        logger.error('preview failed', failure);
        if (!live) return;
        showMessage.error(`${t('s3:preview.failed')}: ${userErrorText(failure)}`);
        onClose();
      });
    return () => {
      live = false;
      revokePreviewUrl(made);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [connectionId, bucket, entry.key]);
  return { preview, preparing, tags, videoElement, setVideoElement };
}

/** Nothing inside the preview may take the application window elsewhere. */
function usePreviewGuards(container: RefObject<HTMLDivElement | null>, preview: PreviewResult | null, t: Translate) {
  useEffect(() => {
    if (!preview) return;
    const guards = installPreviewGuards(
      container.current,
      () => Array.from(container.current?.querySelectorAll('iframe') ?? []),
      preview.content,
      t,
    );
    return () => removePreviewGuards(guards);
  }, [container, preview, t]);
}

/** The playlist of a video preview: every one starts from the folder's videos in listing order. */
function usePlaylist(ops: BrowserOps, entry: S3Object) {
  const initial = useMemo(() => buildVideoPlaylist(ops.listing, entry), [ops.listing, entry]);
  const [playlist, setPlaylist] = useState<S3Object[]>(initial.playlist);
  const [unfiltered, setUnfiltered] = useState<S3Object[]>(initial.playlist);
  const [index, setIndex] = useState(initial.index);
  // The side panel stays as it was when another video of the playlist is shown.
  const [panel, setPanel] = useState<SidePanel | null>('info');
  useEffect(() => {
    setPlaylist(initial.playlist);
    setUnfiltered(initial.playlist);
    setIndex(initial.index);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [entry.key]);
  const playAt = (list: S3Object[], at: number) => {
    const target = list[at];
    if (target && target.key !== entry.key) ops.preview(target);
  };
  const handlers = {
    onSelect: (at: number) => playAt(playlist, at),
    onRemove: (at: number) => {
      const removed = removeFromPlaylist(playlist, at, index);
      if (removed.next) {
        // Previewing another video builds the whole playlist again.
        if (removed.next.key !== entry.key) ops.preview(removed.next);
        return;
      }
      setPlaylist(removed.list);
      setUnfiltered((current) => current.filter((item) => item.key !== playlist[at]?.key));
      setIndex(removed.current);
    },
    onClear: () => {
      setPlaylist([]);
      setUnfiltered([]);
      setIndex(0);
    },
    onShuffle: () => {
      const current = playlist[index];
      const mixed = shuffleVideos(playlist);
      setPlaylist(mixed);
      setIndex(
        Math.max(
          0,
          mixed.findIndex((item) => item.key === current?.key),
        ),
      );
    },
    onMoveUp: (at: number) => setPlaylist((list) => moveItem(list, at, at - 1, index, setIndex)),
    onMoveDown: (at: number) => setPlaylist((list) => moveItem(list, at, at + 1, index, setIndex)),
  };
  const filtering = useVideoFilter(ops, entry.key, unfiltered, (videos) => {
    setPlaylist(videos);
    setIndex(0);
  });
  return { playlist, unfiltered, index, playAt, handlers, filtering, panel, setPanel };
}

// A read link lives long enough for the element to fetch the header.
const META_LINK_SECONDS = 600;

/**
 * Applies a filter to the playlist. A resolution or duration choice first reads the header of
 * each candidate; only the latest Apply or Clear takes effect, and none once another video is shown.
 */
function useVideoFilter(ops: BrowserOps, shown: string, unfiltered: S3Object[], show: (videos: S3Object[]) => void) {
  const [reading, setReading] = useState<{ done: number; total: number } | null>(null);
  const [unreadable, setUnreadable] = useState(0);
  const latest = useRef(0);
  // Another video builds the whole playlist again: what was being read or counted is over.
  useEffect(() => {
    latest.current += 1;
    setReading(null);
    setUnreadable(0);
  }, [shown]);
  const apply = async (filter: VideoFilter) => {
    const turn = ++latest.current;
    const { resolution: _resolution, durationRange: _duration, ...plain } = filter;
    const candidates = filterVideos(unfiltered, plain).videos;
    if (!needsVideoMeta(filter) || candidates.length === 0) {
      setReading(null);
      setUnreadable(0);
      show(candidates);
      return;
    }
    const { connectionId, bucket } = ops;
    setReading({ done: 0, total: candidates.length });
    const found = await loadVideoMeta(
      candidates,
      `${connectionId}\u0000${bucket}`,
      async (entry) =>
        (await S3Service.generatePresignedUrl(connectionId, bucket, entry.key, 'get', META_LINK_SECONDS)).url,
      (done) => turn === latest.current && setReading({ done, total: candidates.length }),
    );
    if (turn !== latest.current) return;
    const result = filterVideos(candidates, filter, (entry) => found.get(entry.key));
    setReading(null);
    setUnreadable(result.unreadable);
    show(result.videos);
  };
  return { apply: (filter: VideoFilter) => void apply(filter), reading, unreadable };
}

type Translate = BrowserOps['t'];
type Playlist = ReturnType<typeof usePlaylist>;
type Loaded = ReturnType<typeof usePreviewLoad>;

const PANEL_ICONS: Record<SidePanel, LucideIcon> = { info: Info, playlist: ListVideo, filter: Filter };
const PANEL_KEYS: Record<SidePanel, string> = {
  info: 's3:video_info.button',
  playlist: 's3:playlist.button',
  filter: 's3:video_filter.button',
};

function VideoPreview(props: { ops: BrowserOps; entry: S3Object; loaded: Loaded; list: Playlist; src: string }) {
  const { ops, entry, loaded, list } = props;
  const { t } = ops;
  const { playlist, unfiltered, index, playAt } = list;
  const { panel, setPanel } = list;
  const tempFilePath = loaded.preview?.tempFilePath;
  return (
    <div className="flex gap-3">
      <div className="min-w-0 flex-1">
        <VideoPlayer
          src={props.src}
          object={{ ...entry, tags: loaded.tags }}
          {...(tempFilePath ? { tempFilePath } : {})}
          playlist={playlist}
          currentIndex={index}
          hasNext={index < playlist.length - 1}
          hasPrevious={index > 0}
          onNext={() => playAt(playlist, index + 1)}
          onPrevious={() => playAt(playlist, index - 1)}
          onVideoReady={loaded.setVideoElement}
        />
        <div className="mt-2 flex gap-1">
          {(['info', 'playlist', 'filter'] as const).map((name) => {
            const Icon = PANEL_ICONS[name];
            return (
              <Button
                key={name}
                size="sm"
                variant={panel === name ? 'secondary' : 'ghost'}
                data-testid={`s3-video-panel-${name}`}
                onClick={() => setPanel((current) => (current === name ? null : name))}
              >
                <Icon className="mr-1 h-4 w-4" />
                {t(PANEL_KEYS[name])}
              </Button>
            );
          })}
        </div>
      </div>
      {panel ? (
        <aside className="w-72 shrink-0 rounded border p-3">
          {panel === 'info' ? (
            <VideoInfoPanel object={{ ...entry, tags: loaded.tags }} video={loaded.videoElement} />
          ) : null}
          {panel === 'playlist' ? (
            <VideoPlaylistPanel videos={playlist} currentIndex={index} {...list.handlers} />
          ) : null}
          {panel === 'filter' ? (
            <VideoFilterPanel
              availableFormats={getVideoFormats(unfiltered)}
              totalCount={unfiltered.length}
              filteredCount={playlist.length}
              maxFileSize={Math.max(0, ...unfiltered.map((item) => item.size))}
              onFilterChange={list.filtering.apply}
              reading={list.filtering.reading}
              unreadable={list.filtering.unreadable}
            />
          ) : null}
        </aside>
      ) : null}
    </div>
  );
}

function PreviewLoading({ entry, preparing, t }: { entry: S3Object; preparing: boolean; t: Translate }) {
  return (
    <div className="flex items-center justify-center gap-2 p-10 text-sm" data-testid="s3-preview-loading">
      <Loader2 className="h-5 w-5 animate-spin" />
      {isVideoFile(entry) ? (
        <span className="flex flex-col">
          <span>{t(preparing ? 's3:preview.preparing_video' : 's3:preview.downloading_video')}</span>
          <span className="text-xs text-muted-foreground">
            {t('s3:preview.video_size_hint', { size: (entry.size / 1048576).toFixed(1) })}
          </span>
        </span>
      ) : (
        t('s3:preview.loading')
      )}
    </div>
  );
}

// A PDF runs the browser's viewer, which needs scripts; a sheet is markup only.
const FRAMES = {
  pdf: { sandbox: 'allow-scripts allow-same-origin', className: 'h-[65vh] w-full border-0' },
  sheet: { sandbox: 'allow-same-origin', className: 'h-[65vh] w-full rounded border bg-white' },
} as const;

/** What the preview shows for the object's kind. */
function PreviewBody(props: { ops: BrowserOps; entry: S3Object; loaded: Loaded; list: Playlist }) {
  const { ops, entry, loaded } = props;
  const { t } = ops;
  const preview = loaded.preview;
  if (!preview) return <PreviewLoading entry={entry} preparing={loaded.preparing} t={t} />;
  switch (preview.kind) {
    case 'image':
      return (
        <img
          src={preview.content}
          alt={entry.name}
          className="mx-auto object-contain"
          style={{ maxHeight: '65vh' }}
          data-testid="s3-preview-image"
        />
      );
    case 'video':
      return <VideoPreview {...props} src={preview.content} />;
    case 'audio':
      return <audio src={preview.content} controls className="w-full" data-testid="s3-preview-audio" />;
    case 'pdf':
    case 'sheet': {
      const frame = FRAMES[preview.kind];
      return (
        <iframe
          title={entry.name}
          src={preview.content}
          sandbox={frame.sandbox}
          referrerPolicy="no-referrer"
          className={frame.className}
          data-testid={`s3-preview-${preview.kind}`}
        />
      );
    }
    case 'text':
      return (
        <div>
          <div className="mb-1 text-xs uppercase text-muted-foreground">{extensionOf(entry.name)}</div>
          {isMarkdown(entry.name) ? (
            <MarkdownPreview source={preview.content} />
          ) : (
            <pre
              className="max-h-[600px] overflow-auto rounded bg-muted p-3 font-mono text-xs whitespace-pre-wrap"
              data-testid="s3-preview-text"
            >
              {preview.content}
            </pre>
          )}
        </div>
      );
    default:
      return (
        <div className="p-8 text-center text-sm text-muted-foreground">
          <p>{t('s3:preview.not_supported')}</p>
          <p>{t('s3:preview.download_to_view')}</p>
        </div>
      );
  }
}

function PreviewTags({ tags }: { tags: Record<string, string> }) {
  if (Object.keys(tags).length === 0) return null;
  return (
    <div className="flex flex-wrap gap-1" data-testid="s3-preview-tags">
      {Object.entries(tags).map(([key, value]) => (
        <span key={key} className="rounded bg-muted px-2 py-0.5 text-xs">
          {key}: {value}
        </span>
      ))}
    </div>
  );
}

export function PreviewDialog({
  ops,
  actions,
  entry,
  onClose,
}: {
  ops: BrowserOps;
  actions: BrowserActions;
  entry: S3Object;
  onClose(): void;
}) {
  const { t, caps } = ops;
  const [sharing, setSharing] = useState(false);
  const list = usePlaylist(ops, entry);
  const loaded = usePreviewLoad(ops, entry, onClose);
  const container = useRef<HTMLDivElement>(null);
  usePreviewGuards(container, loaded.preview, t);
  const ext = extensionOf(entry.name);
  const closeAndForget = () => {
    const temp = ops.previewTemp.current;
    if (temp) {
      ops.previewTemp.current = null;
      void tempFileCache.removeFile(temp);
    }
    onClose();
  };
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className={isVideoFile(entry) ? 'max-w-6xl' : 'max-w-4xl'} data-testid="s3-preview-dialog">
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2 truncate pr-8">
            <FileIcon entry={entry} />
            <span className="truncate">{entry.name}</span>
          </DialogTitle>
          <DialogDescription>
            {formatFileSize(entry.size)} · {formatTime(entry.lastModified)} · {ext ? ext.toUpperCase() : 'Unknown'}
          </DialogDescription>
        </DialogHeader>
        <div className="flex gap-2">
          {caps.downloadObject ? (
            <Button size="sm" variant="outline" onClick={() => void actions.download([entry])}>
              <Download className="mr-1 h-4 w-4" />
              {t('s3:download.title')}
            </Button>
          ) : null}
          {caps.presignedUrl ? (
            <Button size="sm" variant="outline" data-testid="s3-preview-share" onClick={() => setSharing(true)}>
              <Link className="mr-1 h-4 w-4" />
              {t('s3:presigned_url.generate')}
            </Button>
          ) : null}
        </div>
        <PreviewTags tags={loaded.tags} />
        <div ref={container} className="min-h-0 overflow-auto">
          <PreviewBody ops={ops} entry={entry} loaded={loaded} list={list} />
        </div>
        <DialogFooter>
          {sharing ? (
            <SharePanel ops={ops} entry={entry} />
          ) : (
            <Button variant="outline" onClick={closeAndForget} data-testid="s3-preview-close">
              {t('common:close')}
            </Button>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** Moves one playlist entry, keeping the same video current. */
function moveItem(
  list: S3Object[],
  from: number,
  to: number,
  current: number,
  setCurrent: (index: number) => void,
): S3Object[] {
  if (to < 0 || to >= list.length) return list;
  const next = [...list];
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item!);
  if (current === from) setCurrent(to);
  else if (current === to) setCurrent(from);
  return next;
}
