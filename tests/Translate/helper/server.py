#!/usr/bin/env python3
"""A stand-in for the local translation helper, for the supervisor's tests.

Serves GET /health and POST /translate on 127.0.0.1 at QUORVELLA_TRANSLATOR_PORT, refusing
requests without the run's token. QV_FAKE_HELPER_MODE chooses the behaviour:
  stage-then-ready  "loading model" twice, then ready (default)
  error             not ready, with an error
  exit1             ends with status 1 at once
  no-stage          answers {"ready": true} without a stage, which is not a health answer
Translation answers "[<target>] <text>", except for the texts EMPTY, BLANK, TWO and FAIL.
"""
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODE = os.environ.get("QV_FAKE_HELPER_MODE", "stage-then-ready")
TOKEN = os.environ.get("QUORVELLA_TRANSLATOR_TOKEN", "")
PORT = int(os.environ["QUORVELLA_TRANSLATOR_PORT"])
PARENT = int(os.environ.get("QUORVELLA_PARENT_PID", "0"))
health_calls = 0


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, value):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def authorised(self):
        if not TOKEN or self.headers.get("Authorization") != "Bearer " + TOKEN:
            self.answer(401, {"error": "unauthorised"})
            return False
        return True

    def do_GET(self):
        global health_calls
        if self.path != "/health":
            return self.answer(404, {})
        if not self.authorised():
            return
        health_calls += 1
        if MODE == "error":
            return self.answer(200, {"ready": False, "stage": "loading", "error": "model files are damaged"})
        if MODE == "no-stage":
            return self.answer(200, {"ready": True})
        if health_calls <= 2:
            return self.answer(200, {"ready": False, "stage": "loading model"})
        return self.answer(200, {"ready": True, "stage": "ready", "error": None})

    def do_POST(self):
        if self.path != "/translate":
            return self.answer(404, {})
        if not self.authorised():
            return
        request = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))))
        text = request["texts"][0]
        if text == "EMPTY":
            return self.answer(200, {"texts": []})
        if text == "BLANK":
            return self.answer(200, {"texts": [""]})
        if text == "TWO":
            return self.answer(200, {"texts": ["first", "second"]})
        if text == "FAIL":
            return self.answer(500, {"texts": ["not this"]})
        return self.answer(200, {"texts": ["[%s] %s" % (request["target"], text)]})


def watch_parent():
    while True:
        time.sleep(0.5)
        try:
            os.kill(PARENT, 0)
        except OSError:
            os._exit(0)


if __name__ == "__main__":
    if MODE == "exit1":
        sys.exit(1)
    if PARENT:
        threading.Thread(target=watch_parent, daemon=True).start()
    ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
