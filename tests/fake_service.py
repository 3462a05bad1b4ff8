#!/usr/bin/env python3
"""A stand-in for the strategy service, for trying vardane-cli by hand.

Serves the signed POST commands and the table roads on 127.0.0.1, checks each
signature with the key in $VARDANE_SIGN_KEY and prints every request it gets.

    VARDANE_SIGN_KEY=... tests/fake_service.py [PORT] [--road-delay SECONDS]
"""
import hashlib
import json
import os
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

KEY = os.environ.get("VARDANE_SIGN_KEY", "")
PORT = int(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 8765
ROAD_DELAY = float(sys.argv[sys.argv.index("--road-delay") + 1]) if "--road-delay" in sys.argv else 0
BASE = f"http://127.0.0.1:{PORT}"
TABLES = [
    {"tableid": 102, "tablename": "百家乐 2", "url": BASE + "/road/102"},
    {"tableid": 101, "tablename": "百家乐 1", "url": BASE + "/road/101"},
]
ROADS = {"101": "庄庄闲和闲庄庄庄闲闲" * 8, "102": "闲闲庄和庄" * 10}
SHARES = []


def signing_text(body: str) -> str:
    # The raw values, in the order sent, then the key.
    pairs = [p.split("=", 1) for p in body.split("&")]
    return "&".join(f"{k}={urllib.parse.unquote(v)}" for k, v in pairs) + "&key=" + KEY


class Handler(BaseHTTPRequestHandler):
    def reply(self, status, body, cookie=None, ctype="application/json; charset=utf-8"):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        if cookie:
            self.send_header("Set-Cookie", cookie)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        table = self.path.rsplit("/", 1)[-1]
        if self.path.startswith("/road/") and table in ROADS:
            time.sleep(ROAD_DELAY)
            return self.reply(200, ROADS[table], ctype="text/plain; charset=utf-8")
        self.reply(404, "")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode()
        url = urllib.parse.urlsplit(self.path)
        sign = urllib.parse.parse_qs(url.query).get("sign", [""])[0]
        if sign != hashlib.md5(signing_text(body).encode()).hexdigest():
            return self.reply(200, json.dumps({"errcode": 111}))
        form = dict(urllib.parse.parse_qsl(body, keep_blank_values=True))
        if url.path == "/corvane/tarn_login":
            ok = form.get("password") == "secret"
            datas = {"uid": 4242, "authkey": "session-4242", "table_info": TABLES} if ok else None
            return self.reply(200, json.dumps({"errcode": 0 if ok else 1, "datas": datas}),
                              cookie="sid=s4242; Path=/" if ok else None)
        if url.path == "/corvane/tarn_tableinfo":
            return self.reply(200, json.dumps({"errcode": 0, "datas": {"table_info": TABLES}}))
        logged_in = "sid=s4242" in self.headers.get("Cookie", "")
        if url.path == "/corvane/tarn_share":
            if not logged_in:
                return self.reply(200, json.dumps({"errcode": 2}))
            SHARES.append({"shareid": len(SHARES) + 1, "username": "demo",
                           "describe": form["describe"], "strategy": form["strategy"]})
            return self.reply(200, json.dumps({"errcode": 0}))
        if url.path == "/corvane/tarn_shareget":
            return self.reply(200, json.dumps({"errcode": 0, "datas": {"shares": SHARES}}))
        self.reply(404, "")

    def log_message(self, fmt, *args):
        sys.stderr.write("fake-service: %s %s\n" % (self.command, self.path))


if __name__ == "__main__":
    if not KEY:
        sys.exit("set VARDANE_SIGN_KEY")
    ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
