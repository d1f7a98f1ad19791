#!/usr/bin/env python3
r"""A package registry double for the tests: the JSON REST interface under
/api/v1 on 127.0.0.1, with a small built-in catalogue, switchable faults and a
log of every request it receives.

    registry_double.py [--config FILE] [--log FILE] [--port-file FILE] [--idle SECONDS]
    registry_double.py show LOG

The first line it prints is its port. It stops by itself after --idle seconds
(default 60) without a request. `show` prints a request log in a readable
form: the request line, then the Accept, Content-Type and Authorization
headers that were sent, then the body when there was one.

The config file holds one directive per line ("#" starts a comment line):

  user NAME PASSWORD TOKEN     an account (alice / s3cret / vx_alice_token exists)
  package NAME VERSION         a package version with a generated lib file
  describe NAME TEXT           a package's description
  fault NAME [ARGUMENT...]     a fault, see FAULTS

In a user's NAME and in a description's TEXT, \e stands for ESC and \uXXXX
for that character (a C1 or bidirectional control, for instance).

Digests are computed here with hashlib, independently of the client.
"""
import argparse
import hashlib
import http.server
import json
import os
import re
import sys
import threading
import time
import urllib.parse

API = "/api/v1/"

FAULTS = {
    # download
    "tamper": "one byte of the package document changes after its digest is taken",
    "no-integrity": "no integrity header",
    "other-version": "the document and the version header name 9.9.9",
    "bad-body-version": "the document's version is 1.02.0; the header keeps the real one",
    "bad-versions": "the document's version is 1.02.0 and there is no version header",
    "files": "ARGUMENT: serve that many files",
    "no-files": "no \"files\" member",
    "path": "ARGUMENT: the first file's path",
    "not-json": "the document is not JSON",
    "drift": "ARGUMENT: downloads served as catalogued; every later one's lib file has one more line"
             " (the digest header follows the change)",
    "nul-after-json": "a NUL byte follows the document",
    # every request
    "status": "ARGUMENTS: a status, then a body (may be absent): every answer",
    "continue": "a 100 Continue block comes before the real answer",
    "huge": "5 MiB of blanks follow every body",
    "endless-body": "a 200 answer whose body (no Content-Length) never ends; with ARGUMENT gate it "
                    "pauses after 3 MiB until the gate opens",
    "endless-headers": "a 200 status line followed by header lines that never end",
    "slow": "every answer waits until the gate opens",
}

# Files beside the request log that let a test follow a long answer: the double
# creates PAUSED when it waits at a gate and goes on once a test creates GO;
# SENT says how an endless answer ended ("cut off": the client hung up first).
PAUSED = ".registry.paused"
GO = ".registry.go"
SENT = ".registry.sent"
# An endless answer stops here at the latest, so a client that never hangs up
# still sees its end.
ENDLESS_LIMIT = 1 << 30
GATE_AFTER = 3 * 1024 * 1024


def unescape(text):
    text = text.replace("\\e", "\x1b")
    return re.sub(r"\\u([0-9a-fA-F]{4})", lambda match: chr(int(match.group(1), 16)), text)


def digest(body):
    return "blake2b-256:" + hashlib.blake2b(body, digest_size=32).hexdigest()


def lib_file(name, version):
    return f"// {name} {version}\nfn {name.replace('-', '_')}_version() -> metin {{\n    return \"{version}\";\n}}\n"


class Catalogue:
    def __init__(self):
        self.users = {"alice": ("s3cret", "vx_alice_token")}
        self.packages = {}
        self.faults = {}
        self.downloads = 0
        self.downloads_lock = threading.Lock()
        self.add("vexla-slug", "1.0.0", description="URL slugs for Vexla", license="MIT",
                 owner="alice", downloads=1234)
        self.add("vexla-slug", "1.4.0")
        self.add("json-kit", "0.2.0", description="Small JSON helpers", license="Apache-2.0",
                 owner="bob", downloads=0, extra={"src/kit/parse.vxl": "// parse helpers\n"})

    def add(self, name, version, description=None, license=None, owner=None, downloads=None, extra=None):
        package = self.packages.setdefault(name, {
            "description": "", "license": "MIT", "owner": "alice", "downloads": 0, "versions": {}})
        for key, value in (("description", description), ("license", license), ("owner", owner),
                           ("downloads", downloads)):
            if value is not None:
                package[key] = value
        files = {
            "vexla.toml": f"[package]\nname = \"{name}\"\nversion = \"{version}\"\n",
            "README.md": f"# {name}\n",
            "src/lib.vxl": lib_file(name, version),
        }
        files.update(extra or {})
        package["versions"][version] = [{"path": p, "content": c} for p, c in files.items()]

    def latest(self, name):
        versions = self.packages[name]["versions"]
        return max(versions, key=lambda v: tuple(int(part) for part in v.split(".")))

    def token_user(self, token):
        for user, (_, known) in self.users.items():
            if known == token:
                return user
        return None

    def read_config(self, path):
        with open(path, encoding="utf-8") as config:
            for line in config:
                words = line.split()
                if not words or words[0].startswith("#"):
                    continue
                kind, rest = words[0], words[1:]
                if kind == "user":
                    self.users[unescape(rest[0])] = (rest[1], rest[2])
                elif kind == "package":
                    self.add(rest[0], rest[1])
                elif kind == "describe":
                    text = line.split(None, 2)[2].rstrip("\n")
                    self.packages[rest[0]]["description"] = unescape(text)
                elif kind == "fault":
                    if rest[0] not in FAULTS:
                        raise SystemExit(f"unknown fault {rest[0]}")
                    self.faults[rest[0]] = line.split(None, 2)[2].rstrip("\n") if len(rest) > 1 else ""
                else:
                    raise SystemExit(f"unknown directive {kind}")


