#!/usr/bin/env python3
"""Development and test server for the agent (Python standard library only).

It speaks the report protocol on 127.0.0.1: `PUT /host-client/<id>` is answered with
the current settings and update offer, and every request is recorded. A test or a
person steers it while it runs through the control paths under /_control/:

  GET  /_control/requests        the recorded requests, oldest first (JSON array)
  POST /_control/reset           forget requests, script, settings, offer and files
  PUT  /_control/settings        JSON object sent as "_settings"
  PUT  /_control/update          JSON object sent as "_update"
  POST /_control/script          JSON array of answers, used by the next requests in turn
  POST /_control/script/<path>   the same for the next requests of that path alone, before
                                 the general script
  PUT  /_control/files/<name>    store a file, served at GET /files/<name>

An answer in a script is an object with any of:
  status (default 200), headers (object), location (Location header),
  body (text) | body_hex (bytes) | json (any JSON value),
  gzip (compress the body), delay (seconds before answering),
  hang (never answer), hang_after (send the headers and this many body bytes, then stall),
  chunked (send the body in chunks of this many bytes, without a Content-Length),
  close (close the connection after the answer).

Requests are recorded as {"scheme", "method", "target", "path", "query", "headers":
[[name, value], ...], "body_hex"}. With --record FILE each one is also appended to FILE
as a JSON line. With --settings FILE the settings and offer are re-read from FILE
(an object with "_settings" and "_update") whenever it changes.

With --release DIR (a dist/<version>/ folder that scripts/release.sh wrote) the server
serves the folder's files under /files/ and offers the release: an agent whose
User-Agent names windows gets offer-windows.json, any other offer-linux.json
(--offer windows|linux picks one for all). The offer's url is the release's
--download-url, so make the release with --download-url http://127.0.0.1:<port>/files.
"""

import argparse
import gzip
import http.server
import json
import os
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import urllib.parse

CONTROL = "/_control/"
FILES = "/files/"


