#!/usr/bin/env python3
"""A fake of the push service's REST interface for the end-to-end tests: every request is
printed as "REQUEST METHOD PATH BODY"; POST /api/v1/players makes a record and answers its
id, other known paths answer success. Prints "PORT <n>" once it listens on loopback."""
import http.server
import itertools
import json
import sys

ids = itertools.count(1)


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode() if length else ""
        print("REQUEST", self.command, self.path, body, flush=True)
        if self.command == "POST" and self.path == "/api/v1/players":
            return self.answer(200, {"success": True, "id": "e2e-record-%d" % next(ids)})
        if self.path.startswith("/api/v1/"):
            return self.answer(200, {"success": True})
        self.answer(404, {"errors": ["unknown path"]})

    do_GET = do_POST = do_PUT = handle_any

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print("PORT", server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    sys.exit(0)
