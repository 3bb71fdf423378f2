# Asks an S3 test peer through boto3, the reference the tests compare with; prints one JSON line:
# the store's error answer ({"status", "code", "message"}) or {} when it did what was asked.
#   python s3_client.py PORT ACCESS_KEY SECRET_KEY OPERATION [BUCKET [KEY]]
# OPERATION: list_buckets, list_objects BUCKET, get_object BUCKET KEY, create_bucket BUCKET,
# delete_bucket BUCKET.
import json
import sys

import boto3
from botocore.config import Config
from botocore.exceptions import ClientError


def main(argv):
    port, access, secret, operation, rest = int(argv[0]), argv[1], argv[2], argv[3], argv[4:]
    client = boto3.client("s3", endpoint_url="http://127.0.0.1:%d" % port, region_name="us-east-1",
                          aws_access_key_id=access, aws_secret_access_key=secret,
                          config=Config(s3={"addressing_style": "path"}, retries={"max_attempts": 1}))
    calls = {
        "list_buckets": lambda: client.list_buckets(),
        "list_objects": lambda: client.list_objects_v2(Bucket=rest[0]),
        "get_object": lambda: client.get_object(Bucket=rest[0], Key=rest[1])["Body"].read(),
        "create_bucket": lambda: client.create_bucket(Bucket=rest[0]),
        "delete_bucket": lambda: client.delete_bucket(Bucket=rest[0]),
    }
    try:
        calls[operation]()
        print(json.dumps({}))
    except ClientError as error:
        answer = error.response
        print(json.dumps({"status": answer["ResponseMetadata"]["HTTPStatusCode"],
                          "code": answer["Error"].get("Code", ""), "message": answer["Error"].get("Message", "")}))


if __name__ == "__main__":
    main(sys.argv[1:])
