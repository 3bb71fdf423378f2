// The result panel (grid and charts) loads with the first result; the query builder when it
// first opens.
import { lazyComponent, lazyDialog, PaneLoading } from '@components';
import { GlideDataTable } from '@data';

export const ResultPanel = lazyComponent(
  () => import('./results/ResultPanel').then((module) => module.ResultPanel),
  <PaneLoading />,
);
export const QueryBuilderDialog = lazyDialog(() =>
  import('../builder/QueryBuilderDialog').then((module) => module.QueryBuilderDialog),
);

/** A result's chart in the default settings; its module is the result panel's. */
export const DefaultResultChart = lazyComponent(() =>
  import('./results/ResultPanel').then((module) => module.DefaultResultChart),
);

/** Fetches the result panel and the grid ahead of the first result. */
export function preloadResultViews(): void {
  ResultPanel.preload();
  GlideDataTable.preload();
}

/** Resolves once the result panel's and the grid's modules are in. */
export function resultViewsReady(): Promise<void> {
  return Promise.all([ResultPanel.ready(), GlideDataTable.ready()]).then(() => undefined);
}

let preloadAsked = false;
/** The first edit of a statement asks for the result views in the next idle moment, so their
 *  modules are evaluated while the user types rather than while the first answer arrives. */
export function preloadResultViewsWhenIdle(): void {
  if (preloadAsked) return;
  preloadAsked = true;
  if (typeof requestIdleCallback === 'function') requestIdleCallback(preloadResultViews, { timeout: 2_000 });
  else setTimeout(preloadResultViews, 200);
}
