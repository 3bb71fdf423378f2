// The video of a preview: in the desktop window a card that hands the cached file to the
// system's player; elsewhere a player in the page with its own controls and keys.
import {
  ChevronLeft,
  ChevronRight,
  Film,
  Loader2,
  Maximize,
  Minimize,
  Pause,
  PictureInPicture2,
  Play,
  Repeat,
  Repeat1,
  SkipBack,
  SkipForward,
  Volume2,
  VolumeX,
} from 'lucide-react';
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type ReactElement,
  type RefObject,
  type SyntheticEvent,
} from 'react';

import { Button, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger, Slider } from '@components';
import { cn, logger } from '@core';
import { useTranslation } from '@i18n';

import { inDesktopWindow, openPathWithSystem } from '../api/previewFiles';
import type { S3Object } from '../api/s3Service';
import { formatDuration, MEDIA_ERRORS } from '../utils/video';

export interface VideoPlayerProps {
  src: string;
  object: S3Object;
  tempFilePath?: string;
  onNext?: () => void;
  onPrevious?: () => void;
  hasNext?: boolean;
  hasPrevious?: boolean;
  playlist?: S3Object[];
  currentIndex?: number;
  onVideoReady?: (video: HTMLVideoElement) => void;
}

type RepeatMode = 'none' | 'one' | 'all';
const RATES = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2];
const TAG = '[VideoPlayer]';

export function VideoPlayer(props: VideoPlayerProps): ReactElement {
  if (inDesktopWindow() && props.tempFilePath) return <SystemPlayerCard {...props} tempFilePath={props.tempFilePath} />;
  return <InPagePlayer {...props} />;
}

function SystemPlayerCard({
  object,
  tempFilePath,
  onNext,
  onPrevious,
  hasNext = false,
  hasPrevious = false,
  playlist = [],
  currentIndex = 0,
}: VideoPlayerProps & { tempFilePath: string }): ReactElement {
  const { t } = useTranslation('s3');
  const [state, setState] = useState<'idle' | 'opening' | 'opened'>('idle');
  const openWithSystem = async () => {
    setState('opening');
    try {
      await openPathWithSystem(tempFilePath);
      logger.info(TAG, 'opened in the system player:', tempFilePath);
      setState('opened');
    } catch (error) {
      logger.error(TAG, 'opening in the system player failed', error);
      setState('idle');
    }
  };
  return (
    <div
      className="flex flex-col items-center gap-3 rounded-lg bg-zinc-900 p-8 text-zinc-100"
      data-testid="s3-system-player"
    >
      <Film className="h-12 w-12 text-zinc-400" />
      <div className="max-w-full truncate font-medium">{object.name}</div>
      <div className="text-sm text-zinc-400">{(object.size / 1048576).toFixed(2)} MB</div>
      <Button size="lg" onClick={() => void openWithSystem()} disabled={state === 'opening'}>
        {state === 'opening' ? <Loader2 className="mr-2 h-4 w-4 animate-spin" /> : <Play className="mr-2 h-4 w-4" />}
        {state === 'opening'
          ? t('s3:video_player.opening', { defaultValue: '正在打开...' })
          : t('s3:video_player.open_with_system_player', { defaultValue: '使用系统播放器打开' })}
      </Button>
      {state === 'opened' ? (
        <div className="text-sm text-green-400">
          {t('s3:video_player.opened_successfully', { defaultValue: '已在系统播放器中打开' })}
        </div>
      ) : null}
      <div className="text-xs text-zinc-400">{t('s3:video_player.system_player_hint')}</div>
      {playlist.length > 1 ? (
        <div className="flex items-center gap-3 text-sm">
          <Button size="sm" variant="secondary" disabled={!hasPrevious} onClick={onPrevious}>
            <ChevronLeft className="mr-1 h-4 w-4" />
            {t('s3:video_player.previous', { defaultValue: '上一个' })}
          </Button>
          <span>
            {currentIndex + 1} / {playlist.length}
          </span>
          <Button size="sm" variant="secondary" disabled={!hasNext} onClick={onNext}>
            {t('s3:video_player.next', { defaultValue: '下一个' })}
            <ChevronRight className="ml-1 h-4 w-4" />
          </Button>
        </div>
      ) : null}
    </div>
  );
}

type VideoRef = RefObject<HTMLVideoElement | null>;

