#!/usr/bin/env python3
"""HTTPS test server on 127.0.0.1 for the download tests.

Usage: httpsserver.py ROOT CERT KEY UNTRUSTED_CERT UNTRUSTED_KEY

Listens on two ports chosen by the system: the first with CERT, the second with
UNTRUSTED_CERT, and prints "PORTS first second" once both listen. Serves the files under
ROOT; ROOT/routes.json (read on every request) maps a path to an answer of its own:
{"status": 404}, {"status": 302, "location": "https://..."}, or {"unsized": true} to
send the file without a Content-Length (the end of the body ends the connection).
Every request's path is appended to ROOT/requests.log, one per line. Stops when its
standard input closes.
"""
import http.server
import json
import os
import ssl
import sys
import threading

root, cert, key, ucert, ukey = sys.argv[1:6]
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?", 1)[0]
        with lock:
            with open(os.path.join(root, "requests.log"), "a") as log:
                log.write(path + "\n")
        try:
            with open(os.path.join(root, "routes.json")) as f:
                route = json.load(f).get(path, {})
        except (OSError, ValueError):
            route = {}
        status = route.get("status", 200)
        if "location" in route:
            self.send_response(status)
            self.send_header("Location", route["location"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        local = os.path.normpath(os.path.join(root, path.lstrip("/")))
        if status != 200 or not local.startswith(root + os.sep) or not os.path.isfile(local):
            body = b"not here\n"
            self.send_response(404 if status == 200 else status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        with open(local, "rb") as f:
            body = f.read()
        self.send_response(200)
        if not route.get("unsized"):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that refuse the certificate or go away mid-body are part of the tests.
        pass


def serve(certfile, keyfile):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certfile, keyfile)
    server = Server(("127.0.0.1", 0), Handler)
    # The handshake runs in the request's thread, so a client that stalls it holds up
    # no other.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


root = os.path.realpath(root)
ports = [serve(cert, key), serve(ucert, ukey)]
print("PORTS %d %d" % tuple(ports), flush=True)
sys.stdin.read()
