// The picture of one grid cell: images and videos from a short-lived signed address, the file's
// icon while it loads or when it cannot be shown.
import { useEffect, useState, type ReactElement } from 'react';

import { logger } from '@core';

import { S3Service, downloadObjectAsBlob, type S3Object } from '../api/s3Service';
import { isImageFile, isVideoFile, mimeTypeOf } from '../utils/files';
import { FileIcon } from './FileIcon';

export interface FileThumbnailProps {
  object: S3Object;
  connectionId: string;
  bucket: string;
  viewMode: 'list' | 'grid';
}

const THUMBNAIL_LIFETIME = 300;
const BLOB_THUMBNAIL_LIMIT = 1024 * 1024;

export function FileThumbnail({ object, connectionId, bucket, viewMode }: FileThumbnailProps): ReactElement {
  const wanted = viewMode === 'grid' && bucket !== '' && (isImageFile(object) || isVideoFile(object));
  const [address, setAddress] = useState<string | null>(null);
  const [broken, setBroken] = useState(false);

  useEffect(() => {
    setAddress(null);
    setBroken(false);
    if (!wanted) return;
    let live = true;
    let made: string | null = null;
    // The page may draw images only from its own blobs, so small images come as bytes; videos
    // and larger images load from a signed address.
    const small = isImageFile(object) && object.size <= BLOB_THUMBNAIL_LIMIT;
    const found = small
      ? downloadObjectAsBlob(connectionId, bucket, object.key, mimeTypeOf(object.name)).then((blob) => {
          made = URL.createObjectURL(blob);
          return made;
        })
      : S3Service.generatePresignedUrl(connectionId, bucket, object.key, 'get', THUMBNAIL_LIFETIME).then(
          (answer) => answer.url,
        );
    found
      .then((url) => live && setAddress(url))
      .catch((error: unknown) => logger.warn(`Failed to generate thumbnail for ${object.name}`, error));
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [wanted, connectionId, bucket, object]);

  if (!wanted || !address || broken) return <FileIcon entry={object} className="h-12 w-12" />;
  return (
    <div className="flex h-16 w-full items-center justify-center overflow-hidden rounded bg-muted/40">
      {isImageFile(object) ? (
        <img
          src={address}
          alt={object.name}
          className="max-h-full max-w-full object-contain"
          data-testid="s3-thumbnail"
          onError={() => setBroken(true)}
        />
      ) : (
        <video
          src={address}
          preload="metadata"
          muted
          className="max-h-full max-w-full object-contain"
          data-testid="s3-thumbnail"
          onError={() => setBroken(true)}
        />
      )}
    </div>
  );
}
