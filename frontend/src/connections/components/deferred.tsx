// The connection forms load when first opened.
import { lazyDialog } from '@components';

export const ConnectionEditor = lazyDialog(
  () => import('./ConnectionEditor').then((module) => module.ConnectionEditor),
  'visible',
);
export const ConnectionDetailPanel = lazyDialog(() =>
  import('./ConnectionDetailPanel').then((module) => module.ConnectionDetailPanel),
);
