#!/usr/bin/env python3
"""Local servers for the update-check tests, on ephemeral ports of 127.0.0.1.

Usage: https_fixture.py WORKDIR

Makes a test certificate authority and two server certificates in WORKDIR with the openssl
command, starts the servers and prints one JSON line with their ports and the CA file. Then
answers questions read from its standard input, one line each:
  open       the number of connections open on all servers (accepted, not yet closed)
  requests   the number of HTTP requests the servers have read so far
Ends when its standard input closes (the test that started it is gone).

Servers:
  https       TLS, certificate for IP 127.0.0.1, signed by the test CA
  other_name  TLS, certificate for the host name other.example, signed by the test CA
  http        plain HTTP, the same routes
  tcp_silent  accepts connections and never says a word (not even the TLS handshake)

Routes:
  /answer?status=N&body=TEXT&pad=P
                               answers with status N and body TEXT followed by P blanks
                               (with Content-Length)
  /stream?size=N               status 200, N bytes, no Content-Length (ends with the connection)
  /trickle                     status 200, then one byte every half millisecond, forever
  /redirect?to=URL             302 to URL
  /silent                      reads the request and never answers (until the client closes)
"""

import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certificates(workdir):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Quellmark Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=workdir)
    for name, alt_name in (("server", "IP:127.0.0.1"), ("other", "DNS:other.example")):
        with open(os.path.join(workdir, name + ".ext"), "w") as ext:
            ext.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\n"
                      "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n" % alt_name)
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + alt_name[3:],
                cwd=workdir)
        openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-days", "2", "-extfile", name + ".ext",
                "-out", name + ".pem", cwd=workdir)


counts_lock = threading.Lock()
counts = {"open": 0, "requests": 0}


def count(name, change):
    with counts_lock:
        counts[name] += change


def until_closed(connection):
    """Reads whatever the client sends until it closes the connection."""
    try:
        while connection.recv(4096):
            pass
    except OSError:
        pass


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def parse_request(self):
        count("requests", 1)
        return super().parse_request()

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if body is not None:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        if url.path == "/answer":
            body = query.get("body", "").encode() + b" " * int(query.get("pad", "0"))
            self.answer(int(query.get("status", "200")), body)
        elif url.path == "/stream":
            self.send_response(200)
            self.end_headers()
            size = int(query["size"])
            while size > 0:
                piece = min(size, 4096)
                self.wfile.write(b" " * piece)
                size -= piece
        elif url.path == "/trickle":
            self.send_response(200)
            self.end_headers()
            while True:
                self.wfile.write(b" ")
                self.wfile.flush()
                time.sleep(0.0005)
        elif url.path == "/redirect":
            self.answer(302, b"", [("Location", query["to"])])
        elif url.path == "/silent":
            until_closed(self.connection)
        else:
            self.answer(404, b"not here")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context

    def process_request_thread(self, request, client_address):
        count("open", 1)
        try:
            super().process_request_thread(request, client_address)
        finally:
            count("open", -1)

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so a stalled client holds up
        # nobody else.
        if self.context is not None:
            request = self.context.wrap_socket(request, server_side=True)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass  # refused handshakes and dropped connections are what some tests are about


def tls_context(workdir, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(workdir, name + ".pem"),
                            os.path.join(workdir, name + ".key"))
    return context


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def silent_port():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def hold(connection):
        try:
            until_closed(connection)
        finally:
            connection.close()
            count("open", -1)

    def accept_forever():
        while True:
            connection, _ = listener.accept()
            count("open", 1)
            threading.Thread(target=hold, args=(connection,), daemon=True).start()

    threading.Thread(target=accept_forever, daemon=True).start()
    return listener.getsockname()[1]


def main():
    workdir = sys.argv[1]
    make_certificates(workdir)
    ports = {
        "https": serve(Server(tls_context(workdir, "server"))),
        "other_name": serve(Server(tls_context(workdir, "other"))),
        "http": serve(Server()),
        "tcp_silent": silent_port(),
        "ca": os.path.join(workdir, "ca.pem"),
    }
    print(json.dumps(ports), flush=True)
    for line in sys.stdin:
        question = line.strip()
        with counts_lock:
            answer = counts.get(question, -1)
        print(answer, flush=True)
    os._exit(0)


if __name__ == "__main__":
    main()
