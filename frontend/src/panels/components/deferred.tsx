// The right-hand panel loads the first time a function of the bar is chosen.
import { lazyComponent, PaneLoading } from '@components';

export const RightFunctionPanel = lazyComponent(
  () => import('./RightFunctionPanel').then((module) => module.RightFunctionPanel),
  <PaneLoading />,
);