class State:
    """Everything the server remembers, shared by all handler threads."""

    def __init__(self, settings_file=None, record_file=None, release_offers=None):
        self.lock = threading.Lock()
        # {"windows": offer, "linux": offer} of a served release, or None.
        self.release_offers = release_offers
        self.stopping = threading.Event()
        self.settings_file = settings_file
        self.settings_mtime = None
        self.record_file = record_file
        self.reset()

    def reset(self):
        with self.lock:
            self.requests = []
            self.script = []
            self.path_scripts = {}
            self.settings = {}
            self.update = {}
            self.files = {}

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)
            if self.record_file:
                with open(self.record_file, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")

    def next_scripted(self, path):
        with self.lock:
            own = self.path_scripts.get(path)
            if own:
                return own.pop(0)
            return self.script.pop(0) if self.script else None

    def report_answer(self, user_agent=""):
        self.reload_settings_file()
        with self.lock:
            update = dict(self.update)
            if not update and self.release_offers:
                system = "windows" if " windows/" in user_agent else "linux"
                update = dict(self.release_offers.get(system) or {})
            return {"_settings": dict(self.settings), "_update": update}

    def reload_settings_file(self):
        if not self.settings_file:
            return
        try:
            mtime = os.stat(self.settings_file).st_mtime_ns
        except OSError:
            return
        if mtime == self.settings_mtime:
            return
        try:
            with open(self.settings_file, encoding="utf-8") as f:
                doc = json.load(f)
        except (OSError, ValueError) as e:
            print(f"devserver: cannot read {self.settings_file}: {e}", file=sys.stderr)
            return
        with self.lock:
            self.settings_mtime = mtime
            self.settings = dict(doc.get("_settings", {}))
            self.update = dict(doc.get("_update", {}))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "devserver"
    sys_version = ""

    # Set per server class.
    state = None
    scheme = "http"
    tls_context = None

    def setup(self):
        if self.tls_context is not None:
            # The handshake runs on the handler's thread, so a slow client holds only itself.
            self.request.settimeout(30)
            self.request = self.tls_context.wrap_socket(self.request, server_side=True)
            self.request.settimeout(None)
        super().setup()

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        if not self.server.quiet:
            super().log_message(format, *args)

    def do_GET(self):
        self.handle_any()

    def do_PUT(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def do_HEAD(self):
        self.handle_any()

    def do_DELETE(self):
        self.handle_any()

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip(), 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def handle_any(self):
        body = self.read_body()
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith(CONTROL):
            return self.handle_control(url.path[len(CONTROL):], body)
        self.state.record({
            "scheme": self.scheme,
            "method": self.command,
            "target": self.path,
            "path": url.path,
            "query": url.query,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_hex": body.hex(),
        })
        answer = self.state.next_scripted(url.path)
        if answer is None:
            answer = self.default_answer(url.path)
        self.send_answer(answer)

    def default_answer(self, path):
        if path.startswith("/host-client/") and self.command == "PUT":
            return {"json": self.state.report_answer(self.headers.get("User-Agent", ""))}
        if path.startswith(FILES) and self.command in ("GET", "HEAD"):
            with self.state.lock:
                data = self.state.files.get(path[len(FILES):])
            if data is not None:
                return {"body_hex": data.hex(),
                        "headers": {"Content-Type": "application/octet-stream"}}
        return {"status": 404, "body": "not found\n", "headers": {"Content-Type": "text/plain"}}

    def send_answer(self, answer):
        if answer.get("delay"):
            if self.state.stopping.wait(float(answer["delay"])):
                return
        if answer.get("hang"):
            self.hang()
            return
        payload = answer_body(answer)
        headers = dict(answer.get("headers", {}))
        if "json" in answer:
            headers.setdefault("Content-Type", "application/json")
        if answer.get("location"):
            headers["Location"] = answer["location"]
        if answer.get("gzip"):
            payload = gzip.compress(payload)
            headers["Content-Encoding"] = "gzip"
        self.send_response(int(answer.get("status", 200)))
        for name, value in headers.items():
            self.send_header(name, value)
        if answer.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
        elif "Content-Length" not in headers:  # a scripted one announces what is not sent
            self.send_header("Content-Length", str(len(payload)))
        if answer.get("close"):
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        if "hang_after" in answer:
            self.wfile.write(payload[: int(answer["hang_after"])])
            self.wfile.flush()
            self.hang()
            return
        if answer.get("chunked"):
            size = int(answer["chunked"])
            for at in range(0, len(payload), size):
                piece = payload[at:at + size]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
            return
        self.wfile.write(payload)

    def hang(self):
        # Holds the connection open without a byte more, until the server stops.
        self.close_connection = True
        self.state.stopping.wait()

    def handle_control(self, what, body):
        state = self.state
        if what == "requests" and self.command == "GET":
            with state.lock:
                requests = list(state.requests)
            return self.reply_json(200, requests)
        if what == "health":
            return self.reply_json(200, {"ok": True})
        if what == "reset" and self.command == "POST":
            state.reset()
            return self.reply_json(200, {"ok": True})
        try:
            if what == "settings" and self.command == "PUT":
                doc = json.loads(body)
                with state.lock:
                    state.settings = dict(doc)
                return self.reply_json(200, {"ok": True})
            if what == "update" and self.command == "PUT":
                doc = json.loads(body)
                with state.lock:
                    state.update = dict(doc)
                return self.reply_json(200, {"ok": True})
            if (what == "script" or what.startswith("script/")) and self.command == "POST":
                answers = json.loads(body)
                if not isinstance(answers, list):
                    raise ValueError("a script is a JSON array of answers")
                with state.lock:
                    if what == "script":
                        state.script.extend(answers)
                    else:
                        path = what[len("script"):]
                        state.path_scripts.setdefault(path, []).extend(answers)
                return self.reply_json(200, {"ok": True})
        except (ValueError, TypeError) as e:
            return self.reply_json(400, {"error": str(e)})
        if what.startswith("files/") and self.command == "PUT":
            with state.lock:
                state.files[what[len("files/"):]] = body
            return self.reply_json(200, {"ok": True})
        return self.reply_json(404, {"error": "unknown control path"})

    def reply_json(self, status, doc):
        data = json.dumps(doc).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def answer_body(answer):
    if "json" in answer:
        return json.dumps(answer["json"], separators=(",", ":")).encode()
    if "body_hex" in answer:
        return bytes.fromhex(answer["body_hex"])
    return answer.get("body", "").encode()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, quiet):
        self.quiet = quiet
        super().__init__(address, handler)


def make_certificate(directory):
    """A test CA and a server certificate for 127.0.0.1 signed by it, made with openssl."""
    ca_key, ca = os.path.join(directory, "ca.key"), os.path.join(directory, "ca.pem")
    key, csr = os.path.join(directory, "server.key"), os.path.join(directory, "server.csr")
    cert, ext = os.path.join(directory, "server.pem"), os.path.join(directory, "server.ext")
    # The address is also given as a DNS name: curl's schannel check against a CA file
    # compares DNS names only.
    with open(ext, "w", encoding="ascii") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost\n")

    def run(*args):
        subprocess.run(["openssl", *args], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    run("req", "-x509", "-newkey", "rsa:2048", "-sha256", "-nodes", "-days", "2",
        "-subj", "/CN=devserver test CA", "-keyout", ca_key, "-out", ca)
    run("req", "-newkey", "rsa:2048", "-sha256", "-nodes", "-subj", "/CN=127.0.0.1",
        "-keyout", key, "-out", csr)
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
        "-days", "2", "-sha256", "-extfile", ext, "-out", cert)
    # A CA that signed nothing here: trusting it alone must not let the server pass.
    other_ca = os.path.join(directory, "other-ca.pem")
    run("req", "-x509", "-newkey", "rsa:2048", "-sha256", "-nodes", "-days", "2",
        "-subj", "/CN=devserver unrelated CA", "-keyout", os.path.join(directory, "other-ca.key"),
        "-out", other_ca)
    return ca, other_ca, cert, key


def release_offers(directory, which):
    """The offers of a release folder by system; exits with a message when one is missing."""
    offers = {}
    for system in ("windows", "linux"):
        if which not in ("auto", system):
            continue
        path = os.path.join(directory, f"offer-{system}.json")
        try:
            with open(path, encoding="utf-8") as f:
                offer = json.load(f)
        except (OSError, ValueError) as e:
            sys.exit(f"devserver: {path}: {e}")
        offers[system] = offer
    if which != "auto":
        offers = {"windows": offers[which], "linux": offers[which]}
    return offers


def serve(server):
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return thread


def write_atomically(path, text):
    directory = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=directory)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True, help="HTTP port (0: any free port)")
    parser.add_argument("--https-port", type=int, help="also serve HTTPS on this port (0: any)")
    parser.add_argument("--cert-dir", help="where the test certificates are written")
    parser.add_argument("--port-file", help="write the ports chosen here as JSON")
    parser.add_argument("--settings", help="JSON file with _settings and _update, re-read on change")
    parser.add_argument("--files", help="directory whose files are served under /files/")
    parser.add_argument("--record", help="append every request to this file as a JSON line")
    parser.add_argument("--release", help="a dist/<version>/ folder: serve its files, offer it")
    parser.add_argument("--offer", choices=("auto", "windows", "linux"), default="auto",
                        help="which of the release's offers to give (auto: by User-Agent)")
    parser.add_argument("--quiet", action="store_true", help="no access log")
    args = parser.parse_args()

    offers = release_offers(args.release, args.offer) if args.release else None
    state = State(args.settings, args.record, offers)
    for directory in filter(None, (args.files, args.release)):
        for name in os.listdir(directory):
            path = os.path.join(directory, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    state.files[name] = f.read()

    servers = []
    http_handler = type("HttpHandler", (Handler,), {"state": state})
    servers.append(Server(("127.0.0.1", args.port), http_handler, args.quiet))
    ports = {"http": servers[0].server_address[1]}
    if args.https_port is not None:
        cert_dir = args.cert_dir or tempfile.mkdtemp(prefix="devserver-cert.")
        os.makedirs(cert_dir, exist_ok=True)
        ca, other_ca, cert, key = make_certificate(cert_dir)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        https_handler = type("HttpsHandler", (Handler,),
                             {"state": state, "scheme": "https", "tls_context": context})
        servers.append(Server(("127.0.0.1", args.https_port), https_handler, args.quiet))
        ports["https"] = servers[1].server_address[1]
        ports["ca"] = os.path.abspath(ca)
        ports["other_ca"] = os.path.abspath(other_ca)

    for server in servers:
        serve(server)
    if args.port_file:
        write_atomically(args.port_file, json.dumps(ports))
    print(f"devserver: listening on {json.dumps(ports)}", file=sys.stderr, flush=True)

    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    done.wait()
    state.stopping.set()
    for server in servers:
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    main()
