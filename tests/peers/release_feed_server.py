"""A loopback HTTPS release feed for the updater's tests.

Makes a private certificate authority and a server certificate for 127.0.0.1 in --cert-dir
(the authority is ca.pem there), prints "PORT <n>", and serves until its standard input closes.
Every request is answered from the routes file (--routes, JSON, read afresh on each request):

  {"/repos/o/r/releases/latest": {"status": 200, "json": {...}},
   "/files/app.deb": {"body_file": "/path", "truncate_to": 10, "stall_after": 5,
                      "chunk_delay": 0.2, "chunks": 10, "redirect": "http://..."}}

A path missing from the routes answers 404. Each request is appended to --log as one JSON line.
"""
import argparse
import datetime
import ipaddress
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID


def make_certificates(folder):
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Tessaline test feed authority")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                       content_commitment=False, key_encipherment=False, data_encipherment=False,
                                       key_agreement=False, encipher_only=False, decipher_only=False), critical=True)
          .add_extension(x509.SubjectKeyIdentifier.from_public_key(ca_key.public_key()), critical=False)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    leaf = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")]))
            .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
                                                        x509.DNSName("localhost")]), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()), critical=False)
            .sign(ca_key, hashes.SHA256()))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "ca.pem"), "wb") as out:
        out.write(ca.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(folder, "server.pem"), "wb") as out:
        out.write(leaf.public_bytes(serialization.Encoding.PEM))
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
    return os.path.join(folder, "server.pem")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert-dir", required=True)
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    options = parser.parse_args()
    server_pem = make_certificates(options.cert_dir)
    log_lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            with log_lock, open(options.log, "a") as log:
                log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
            with open(options.routes) as routes_file:
                routes = json.load(routes_file)
            route = routes.get(self.path)
            if route is None:
                self.send_response(404)
                self.send_header("Content-Type", "application/json")
                body = b'{"message":"Not Found"}'
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            if "redirect" in route:
                self.send_response(302)
                self.send_header("Location", route["redirect"])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if "json" in route:
                body = json.dumps(route["json"]).encode()
            elif "body_file" in route:
                with open(route["body_file"], "rb") as source:
                    body = source.read()
            else:
                body = route.get("body", "").encode()
            self.send_response(route.get("status", 200))
            self.send_header("Content-Type", route.get("content_type", "application/json"))
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            sent = body[:route["truncate_to"]] if "truncate_to" in route else body
            if "stall_after" in route:
                self.wfile.write(sent[:route["stall_after"]])
                self.wfile.flush()
                time.sleep(60)
                return
            chunks = max(1, route.get("chunks", 1))
            step = max(1, (len(sent) + chunks - 1) // chunks)
            for start in range(0, len(sent), step):
                self.wfile.write(sent[start:start + step])
                self.wfile.flush()
                if route.get("chunk_delay"):
                    time.sleep(route["chunk_delay"])
            self.close_connection = True

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(server_pem)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"PORT {server.server_address[1]}", flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