def package_document(catalogue, name, version):
    files = list(catalogue.packages[name]["versions"][version])
    document = {"version": version, "files": files}
    return json.dumps(document, ensure_ascii=False, separators=(",", ":")).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    catalogue = None
    log_path = None
    last_request = [time.monotonic()]

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.handle_api()

    def do_POST(self):
        self.handle_api()

    def handle_api(self):
        Handler.last_request[0] = time.monotonic()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if self.log_path:
            record = {"method": self.command, "path": self.path,
                      "headers": {k.lower(): v for k, v in self.headers.items()},
                      "body": body.decode("utf-8", errors="backslashreplace")}
            with open(self.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(record) + "\n")
        faults = self.catalogue.faults
        if "slow" in faults:
            self.wait_at_gate()
        if "endless-body" in faults or "endless-headers" in faults:
            return self.endless(faults)
        if "continue" in faults:
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
        if "status" in faults:
            status, _, text = faults["status"].partition(" ")
            return self.answer(int(status), text.encode())
        url = urllib.parse.urlsplit(self.path)
        if not url.path.startswith(API):
            return self.error(404, "not_found", "no such endpoint")
        parts = url.path[len(API):].split("/")
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        route = (self.command, parts[0], len(parts))
        if route == ("GET", "packages", 1):
            return self.search(query.get("q", [""])[0], int(query.get("limit", ["30"])[0]))
        if route == ("GET", "packages", 2):
            return self.info(parts[1])
        if route == ("GET", "packages", 4) and parts[3] == "download":
            return self.download(parts[1], parts[2])
        if route == ("POST", "packages", 2) and parts[1] == "publish":
            return self.publish(body)
        if route == ("GET", "auth", 2) and parts[1] == "me":
            return self.me()
        if route == ("POST", "auth", 2) and parts[1] == "token":
            return self.token(body)
        return self.error(404, "not_found", "no such endpoint")

    def beside_log(self, name):
        return os.path.join(os.path.dirname(os.path.abspath(self.log_path or ".")), name)

    def wait_at_gate(self):
        open(self.beside_log(PAUSED), "w").close()
        while not os.path.exists(self.beside_log(GO)):
            Handler.last_request[0] = time.monotonic()
            time.sleep(0.05)

    def endless(self, faults):
        chunk = b"x" * 65536
        try:
            if "endless-headers" in faults:
                self.wfile.write(b"HTTP/1.1 200 OK\r\n")
                line = b"X-Filler: " + b"h" * 1000 + b"\r\n"
                sent = 0
                while sent < ENDLESS_LIMIT:
                    self.wfile.write(line)
                    sent += len(line)
            else:
                self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n")
                sent = 0
                while sent < ENDLESS_LIMIT:
                    if faults["endless-body"] == "gate" and sent == GATE_AFTER:
                        self.wfile.flush()
                        self.wait_at_gate()
                    self.wfile.write(chunk)
                    sent += len(chunk)
            self.wfile.flush()
            ended = "complete"
        except (BrokenPipeError, ConnectionResetError):
            ended = "cut off"
        with open(self.beside_log(SENT + ".part"), "w") as marker:
            marker.write(ended + "\n")
        os.rename(self.beside_log(SENT + ".part"), self.beside_log(SENT))
        self.close_connection = True

    def answer(self, status, body, headers=()):
        if "huge" in self.catalogue.faults:
            body += b" " * (5 * 1024 * 1024)
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def json(self, status, value):
        self.answer(status, json.dumps(value, ensure_ascii=False).encode())

    def error(self, status, code, message):
        self.json(status, {"error": code, "message": message})

    def bearer(self):
        value = self.headers.get("Authorization", "")
        return self.catalogue.token_user(value[7:]) if value.startswith("Bearer ") else None

    def search(self, q, limit):
        rows = []
        for name, package in sorted(self.catalogue.packages.items()):
            if q.lower() in name or q.lower() in package["description"].lower():
                rows.append({"name": name, "latest_version": self.catalogue.latest(name),
                             "description": package["description"], "total_downloads": package["downloads"]})
        self.json(200, {"packages": rows[:limit], "total": len(rows)})

    def info(self, name):
        package = self.catalogue.packages.get(name)
        if not package:
            return self.error(404, "not_found", f"package '{name}' not found")
        latest = self.catalogue.latest(name)
        self.json(200, {
            "package": {"name": name, "description": package["description"], "license": package["license"],
                        "owner": package["owner"], "total_downloads": package["downloads"]},
            "latest_version": latest,
            "latest_integrity": digest(package_document(self.catalogue, name, latest)),
            "versions": sorted(package["versions"]),
        })

    def download(self, name, version):
        package = self.catalogue.packages.get(name)
        if package and version == "latest":
            version = self.catalogue.latest(name)
        if not package or version not in package["versions"]:
            return self.error(404, "not_found", f"package '{name}@{version}' not found")
        faults = self.catalogue.faults
        served = version
        files = list(package["versions"][version])
        with self.catalogue.downloads_lock:
            self.catalogue.downloads += 1
            count = self.catalogue.downloads
        if "drift" in faults and count > int(faults["drift"]):
            files = [dict(f, content=f["content"] + "// changed\n") if f["path"] == "src/lib.vxl" else f
                     for f in files]
        if "other-version" in faults:
            served = "9.9.9"
        if "files" in faults:
            count = int(faults["files"])
            files = [{"path": f"src/f{i}.vxl", "content": f"// {i}\n"} for i in range(count)]
        if "path" in faults:
            files[0] = {"path": faults["path"], "content": "// unsafe\n"}
        document = {"version": served, "files": files}
        if "no-files" in faults:
            del document["files"]
        if "bad-body-version" in faults or "bad-versions" in faults:
            document["version"] = "1.02.0"
        body = json.dumps(document, ensure_ascii=False, separators=(",", ":")).encode()
        if "not-json" in faults:
            body = b"<html>not json</html>"
        if "nul-after-json" in faults:
            body += b"\x00{}"
        headers = [("X-Vexla-Integrity", digest(body))]
        if "bad-versions" not in faults:
            headers.append(("X-Vexla-Version", served))
        if "no-integrity" in faults:
            headers = headers[1:]
        if "tamper" in faults:
            body = body.replace(b"//", b"/*", 1)
        self.answer(200, body, headers)

    def me(self):
        user = self.bearer()
        if not user:
            return self.error(401, "unauthorized", "invalid or expired token")
        self.json(200, {"publisher": {"username": user}})

    def token(self, body):
        try:
            request = json.loads(body)
        except ValueError:
            return self.error(400, "bad_request", "body is not JSON")
        user = request.get("username")
        known = self.catalogue.users.get(user)
        if not known or known[0] != request.get("password"):
            return self.error(401, "unauthorized", "invalid username or password")
        self.json(200, {"token": known[1], "publisher": {"username": user}})

    def publish(self, body):
        user = self.bearer()
        if not user:
            return self.error(401, "unauthorized", "invalid or missing token")
        try:
            request = json.loads(body)
            name, version, files = request["name"], request["version"], request["files"]
        except (ValueError, KeyError, TypeError):
            return self.error(400, "bad_request", "malformed package")
        package = self.catalogue.packages.get(name)
        if package and version in package["versions"]:
            return self.error(409, "version_exists", f"{name}@{version} already exists")
        self.catalogue.add(name, version, description=request.get("description", ""),
                           license=request.get("license", ""), owner=user, downloads=0)
        self.catalogue.packages[name]["versions"][version] = files
        document = package_document(self.catalogue, name, version)
        self.json(201, {"name": name, "version": version, "integrity": digest(document)})


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A client that hangs up in the middle of an answer is what the size
        # limits are tested with, not a fault of the double.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


