// The object-storage area. Other areas import from this file only.
export { S3Browser } from './components/deferred';
export type { S3BrowserProps } from './components/S3Browser';
export { S3Service, getProviderCapabilities, getSupportedAcls, type ProviderCapabilities } from './api/s3Service';
export { requestBucketDialog, type BucketRequest } from './utils/bucketRequests';