/** What the video element reports: time, length, volume, size, buffering and failure. */
function usePlayerState(src: string, video: VideoRef) {
  const [playing, setPlaying] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [currentTime, setCurrentTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [volume, setVolume] = useState(1);
  const [muted, setMuted] = useState(false);
  const [fullscreen, setFullscreen] = useState(false);
  const [rate, setRate] = useState(1);
  const [repeat, setRepeat] = useState<RepeatMode>('none');
  const [buffering, setBuffering] = useState(true);
  const [size, setSize] = useState<{ width: number; height: number; duration: number } | null>(null);
  // A new address starts from the beginning.
  useEffect(() => {
    setCurrentTime(0);
    setDuration(0);
    setPlaying(false);
    setBuffering(true);
    setSize(null);
    setFailure(null);
    video.current?.load();
  }, [src, video]);
  return {
    ...{ playing, setPlaying, failure, setFailure, currentTime, setCurrentTime, duration, setDuration },
    ...{ volume, setVolume, muted, setMuted, fullscreen, setFullscreen, rate, setRate, repeat, setRepeat },
    ...{ buffering, setBuffering, size, setSize },
  };
}

type PlayerState = ReturnType<typeof usePlayerState>;

/** Play, seek, volume, mute, full screen and picture in picture, on the element itself. */
function usePlayerCommands(video: VideoRef, box: RefObject<HTMLDivElement | null>) {
  const togglePlay = useCallback(() => {
    const element = video.current;
    if (!element) return;
    if (element.paused) void element.play().catch((error: unknown) => logger.warn(TAG, 'play refused', error));
    else element.pause();
  }, [video]);
  const seekBy = useCallback(
    (delta: number) => {
      const element = video.current;
      if (!element) return;
      element.currentTime = Math.min(Math.max(0, element.currentTime + delta), element.duration || 0);
    },
    [video],
  );
  const changeVolume = useCallback(
    (value: number) => {
      const element = video.current;
      const next = Math.min(1, Math.max(0, value));
      if (element) {
        element.volume = next;
        if (element.muted && next > 0) element.muted = false;
      }
    },
    [video],
  );
  const toggleMute = useCallback(() => {
    if (video.current) video.current.muted = !video.current.muted;
  }, [video]);
  const toggleFullscreen = useCallback(() => {
    const element = box.current;
    if (!element) return;
    if (!document.fullscreenEnabled || !element.requestFullscreen) {
      logger.warn(TAG, 'Fullscreen API not supported in this environment');
      return;
    }
    if (document.fullscreenElement) void document.exitFullscreen();
    else void element.requestFullscreen().catch((error: unknown) => logger.warn(TAG, 'fullscreen refused', error));
  }, [box]);
  const togglePictureInPicture = useCallback(() => {
    const element = video.current;
    if (!element || !document.pictureInPictureEnabled || !element.requestPictureInPicture) {
      logger.warn(TAG, 'Picture-in-Picture API not available');
      return;
    }
    if (document.pictureInPictureElement) void document.exitPictureInPicture();
    else void element.requestPictureInPicture().catch((error: unknown) => logger.warn(TAG, 'PiP refused', error));
  }, [video]);
  return { togglePlay, seekBy, changeVolume, toggleMute, toggleFullscreen, togglePictureInPicture };
}

type Commands = ReturnType<typeof usePlayerCommands>;

/** The player's keys, outside text fields, and the full-screen state the document reports. */
function usePlayerKeys(
  video: VideoRef,
  box: RefObject<HTMLDivElement | null>,
  commands: Commands,
  setFullscreen: (on: boolean) => void,
  { hasNext = false, hasPrevious = false, onNext, onPrevious }: VideoPlayerProps,
) {
  const { togglePlay, seekBy, changeVolume, toggleMute, toggleFullscreen } = commands;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable)) return;
      const element = video.current;
      if (!element) return;
      const actions: Record<string, (() => void) | undefined> = {
        ' ': togglePlay,
        k: togglePlay,
        ArrowLeft: () => seekBy(-5),
        ArrowRight: () => seekBy(5),
        ArrowUp: () => changeVolume(element.volume + 0.1),
        ArrowDown: () => changeVolume(element.volume - 0.1),
        m: toggleMute,
        f: toggleFullscreen,
        n: hasNext ? onNext : undefined,
        p: hasPrevious ? onPrevious : undefined,
      };
      const action = actions[event.key];
      if (!action) return;
      event.preventDefault();
      action();
    };
    const onFullscreen = () => setFullscreen(document.fullscreenElement === box.current);
    window.addEventListener('keydown', onKey);
    document.addEventListener('fullscreenchange', onFullscreen);
    return () => {
      window.removeEventListener('keydown', onKey);
      document.removeEventListener('fullscreenchange', onFullscreen);
    };
  }, [
    video,
    box,
    setFullscreen,
    togglePlay,
    seekBy,
    changeVolume,
    toggleMute,
    toggleFullscreen,
    hasNext,
    hasPrevious,
    onNext,
    onPrevious,
  ]);
}

