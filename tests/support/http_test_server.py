#!/usr/bin/python3
"""A local HTTP (and HTTPS) server for the network tests.

Serves on 127.0.0.1 only, on ports the system picks, and writes one line
"ports HTTP HTTPS" to standard output once it listens (HTTPS is 0 without
--cert). It stops when its standard input closes, so a test that dies takes
the server with it.

Behaviour comes from the ROUTES table: a path maps to a handler that takes a
Request and returns a Reply. Tests that need endpoints of their own add them
to the table here, or pass --routes FILE: such a file is run with `route`,
`Request`, `Reply`, `json_reply` and `ROUTES` in scope and adds to the
table, e.g.

    @route("/circuit_get_account.asp")
    def login(request):
        return json_reply({"result": "success", "type": 0, "token": "t"})

Every request is also recorded; GET /_requests lists them (see below).
"""

import argparse
import gzip
import json
import os
import select
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, HTTPServer

# Upper bound for /slow, so that no request can keep a test waiting for long.
MAX_DELAY_MS = 30000
MAX_BODY_BYTES = 64 * 1024 * 1024


class Request:
    def __init__(self, method, target, headers, body, server):
        parsed = urllib.parse.urlsplit(target)
        self.method = method
        self.path = parsed.path
        self.query = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))
        # Names as sent, values as sent; look-ups through header() ignore case.
        self.headers = headers
        self.body = body
        self.server = server

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


class Reply:
    def __init__(self, status=200, body=b"", headers=None, delay_ms=0, held=False):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.headers = list(headers or [])
        self.delay_ms = delay_ms
        # A held reply goes out only once GET /_release lets it (or the client
        # hangs up, or MAX_DELAY_MS passes), so a test sees the request
        # running for as long as it likes, however slow the machine.
        self.held = held


ROUTES = {}


def route(path):
    def register(handler):
        ROUTES[path] = handler
        return handler

    return register


def json_reply(value, status=200):
    return Reply(status, json.dumps(value), [("Content-Type", "application/json")])


@route("/ok")
def ok(request):
    return Reply(200, "ok", [("Content-Type", "text/plain")])


@route("/echo")
def echo(request):
    """What arrived, as JSON: method, path, query, header lines in order and
    the body (bytes as latin-1 code points)."""
    return json_reply(describe(request))


@route("/status")
def status(request):
    """/status?code=N replies N with the body "status N"."""
    code = int(request.query.get("code", "500"))
    return Reply(code, "status %d" % code, [("Content-Type", "text/plain")])


@route("/malformed-json")
def malformed_json(request):
    return Reply(200, '{"result": "success", "type": 0, "token": ', [("Content-Type", "application/json")])


@route("/slow")
def slow(request):
    """/slow?ms=N answers "slow" after N milliseconds."""
    delay = min(int(request.query.get("ms", "1000")), MAX_DELAY_MS)
    return Reply(200, "slow", [("Content-Type", "text/plain")], delay_ms=delay)


@route("/redirect")
def redirect(request):
    """/redirect?host=H&path=P[&code=C] answers C (302) with Location
    http(s)://H:<this port>P; host defaults to the one asked for, and
    location=URL gives the whole target instead."""
    code = int(request.query.get("code", "302"))
    location = request.query.get("location")
    if location is None:
        scheme = "https" if request.server.is_tls else "http"
        host = request.query.get("host", "127.0.0.1")
        location = "%s://%s:%d%s" % (scheme, host, request.server.server_address[1], request.query.get("path", "/echo"))
    return Reply(code, "moved", [("Location", location), ("Content-Type", "text/plain")])


# Upper bound for the sizes of /bytes, /gzip and /header.
MAX_GENERATED_BYTES = 64 * 1024 * 1024


def generated_size(request):
    return max(0, min(int(request.query.get("n", "0")), MAX_GENERATED_BYTES))


@route("/bytes")
def generated_bytes(request):
    """/bytes?n=N answers N bytes "x"."""
    return Reply(200, b"x" * generated_size(request), [("Content-Type", "application/octet-stream")])


@route("/gzip")
def generated_gzip(request):
    """/gzip?n=N answers N zero bytes, gzip-encoded (Content-Encoding: gzip)."""
    body = gzip.compress(b"\0" * generated_size(request))
    return Reply(200, body, [("Content-Type", "application/octet-stream"), ("Content-Encoding", "gzip")])


