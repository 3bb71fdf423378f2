// An option-object chart on canvas. The library loads with the first chart shown, so pages
// without charts do not carry it.
import { lazy, Suspense, type ReactElement } from 'react';

import { Spin } from '../ui/spin';
import type { EChartProps } from './chartModel';

export { markDrawn, type EChartInstance, type EChartProps, type ZoomWindow } from './chartModel';

const EChartCanvas = lazy(() => import('./EChartCanvas').then((module) => ({ default: module.EChartCanvas })));

export function EChart(props: EChartProps): ReactElement {
  return (
    <Suspense fallback={<Spin className={props.className} />}>
      <EChartCanvas {...props} />
    </Suspense>
  );
}
