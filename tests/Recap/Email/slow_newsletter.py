# A Listmonk stand-in on 127.0.0.1 and a free port that holds each sign-up until the file named by
# the first argument exists (at most 15 s, inside the client's 20-s patience), then answers it as a
# double opt-in list. Prints
# {"port": n}, then {"signup": email} as each request arrives; stops when standard input ends.
import http.server
import json
import os
import sys
import threading
import time

gate = sys.argv[1]


def emit(record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))) or b"{}")
        emit({"signup": body.get("email")})
        deadline = time.monotonic() + 15
        while not os.path.exists(gate) and time.monotonic() < deadline:
            time.sleep(0.02)
        answer = json.dumps({"data": {"id": 7, "lists": [{"id": 3, "subscription_status": "unconfirmed"}]}}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
emit({"port": server.server_address[1]})
for _ in sys.stdin:
    pass
server.shutdown()
