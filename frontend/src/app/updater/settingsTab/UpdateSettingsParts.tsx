// The updates page's cards: the manual check with its outcome, and the skipped versions; how the
// page words a time and a kept failure.
import { Loader2 } from 'lucide-react';
import type { ReactElement, ReactNode } from 'react';

import { Badge, Button } from '@components';
import { BackendFailure, type FailureRecord } from '@core';
import { useTranslation } from '@i18n';

import { updateCheckFailureText } from '../checkFailure';
import { withV } from '../releaseNotes';
import type { UpdateInfo, UpdaterSettings } from '../updaterService';

/** A kept failure in the page's language: from its record where it has one. */
export function storedFailureText(failure: { text: string; record: unknown }): string {
  const record = failure.record as FailureRecord | null;
  if (record && typeof record === 'object' && 'key' in record)
    return updateCheckFailureText(new BackendFailure(failure.text, record));
  return failure.text;
}

/** The time since `iso` as the settings page words it. */
export function timeSince(
  iso: string,
  now: number,
  t: (key: string, options?: Record<string, unknown>) => string,
): string {
  const then = new Date(iso).getTime();
  if (Number.isNaN(then)) return t('time_ago_unknown');
  const minutes = Math.floor((now - then) / 60_000);
  if (minutes >= 24 * 60) return t('time_ago_days', { count: Math.floor(minutes / (24 * 60)) });
  if (minutes >= 60) return t('time_ago_hours', { count: Math.floor(minutes / 60) });
  if (minutes >= 1) return t('time_ago_minutes', { count: minutes });
  return t('time_ago_just_now');
}

export function Card({
  title,
  children,
  testId,
}: {
  title: string;
  children?: ReactNode;
  testId?: string;
}): ReactElement {
  return (
    <section className="space-y-3 rounded-lg border p-4" data-testid={testId}>
      <h3 className="text-sm font-semibold">{title}</h3>
      {children}
    </section>
  );
}

function CheckResult({ result }: { result: UpdateInfo }) {
  const { t } = useTranslation('updater');
  return (
    <div className="flex flex-wrap items-center gap-2 text-sm" data-testid="update-check-result">
      <span>
        {result.available ? t('new_version_text', { version: withV(result.latest_version) }) : t('already_latest_text')}
      </span>
      <span className="text-muted-foreground">
        {t('currentVersion')} {withV(result.current_version)}
      </span>
      {result.is_skipped && <Badge variant="outline">{t('version_skipped_badge')}</Badge>}
    </div>
  );
}

interface CheckNowCardProps {
  settings: UpdaterSettings;
  checking: boolean;
  result: UpdateInfo | null;
  failure: string | null;
  onCheck: () => void;
}

export function CheckNowCard({ settings, checking, result, failure, onCheck }: CheckNowCardProps) {
  const { t } = useTranslation('updater');
  return (
    <Card title={t('check_now_title')}>
      <p className="text-sm text-muted-foreground" data-testid="update-last-success">
        {t('last_check_label')}{' '}
        {settings.last_check ? timeSince(settings.last_check, Date.now(), t) : t('time_ago_never')}
      </p>
      {!failure && settings.last_check_failure && (
        <p className="text-sm text-destructive" data-testid="update-last-failure">
          {t('last_failure_text', {
            when: timeSince(settings.last_check_failure.at, Date.now(), t),
            reason: storedFailureText(settings.last_check_failure),
          })}
        </p>
      )}
      <Button size="sm" disabled={checking} onClick={onCheck} data-testid="update-check-now">
        {checking && <Loader2 className="mr-1 h-4 w-4 animate-spin" />}
        {checking ? t('checking_text') : t('check_update_button')}
      </Button>
      {failure && (
        <p className="text-sm text-destructive" role="alert" data-testid="update-check-failure">
          {failure}
        </p>
      )}
      {result && <CheckResult result={result} />}
    </Card>
  );
}

interface SkippedVersionsCardProps {
  versions: string[];
  saving: boolean;
  onClear: () => void;
}

export function SkippedVersionsCard({ versions, saving, onClear }: SkippedVersionsCardProps) {
  const { t } = useTranslation('updater');
  return (
    <Card title={t('skipped_versions_title')} testId="update-skipped-versions">
      <div className="flex flex-wrap gap-1">
        {versions.map((version) => (
          <Badge key={version} variant="secondary">
            {withV(version)}
          </Badge>
        ))}
      </div>
      <Button size="sm" variant="outline" disabled={saving} onClick={onClear}>
        {t('clear_all_skipped')}
      </Button>
    </Card>
  );
}