def show(log_path):
    try:
        with open(log_path, encoding="utf-8") as log:
            records = [json.loads(line) for line in log]
    except FileNotFoundError:
        records = []
    for record in records:
        print(record["method"], record["path"])
        for name in ("accept", "content-type", "authorization"):
            if name in record["headers"]:
                print(f"  {name}: {record['headers'][name]}")
        if record["body"]:
            print(f"  body: {record['body']}")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "show":
        return show(sys.argv[2])
    parser = argparse.ArgumentParser()
    parser.add_argument("--config")
    parser.add_argument("--log")
    parser.add_argument("--port-file")
    parser.add_argument("--idle", type=float, default=60)
    options = parser.parse_args()
    catalogue = Catalogue()
    if options.config:
        catalogue.read_config(options.config)
    Handler.catalogue = catalogue
    Handler.log_path = options.log
    server = Server(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    print(port, flush=True)
    if options.port_file:
        with open(options.port_file + ".part", "w") as f:
            f.write(f"{port}\n")
        os.rename(options.port_file + ".part", options.port_file)

    def stop_when_idle():
        while time.monotonic() - Handler.last_request[0] < options.idle:
            time.sleep(0.2)
        server.shutdown()

    threading.Thread(target=stop_when_idle, daemon=True).start()
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    main()
