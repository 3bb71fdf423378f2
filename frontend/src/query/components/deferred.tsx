// The result panel (grid and charts) loads with the first result; the query builder when it
// first opens.
import { lazyComponent, lazyDialog, PaneLoading } from '@components';

export const ResultPanel = lazyComponent(
  () => import('./results/ResultPanel').then((module) => module.ResultPanel),
  <PaneLoading />,
);
export const QueryBuilderDialog = lazyDialog(() =>
  import('../builder/QueryBuilderDialog').then((module) => module.QueryBuilderDialog),
);