/** The controls hide three seconds after the mouse last moved, while the video plays. */
function useControlsAutoHide(video: VideoRef) {
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [controlsShown, setControlsShown] = useState(true);
  const showControls = useCallback(() => {
    setControlsShown(true);
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => {
      if (video.current && !video.current.paused) setControlsShown(false);
    }, 3000);
  }, [video]);
  useEffect(
    () => () => {
      if (hideTimer.current) clearTimeout(hideTimer.current);
    },
    [],
  );
  return { controlsShown, setControlsShown, showControls };
}

/** The element's events as the player's state reads them. */
function mediaEvents(
  state: PlayerState,
  video: VideoRef,
  props: VideoPlayerProps,
  t: (key: string, options?: Record<string, unknown>) => string,
) {
  const { hasNext = false, onNext, onVideoReady } = props;
  return {
    onPlay: () => state.setPlaying(true),
    onPause: () => state.setPlaying(false),
    onTimeUpdate: (event: SyntheticEvent<HTMLVideoElement>) => state.setCurrentTime(event.currentTarget.currentTime),
    onDurationChange: (event: SyntheticEvent<HTMLVideoElement>) => state.setDuration(event.currentTarget.duration),
    onLoadedMetadata: (event: SyntheticEvent<HTMLVideoElement>) => {
      const element = event.currentTarget;
      state.setDuration(element.duration);
      state.setSize({ width: element.videoWidth, height: element.videoHeight, duration: element.duration });
      element.playbackRate = state.rate;
      onVideoReady?.(element);
    },
    onVolumeChange: (event: SyntheticEvent<HTMLVideoElement>) => {
      state.setVolume(event.currentTarget.volume);
      state.setMuted(event.currentTarget.muted);
    },
    onWaiting: () => state.setBuffering(true),
    onCanPlay: () => {
      state.setBuffering(false);
      state.setFailure(null);
    },
    onPlaying: () => state.setBuffering(false),
    onEnded: () => {
      const element = video.current;
      if (state.repeat === 'one' && element) {
        element.currentTime = 0;
        void element.play();
      } else if (state.repeat === 'all' && hasNext && onNext) onNext();
      else state.setPlaying(false);
    },
    onError: () => {
      const code = video.current?.error?.code ?? 0;
      const known = MEDIA_ERRORS[code];
      logger.error(TAG, `media error ${code}: ${known?.name ?? 'unknown'}`);
      state.setBuffering(false);
      state.setFailure(t(known?.key ?? 's3:video_player.media_error.unknown'));
    },
  };
}

function InPagePlayer(props: VideoPlayerProps): ReactElement {
  const { src, object, playlist = [], currentIndex = 0 } = props;
  const { t } = useTranslation('s3');
  const video = useRef<HTMLVideoElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const state = usePlayerState(src, video);
  const commands = usePlayerCommands(video, box);
  usePlayerKeys(video, box, commands, state.setFullscreen, props);
  const { controlsShown, setControlsShown, showControls } = useControlsAutoHide(video);
  const { playing, failure, size } = state;
  const shownControls = controlsShown || !playing;
  return (
    <div
      ref={box}
      className="relative overflow-hidden rounded-lg bg-black"
      data-testid="s3-video-player"
      onMouseMove={showControls}
      onMouseLeave={() => playing && setControlsShown(false)}
    >
      <video
        ref={video}
        src={src}
        preload="auto"
        playsInline
        loop={state.repeat === 'one'}
        controlsList="nodownload"
        className="max-h-[60vh] w-full"
        data-testid="s3-preview-video"
        onClick={commands.togglePlay}
        {...mediaEvents(state, video, props, t)}
      />
      {failure ? (
        <div
          className="pointer-events-none absolute inset-0 flex items-center justify-center px-6 text-center text-sm text-white"
          data-testid="s3-video-error"
        >
          {t('s3:video_player.cannot_play', { reason: failure })}
        </div>
      ) : null}
      {state.buffering ? (
        <div className="pointer-events-none absolute inset-0 flex items-center justify-center">
          <Loader2 className="h-10 w-10 animate-spin text-white/80" />
        </div>
      ) : null}
      {(state.fullscreen || shownControls) && size ? (
        <div className="absolute left-0 right-0 top-0 truncate bg-gradient-to-b from-black/70 to-transparent px-3 py-2 text-xs text-white">
          {object.name} • {size.width}×{size.height}
          {playlist.length > 0 ? ` • ${currentIndex + 1}/${playlist.length}` : ''}
        </div>
      ) : null}
      <PlayerControls {...props} state={state} commands={commands} video={video} shown={shownControls} />
    </div>
  );
}

const NEXT_REPEAT: Record<RepeatMode, RepeatMode> = { none: 'one', one: 'all', all: 'none' };

