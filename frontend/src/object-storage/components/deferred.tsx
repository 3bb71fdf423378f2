// The object-storage browser, fetched the first time a bucket tab is shown.
import { lazyComponent, PaneLoading } from '@components';

export const S3Browser = lazyComponent(() => import('./S3Browser').then((module) => module.S3Browser), <PaneLoading />);