@route("/header")
def generated_header(request):
    """/header?n=N answers "ok" with a header line "X-Fill" of N bytes "x"."""
    return Reply(200, "ok", [("Content-Type", "text/plain"), ("X-Fill", "x" * generated_size(request))])


# Every request served except those to /_requests, oldest first, for tests
# whose code under test only sees the replies.
RECEIVED = []
RECEIVED_LOCK = threading.Lock()


def describe(request):
    return {
        "method": request.method,
        "path": request.path,
        "query": request.query,
        "headers": [[k, v] for k, v in request.headers],
        "body": request.body.decode("latin-1"),
        "bodyLength": len(request.body),
    }


# One permit for each held reply that GET /_release lets go, including
# replies still to come.
RELEASES = threading.Semaphore(0)
RELEASES_LOCK = threading.Lock()


@route("/_requests")
def received(request):
    """The requests served so far, as a JSON list of what /echo shows;
    ?clear=1 also forgets them, and the releases no held reply took."""
    global RELEASES
    with RECEIVED_LOCK:
        listed = list(RECEIVED)
        if request.query.get("clear") == "1":
            RECEIVED.clear()
            with RELEASES_LOCK:
                RELEASES = threading.Semaphore(0)
    return json_reply(listed)


@route("/_release")
def release(request):
    """Lets one held reply go: the one waiting now, or the next to come."""
    with RELEASES_LOCK:
        RELEASES.release()
    return Reply(200, "released", [("Content-Type", "text/plain")])


@route("/redirect-loop")
def redirect_loop(request):
    return Reply(302, "moved", [("Location", "/redirect-loop")])


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        if length < 0 or length > MAX_BODY_BYTES:
            self.send_error(413)
            return
        body = self.rfile.read(length) if length else b""
        request = Request(self.command, self.path, list(self.headers.items()), body, self.server)
        if request.path not in ("/_requests", "/_release"):
            with RECEIVED_LOCK:
                RECEIVED.append(describe(request))
        handler = ROUTES.get(request.path)
        reply = handler(request) if handler else Reply(404, "no route " + request.path)
        if reply.delay_ms and not self.wait(reply.delay_ms):
            self.close_connection = True
            return
        if reply.held and not self.wait(MAX_DELAY_MS, until_released=True):
            self.close_connection = True
            return
        try:
            self.send_response(reply.status)
            for name, value in reply.headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(reply.body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(reply.body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def wait(self, delay_ms, until_released=False):
        """Waits up to delay_ms, or until_released until GET /_release lets
        this reply go; False when the client hung up meanwhile, so an aborted
        transfer frees its handler thread early."""
        deadline = time.monotonic() + delay_ms / 1000.0
        # The releases of the test under way: a reply still held from an
        # earlier test (its client gone quiet) never takes a later one's.
        with RELEASES_LOCK:
            releases = RELEASES
        while time.monotonic() < deadline:
            if until_released and releases.acquire(blocking=False):
                return True
            readable, _, _ = select.select([self.connection], [], [], 0.05)
            if readable:
                try:
                    if not self.connection.recv(1, socket.MSG_PEEK):
                        return False
                except (OSError, ssl.SSLError):
                    return False
        return True

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = handle_any


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, is_tls):
        self.is_tls = is_tls
        super().__init__(("127.0.0.1", 0), Handler)

    def handle_error(self, request, client_address):
        # A client that hangs up mid-request (or refuses the certificate) is
        # what some tests do on purpose.
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", help="PEM certificate for the HTTPS port")
    parser.add_argument("--key", help="PEM private key for the HTTPS port")
    parser.add_argument("--routes", action="append", default=[], help="a Python file that adds routes")
    args = parser.parse_args()

    for path in args.routes:
        with open(path) as source:
            exec(compile(source.read(), path, "exec"), {"route": route, "Request": Request, "Reply": Reply,
                                                        "ROUTES": ROUTES, "json_reply": json_reply})

    servers = [Server(False)]
    if args.cert:
        tls = Server(True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        tls.socket = context.wrap_socket(tls.socket, server_side=True)
        servers.append(tls)
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()

    https_port = servers[1].server_address[1] if len(servers) > 1 else 0
    sys.stdout.write("ports %d %d\n" % (servers[0].server_address[1], https_port))
    sys.stdout.flush()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
