// The insights view of the result panel: each result's rule-based observations as cards.
import { AlertTriangle, Lightbulb, Loader2, Sparkles, TrendingUp } from 'lucide-react';
import type { ReactElement } from 'react';

import { Badge, Card, CardContent, CardHeader, CardTitle, Progress } from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';

import type { ResultInsightsState } from '../../hooks/useResultInsights';
import type { Insight, InsightRule, InsightType } from '../../utils/insights';

const ICONS: Record<InsightType, ReactElement> = {
  suggestion: <Lightbulb className="h-4 w-4 text-amber-500" />,
  pattern: <Sparkles className="h-4 w-4 text-blue-500" />,
  anomaly: <AlertTriangle className="h-4 w-4 text-red-500" />,
  trend: <TrendingUp className="h-4 w-4 text-green-500" />,
};

const SEVERITY_KEYS = {
  high: 'resultPanel.insights.severity.high',
  medium: 'resultPanel.insights.severity.medium',
  low: 'resultPanel.insights.severity.low',
} as const;

const BORDERS = { high: 'border-l-red-500', medium: 'border-l-yellow-500', low: 'border-l-blue-500' } as const;

/** The total number of insights of a run, for the tab's badge. */
export function insightCount(state: ResultInsightsState): number {
  return state.blocks.reduce((sum, block) => sum + block.insights.length, 0);
}

export function ResultInsightsView({ state }: { state: ResultInsightsState }): ReactElement {
  const { t } = useTranslation('query');
  const translate = (rule: InsightRule): Insight => ({
    type: rule.type,
    title: t(`resultPanel.${rule.titleKey}`, rule.params),
    description: t(`resultPanel.${rule.descriptionKey}`, rule.params),
    severity: rule.severity,
    confidence: rule.confidence,
  });
  const total = insightCount(state);
  return (
    <div className="space-y-3 overflow-auto p-3" data-testid="insights-view">
      <div className="flex items-center gap-2 text-sm">
        <Lightbulb className="h-4 w-4 text-primary" />
        <span className="font-medium">{t('resultPanel.insights.title')}</span>
        <Badge variant="secondary">{t('resultPanel.fieldStatistics.queries', { count: state.blocks.length })}</Badge>
        <Badge variant="secondary">{t('resultPanel.insights.insightsCount', { count: total })}</Badge>
        {state.pending && <Loader2 className="h-4 w-4 animate-spin text-muted-foreground" />}
      </div>
      {!state.pending && total === 0 && (
        <div className="flex flex-col items-center gap-1 p-8 text-center text-sm text-muted-foreground">
          <Lightbulb className="h-10 w-10 opacity-40" />
          <div>{t('resultPanel.insights.noInsights')}</div>
          <div className="text-xs">{t('resultPanel.insights.executeForInsights')}</div>
        </div>
      )}
      {state.blocks
        .filter((block) => block.insights.length > 0)
        .map((block) => (
          <Card key={block.queryIndex} data-testid="insights-block">
            <CardHeader className="pb-2">
              <CardTitle className="flex items-center gap-2 text-sm">
                {t('resultPanel.queryLabel', { index: block.queryIndex + 1 })}
                <Badge variant="outline">
                  {t('resultPanel.insights.insightsCount', { count: block.insights.length })}
                </Badge>
              </CardTitle>
              <pre className="whitespace-pre-wrap break-words font-mono text-xs text-muted-foreground">
                {block.queryText || t('resultPanel.queryLabel', { index: block.queryIndex + 1 })}
              </pre>
            </CardHeader>
            <CardContent className="space-y-2">
              {block.insights.map((rule) => {
                const insight = translate(rule);
                return (
                  <div
                    key={`${rule.titleKey}-${String(rule.params.field ?? '')}`}
                    className={cn('rounded-md border border-l-4 p-3 text-sm', BORDERS[insight.severity])}
                    data-testid="insight-card"
                    data-insight={rule.titleKey.replace(/\.title$/, '')}
                  >
                    <div className="flex items-center gap-2">
                      {ICONS[insight.type]}
                      <span className="font-medium">{insight.title}</span>
                      <Badge variant={insight.severity === 'high' ? 'destructive' : 'secondary'} className="ml-auto">
                        {t(SEVERITY_KEYS[insight.severity])}
                      </Badge>
                    </div>
                    <div className="mt-1 text-muted-foreground" data-testid="insight-description">
                      {insight.description}
                    </div>
                    <div className="mt-2 flex items-center gap-2 text-xs text-muted-foreground">
                      <span>{t('resultPanel.insights.confidence')}</span>
                      <Progress value={insight.confidence * 100} className="h-1.5 max-w-40" />
                      <span>{(insight.confidence * 100).toFixed(0)}%</span>
                    </div>
                  </div>
                );
              })}
            </CardContent>
          </Card>
        ))}
    </div>
  );
}
