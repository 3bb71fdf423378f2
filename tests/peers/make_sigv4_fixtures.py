"""Writes tests/fixtures/s3/sigv4_cases.json: SigV4 header signatures and presigned URLs computed by
botocore at a frozen instant, the oracle the project's signer is checked against.

    $(bash tests/peers/setup_peer_venv.sh | tail -1) tests/peers/make_sigv4_fixtures.py tests/fixtures/s3/sigv4_cases.json
"""
import datetime
import json
import sys
import types
from urllib.parse import parse_qsl, quote, urlsplit

import botocore.auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

INSTANT = datetime.datetime(2013, 5, 24, 0, 0, 0)
botocore.auth.get_current_datetime = lambda: INSTANT

ACCESS = "AKIAIOSFODNN7EXAMPLE"
SECRET = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"
TOKEN = "FQoGZXIvYXdzEJr//////////wEaDOdUGg+token/with+plus=="


def path_of(bucket, key):
    path = "/" + quote(bucket, safe="")
    if key is not None:
        path += "/" + quote(key, safe="/~")
    return path


HEADER_CASES = [
    dict(name="list buckets", method="GET", host="127.0.0.1:9000", bucket=None, key=None, query=[],
         headers=[], body="", unsigned=False, token=None, region="us-east-1"),
    dict(name="list objects with every parameter", method="GET", host="127.0.0.1:9000", bucket="photos",
         key=None, query=[["list-type", "2"], ["prefix", "2024/a b+c"], ["delimiter", "/"], ["max-keys", "1000"],
                          ["continuation-token", "1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM="]],
         headers=[], body="", unsigned=False, token=None, region="us-east-1"),
    dict(name="put with blanks, plus, percent, tilde, non-ASCII and a double slash", method="PUT",
         host="s3.eu-west-1.amazonaws.com", bucket="examplebucket", key="dir//a b+c%d~e ü.txt", query=[],
         headers=[["content-type", "text/plain"]], body="hello", unsigned=False, token=None, region="eu-west-1"),
    dict(name="streamed put with a session token", method="PUT", host="examplebucket.s3.amazonaws.com",
         bucket=None, key="big/file.bin", query=[], headers=[], body="", unsigned=True, token=TOKEN,
         region="us-east-1"),
    dict(name="copy with an encoded source", method="PUT", host="localhost:4566", bucket="dest", key="c.txt",
         query=[], headers=[["x-amz-copy-source", "src/a%20b%2Bc%25.txt"]], body="", unsigned=False, token=None,
         region="us-east-1"),
    dict(name="batch delete with Content-MD5", method="POST", host="127.0.0.1:9000", bucket="photos", key=None,
         query=[["delete", ""]], headers=[["content-type", "application/xml"],
                                          ["content-md5", "1B2M2Y8AsgTpgAmY7PhCfg=="]],
         body="<Delete><Object><Key>a</Key></Object></Delete>", unsigned=False, token=None, region="us-east-1"),
    dict(name="canned ACL on an object, empty region", method="PUT", host="127.0.0.1:9000", bucket="photos",
         key="a.jpg", query=[["acl", ""]], headers=[["x-amz-acl", "public-read"]], body="", unsigned=False,
         token=TOKEN, region=""),
]

PRESIGN_CASES = [
    dict(name="get", method="GET", host="127.0.0.1:9000", bucket="photos", key="2024/a b.jpg", token=None,
         expires=3600, region="us-east-1"),
    dict(name="put with a session token", method="PUT", host="cdn.example.com", bucket="uploads",
         key="in/ü+%.bin", token=TOKEN, expires=604800, region="ap-southeast-2"),
    dict(name="get, zero lifetime", method="GET", host="examplebucket.s3.amazonaws.com", bucket=None,
         key="test.txt", token=None, expires=0, region="us-east-1"),
]


def client_config(unsigned):
    return types.SimpleNamespace(s3={"payload_signing_enabled": not unsigned})


def header_case(case):
    path = path_of(case["bucket"], case["key"]) if case["bucket"] else "/" + quote(case["key"] or "", safe="/~")
    if case["bucket"] is None and case["key"] is None:
        path = "/"
    url = "http://%s%s" % (case["host"], path)
    request = AWSRequest(method=case["method"], url=url, data=case["body"].encode(),
                         headers=dict(case["headers"]), params=[tuple(pair) for pair in case["query"]])
    request.context["client_config"] = client_config(case["unsigned"])
    auth = botocore.auth.S3SigV4Auth(Credentials(ACCESS, SECRET, case["token"]), "s3", case["region"])
    auth.add_auth(request)
    authorization = request.headers["Authorization"]
    del request.headers["Authorization"]
    out = dict(case)
    out.update(path=path, access_key=ACCESS, secret_key=SECRET, timestamp="20130524T000000Z",
               authorization=authorization, canonical_request=auth.canonical_request(request))
    return out


def presign_case(case):
    path = path_of(case["bucket"], case["key"]) if case["bucket"] else "/" + quote(case["key"], safe="/~")
    url = "https://%s%s" % (case["host"], path)
    request = AWSRequest(method=case["method"], url=url)
    auth = botocore.auth.S3SigV4QueryAuth(Credentials(ACCESS, SECRET, case["token"]), "s3", case["region"],
                                          expires=case["expires"])
    auth.add_auth(request)
    signed = request.url
    query = dict(parse_qsl(urlsplit(signed).query, keep_blank_values=True))
    out = dict(case)
    out.update(path=path, access_key=ACCESS, secret_key=SECRET, timestamp="20130524T000000Z", url=signed,
               signature=query["X-Amz-Signature"])
    return out


def main():
    fixtures = {
        "header_cases": [header_case(case) for case in HEADER_CASES],
        "presign_cases": [presign_case(case) for case in PRESIGN_CASES],
    }
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        json.dump(fixtures, out, ensure_ascii=False, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