function PlayerControls(
  props: VideoPlayerProps & { state: PlayerState; commands: Commands; video: VideoRef; shown: boolean },
): ReactElement {
  const { t } = useTranslation('s3');
  const { state, commands, video, hasNext = false, hasPrevious = false } = props;
  const { playing, muted, volume, currentTime, duration } = state;
  return (
    <div
      className={cn(
        'absolute bottom-0 left-0 right-0 flex flex-col gap-1 bg-gradient-to-t from-black/80 to-transparent px-3 pb-2 pt-6 text-white transition-opacity',
        props.shown ? 'opacity-100' : 'pointer-events-none opacity-0',
      )}
      data-testid="s3-video-controls"
    >
      <Slider
        min={0}
        max={duration > 0 && Number.isFinite(duration) ? duration : 100}
        step={0.1}
        value={[currentTime]}
        onValueChange={([value]) => {
          if (video.current && value !== undefined) video.current.currentTime = value;
        }}
        aria-label={t('s3:video_player.seek')}
      />
      <div className="flex items-center gap-1 text-xs">
        {hasPrevious ? (
          <PlayerButton title={t('s3:video_player.previous', { defaultValue: '上一个' })} onClick={props.onPrevious}>
            <SkipBack className="h-4 w-4" />
          </PlayerButton>
        ) : null}
        <PlayerButton
          title={playing ? t('s3:video_player.pause') : t('s3:video_player.play')}
          onClick={commands.togglePlay}
          testId="s3-video-play"
        >
          {playing ? <Pause className="h-4 w-4" /> : <Play className="h-4 w-4" />}
        </PlayerButton>
        {hasNext ? (
          <PlayerButton title={t('s3:video_player.next', { defaultValue: '下一个' })} onClick={props.onNext}>
            <SkipForward className="h-4 w-4" />
          </PlayerButton>
        ) : null}
        <PlayerButton
          title={muted ? t('s3:video_player.unmute') : t('s3:video_player.mute')}
          onClick={commands.toggleMute}
        >
          {muted || volume === 0 ? <VolumeX className="h-4 w-4" /> : <Volume2 className="h-4 w-4" />}
        </PlayerButton>
        <div className="w-20">
          <Slider
            min={0}
            max={1}
            step={0.01}
            value={[muted ? 0 : volume]}
            onValueChange={([value]) => value !== undefined && commands.changeVolume(value)}
            aria-label={t('s3:video_player.volume')}
          />
        </div>
        <span className="ml-2 tabular-nums" data-testid="s3-video-time">
          {formatDuration(currentTime)} / {formatDuration(duration)}
        </span>
        <PlayerModes state={state} commands={commands} video={video} />
      </div>
    </div>
  );
}

/** Repeat, speed, picture in picture and full screen, at the right of the controls. */
function PlayerModes({ state, commands, video }: { state: PlayerState; commands: Commands; video: VideoRef }) {
  const { t } = useTranslation('s3');
  const { repeat, rate, fullscreen } = state;
  return (
    <div className="ml-auto flex items-center gap-1">
      <PlayerButton
        title={t(`s3:video_player.repeat_${repeat}`)}
        onClick={() => state.setRepeat((mode) => NEXT_REPEAT[mode])}
        active={repeat !== 'none'}
      >
        {repeat === 'one' ? <Repeat1 className="h-4 w-4" /> : <Repeat className="h-4 w-4" />}
      </PlayerButton>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <button type="button" className="rounded px-1.5 py-1 hover:bg-white/20" title={t('s3:video_player.speed')}>
            {rate}x
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent>
          {RATES.map((value) => (
            <DropdownMenuItem
              key={value}
              onSelect={() => {
                state.setRate(value);
                if (video.current) video.current.playbackRate = value;
              }}
            >
              {value}x
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
      {!inDesktopWindow() ? (
        <PlayerButton title={t('s3:video_player.picture_in_picture')} onClick={commands.togglePictureInPicture}>
          <PictureInPicture2 className="h-4 w-4" />
        </PlayerButton>
      ) : null}
      <PlayerButton
        title={t(fullscreen ? 's3:video_player.exit_fullscreen' : 's3:video_player.fullscreen')}
        onClick={commands.toggleFullscreen}
      >
        {fullscreen ? <Minimize className="h-4 w-4" /> : <Maximize className="h-4 w-4" />}
      </PlayerButton>
    </div>
  );
}

function PlayerButton({
  title,
  onClick,
  children,
  active = false,
  testId,
}: {
  title: string;
  onClick?: () => void;
  children: ReactElement;
  active?: boolean;
  testId?: string;
}): ReactElement {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      data-testid={testId}
      className={cn('rounded p-1 hover:bg-white/20', active && 'text-sky-400')}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
