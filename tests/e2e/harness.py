"""Runs the real agent executable under Wine, on a virtual X screen of its own, against
the development server on 127.0.0.1, and looks at what it does: its log, the requests
the server received, its exit status, and the panel on the screen."""

import glob
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEVSERVER = os.path.join(ROOT, "tools", "devserver", "devserver.py")
SCREEN_W, SCREEN_H = 1920, 1080


def wait_for(predicate, timeout, what, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(step)


class Screen:
    """An Xvfb server with a black root window, so the panel stands out. It does not reset
    when its last client leaves: a reset drops a connection that arrives meanwhile (the
    agent's first after a restart, say), and Wine's display driver does not try again."""

    def __init__(self):
        # Two servers started at once may pick the same free display number; the one that
        # loses its lock file ends at once, and the next try finds another number.
        for _ in range(5):
            read, write = os.pipe()
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
                 "-br", "-nolisten", "tcp", "-noreset"],
                pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write)
            with os.fdopen(read) as f:
                number = f.readline().strip()
            if number:
                break
            self.proc.wait()
        else:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

    def grab(self):
        """The whole screen as rows of (r, g, b)."""
        raw = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "rgb:-"],
                             check=True, capture_output=True).stdout
        assert len(raw) == SCREEN_W * SCREEN_H * 3
        return Image(raw)

    def save(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", path],
                       check=True)

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


class Image:
    def __init__(self, raw):
        self.raw = raw

    def pixel(self, x, y):
        i = (y * SCREEN_W + x) * 3
        return tuple(self.raw[i:i + 3])

    def bbox(self, background=(0, 0, 0)):
        """The smallest box (x0, y0, x1, y1), exclusive ends, around pixels that are not
        the background; None when there are none."""
        bg = bytes(background)
        xs, ys = [], []
        for y in range(SCREEN_H):
            row = self.raw[y * SCREEN_W * 3:(y + 1) * SCREEN_W * 3]
            if row.count(bg) == SCREEN_W and row == bg * SCREEN_W:
                continue
            for x in range(SCREEN_W):
                if row[x * 3:x * 3 + 3] != bg:
                    xs.append(x)
                    break
            for x in range(SCREEN_W - 1, -1, -1):
                if row[x * 3:x * 3 + 3] != bg:
                    xs.append(x)
                    break
            ys.append(y)
        if not ys:
            return None
        return (min(xs), min(ys), max(xs) + 1, max(ys) + 1)


class Server:
    """The development server on a fixed port: the agent's BaseUrl is compiled in."""

    def __init__(self, port, workdir, extra_args=()):
        self.port = port
        self.base = f"http://127.0.0.1:{port}"
        # A server left over on the port would answer in this one's place.
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                raise AssertionError(f"port {port} is taken: another server would answer")
        self.log = open(os.path.join(workdir, "devserver.log"), "w")
        self.proc = subprocess.Popen(
            ["python3", DEVSERVER, "--port", str(port), "--quiet", *extra_args],
            stdout=self.log, stderr=subprocess.STDOUT)
        # Python starts slowly on a machine whose cores every other test keeps busy.
        wait_for(self._up, 60, "the development server")

    def _up(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"the development server exited with {self.proc.returncode}"
                                 f" (is port {self.port} taken?)")
        try:
            self.requests()
            return True
        except OSError:
            return False

    # A control request's body goes out in pieces of this size, each within the time-out:
    # a socket's time-out bounds a whole send, and a large file (300 MiB) sent in one
    # took longer than that on a loaded machine while the server kept reading.
    PIECE = 1 << 20
    # The time-out of each step of a control request. On a loaded machine the server once
    # took more than 10 s to answer a script that carried a 2 MiB file; a server that
    # hangs is still caught, and the test's own time-out bounds the rest.
    TIMEOUT = 60

    def control(self, method, what, payload=None, raw=None):
        data = raw if raw is not None else (
            None if payload is None else json.dumps(payload).encode())
        headers = {}
        if data is not None:
            view = memoryview(data)
            headers["Content-Length"] = str(len(view))
            data = (view[i:i + self.PIECE] for i in range(0, len(view), self.PIECE))
        req = urllib.request.Request(f"{self.base}/_control/{what}", data=data, method=method,
                                     headers=headers)
        with urllib.request.urlopen(req, timeout=self.TIMEOUT) as r:
            return r.read()

    def requests(self):
        return json.loads(self.control("GET", "requests"))

    def reports(self):
        return [r for r in self.requests()
                if r["method"] == "PUT" and r["path"].startswith("/host-client/")]

    def set_settings(self, settings):
        self.control("PUT", "settings", settings)

    def set_update(self, offer):
        self.control("PUT", "update", offer)

    def script_path(self, path, answers):
        """Answers for the next requests of `path` alone, one each, in order."""
        self.control("POST", f"script{path}", answers)

    def put_file(self, name, data):
        self.control("PUT", f"files/{name}", raw=data)

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.log.close()


def header(request, name):
    for k, v in request["headers"]:
        if k.lower() == name.lower():
            return v
    return None


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class AgentLog:
    """Reading an agent's log: standard error captured in `log_path`, and the agent's own
    log file at `log_file_path()`. Every line starts with "YYYY/MM/DD hh:mm:ss "."""

    @staticmethod
    def _messages(text):
        return [line[20:] for line in text.splitlines() if line[:4].isdigit()]

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def log_lines(self):
        return self._messages(self.log())

    def log_file_lines(self):
        """The messages in the agent's own log file, without their time stamps."""
        try:
            with open(self.log_file_path(), "rb") as f:
                return self._messages(f.read().decode("utf-8", "replace"))
        except (FileNotFoundError, NotADirectoryError):
            return []

    def wait_log(self, text, timeout=60):
        return wait_for(lambda: text in self.log(), timeout, f"log line {text!r}")

    def wait_exit(self, timeout=60):
        return self.proc.wait(timeout)

    def workers(self):
        """The pids of the agent's workers."""
        supervisors = self.supervisors()
        return [pid for pid in self.agent_processes() if pid not in supervisors]

    def supervisors(self):
        """Natively the processes of the agent's name whose parent is none of them."""
        procs = self.agent_processes()
        return [pid for pid, parent in procs.items() if parent not in procs]

    def wait_worker(self, timeout=60, other_than=()):
        """The one worker of the agent, once it runs (another one than `other_than`)."""
        def one():
            found = [pid for pid in self.workers() if pid not in other_than]
            return found[0] if len(found) == 1 else None
        return wait_for(one, timeout, "the agent's worker")


class Agent(AgentLog):
    """One Wine prefix with the agent installed at C:\\Agent\\agent.exe."""

    REG_VERSION = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion"
    REG_CRYPTO = r"HKLM\Software\Microsoft\Cryptography"

    def __init__(self, exe, launcher, display, workdir):
        self.launcher = launcher
        self.prefix = subprocess.run([os.path.join(ROOT, "scripts", "wine-prefix.sh")],
                                     check=True, capture_output=True, text=True).stdout.strip()
        # The locale as in scripts/wine-run.sh: Wine reads command lines in its charset.
        self.env = dict(os.environ, WINEPREFIX=self.prefix, DISPLAY=display,
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
        self.dir = os.path.join(self.prefix, "drive_c", "Agent")
        self.path = os.path.join(self.dir, "agent.exe")
        if exe:  # without one, an empty prefix for an installer
            os.makedirs(self.dir)
            shutil.copyfile(exe, self.path)
        self.workdir = workdir
        self.proc = None
        self.runs = 0

    def wine(self, *args, check=True):
        # Output through files, not pipes: Wine's helper processes can inherit a pipe
        # and hold it open long after the command has ended.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run(["wine", *args], env=self.env, stdout=out, stderr=err,
                                  timeout=300)
            out.seek(0)
            err.seek(0)
            self.last_status = done.returncode
            output = out.read()
            if check and done.returncode != 0:
                # What the command said is the only clue to why it failed.
                raise subprocess.CalledProcessError(done.returncode, done.args, output,
                                                    err.read())
            return output

    def _fixture_write(self, *args):
        # A registry write that prepares a case once exited 1 without a word, the cause
        # unknown (the same as the prefix set-up in wine-run.sh). The write is idempotent
        # (/f), so it is tried once more; the first failure's output stays in the log.
        try:
            self.wine(*args)
        except subprocess.CalledProcessError as first:
            print(f"harness: {' '.join(args)} failed (exit {first.returncode}), trying once "
                  f"more; stdout {first.output!r}, stderr {first.stderr!r}", file=sys.stderr)
            self.wine(*args)

    def msiexec(self, *args):
        """Runs msiexec and returns its exit status."""
        self.wine("msiexec", *args, check=False)
        return self.last_status

    def reg_values(self, key, name):
        """Every value called `name` under `key` and its subkeys, as text."""
        out = self.wine("reg", "query", key, "/s", check=False).decode("utf-8", "replace")
        values = []
        for line in out.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[0] == name and parts[1].startswith("REG_"):
                values.append(parts[2])
        return values

    def unix_path(self, windows_path):
        return self.wine("winepath", "-u", windows_path).decode().strip()

    def wine_path(self, unix_path):
        return self.wine("winepath", "-w", unix_path).decode().strip()

    def reg_add(self, key, name, kind, value):
        self._fixture_write("reg", "add", key, "/v", name, "/t", kind, "/d", str(value), "/f")

    def reg_delete(self, key, name):
        self._fixture_write("reg", "delete", key, "/v", name, "/f")

    def machine_guid(self):
        out = self.wine("reg", "query", self.REG_CRYPTO, "/v", "MachineGuid").decode(
            "utf-8", "replace")
        for line in out.splitlines():
            if "MachineGuid" in line:
                return line.split()[-1]
        raise AssertionError("no MachineGuid in " + out)

    def with_windows_10(self):
        # Wine reports Windows 7, which has no major version number in the registry.
        self.reg_add(self.REG_VERSION, "CurrentMajorVersionNumber", "REG_DWORD", 10)
        return self

    def with_dpi(self, dpi):
        self.reg_add(r"HKCU\Control Panel\Desktop", "LogPixels", "REG_DWORD", dpi)
        return self

    def start(self, command=None, detached=False):
        """Starts C:\\Agent\\agent.exe, or the whole command line `command`. Detached:
        with no standard handles and no console, as the shell starts a Run-key entry."""
        self.runs += 1
        self.log_path = os.path.join(self.workdir, f"agent-{self.runs}.log")
        self.log_file = open(self.log_path, "wb")
        self.started = time.monotonic()
        if detached:
            what = ["--detached", "C:\\Agent\\agent.exe"]
        elif command is None:
            what = ["C:\\Agent\\agent.exe"]
        else:
            what = ["--command", command]
        # Through the launcher, so that the exit status is the agent's own.
        self.proc = subprocess.Popen(["wine", self.launcher, *what], env=self.env,
                                     cwd=self.dir if os.path.isdir(self.dir) else self.prefix,
                                     stdout=subprocess.DEVNULL, stderr=self.log_file)
        return self

    def hold(self, windows_path):
        """Another program of the user holds the file open, reading it and sharing only
        reading, until every process of the prefix ends (kill). Returns once it holds it."""
        out = os.path.join(self.workdir, f"hold-{self.runs}.out")
        with open(out, "wb") as f:
            holder = subprocess.Popen(["wine", self.launcher, "--hold", windows_path],
                                      env=self.env, stdout=f, stderr=subprocess.STDOUT)
        def held():
            assert holder.poll() is None, f"the holder exited {holder.returncode}"
            with open(out, "rb") as f:
                return b"held" in f.read()
        wait_for(held, 60, f"{windows_path} held")
        return holder

    def local_app_data(self):
        """The Windows user's %LOCALAPPDATA% inside the prefix."""
        found = [d for d in glob.glob(os.path.join(self.prefix, "drive_c", "users", "*",
                                                   "AppData", "Local"))
                 if os.sep + "Public" + os.sep not in d]
        assert len(found) == 1, found
        return found[0]

    def log_file_path(self):
        return os.path.join(self.local_app_data(), "Quorvel Agent", "agent.log")


    def agent_processes(self, image="agent.exe"):
        """The prefix's live processes of that image: pid -> parent's pid."""
        from observe import parent_of, wine_processes
        found = {}
        for pid, name in wine_processes(self.prefix).items():
            parent = parent_of(pid)
            if name == image and parent is not None:
                found[pid] = parent
        return found

    def supervisors(self):
        """Under Wine every process's Unix parent is init: the supervisor is the one that
        started first, while the launcher that started it waits for it."""
        from observe import start_time
        procs = sorted(self.agent_processes(), key=start_time)
        return procs[:1] if procs and self.proc and self.proc.poll() is None else []

    def kill(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        if self.proc:
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
            self.log_file.close()

    def close(self):
        self.kill()
        subprocess.run(["wineserver", "-w"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        shutil.rmtree(self.prefix, ignore_errors=True)


HIDE_FILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hide_files.py")
TSAN_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tsan.supp")


class NativeAgent(AgentLog):
    """The native agent, copied to a directory of its own with mode 0750. It runs in a
    process group of its own, so that the copy it starts after an update is stopped with
    it. A private XDG_RUNTIME_DIR keeps its per-session files apart from other agents'."""

    MODE = 0o750

    def __init__(self, exe, display, workdir):
        self.dir = tempfile.mkdtemp(prefix="agent.", dir=workdir)
        self.path = os.path.join(self.dir, "agent")
        shutil.copyfile(exe, self.path)
        os.chmod(self.path, self.MODE)
        runtime = os.path.join(self.dir, "run")
        os.mkdir(runtime, 0o700)
        self.state = os.path.join(self.dir, "state")
        self.env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime,
                        XDG_STATE_HOME=self.state)
        # Read only by a ThreadSanitizer build.
        tsan = [o for o in [os.environ.get("TSAN_OPTIONS")] if o]
        self.env["TSAN_OPTIONS"] = ":".join(tsan + [f"suppressions={TSAN_SUPPRESSIONS}"])
        self.workdir = workdir
        self.hidden = []
        self.proc = None
        self.runs = 0

    def hide(self, *paths):
        """Start the agent with these files of the system out of its sight."""
        self.hidden = list(paths)
        return self

    def preload(self, library, **env):
        """Start the agent with a library preloaded (a fault shim) and its settings."""
        self.env["LD_PRELOAD"] = library
        self.env.update(env)
        return self

    def start(self, without_stderr=False):
        """Without standard error: with descriptor 2 closed, as some desktop sessions start
        their autostart entries."""
        self.runs += 1
        self.log_path = os.path.join(self.workdir, f"agent-{self.runs}.log")
        self.log_file = open(self.log_path, "wb")
        close_stderr = (lambda: os.close(2)) if without_stderr else None
        command = [self.path]
        if self.hidden:
            # Root needs no user namespace for a mount namespace of its own; a chroot or
            # a container may not allow one.
            namespaces = ["--mount"] if os.geteuid() == 0 else \
                ["--user", "--map-root-user", "--mount"]
            command = ["unshare", *namespaces, sys.executable, HIDE_FILES,
                       *self.hidden, "--", self.path]
        self.proc = subprocess.Popen(command, env=self.env, cwd=self.dir,
                                     stdout=subprocess.DEVNULL, stderr=self.log_file,
                                     start_new_session=True, preexec_fn=close_stderr)
        return self

    def log_file_path(self):
        return os.path.join(self.state, "quorvel-agent", "agent.log")


    def agent_processes(self):
        """The live processes of this agent's executable (not its new file's): pid ->
        parent's pid."""
        from observe import live_processes
        found = {}
        for pid, (parent, _) in live_processes().items():
            try:
                exe = os.readlink(f"/proc/{pid}/exe")
            except OSError:
                continue
            if exe in (self.path, self.path + " (deleted)"):
                found[pid] = parent
        return found

    def _group_alive(self):
        try:
            os.killpg(self.proc.pid, 0)
            return True
        except ProcessLookupError:
            return False

    def kill(self):
        if not self.proc:
            return
        if self._group_alive():
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                wait_for(lambda: self.proc.poll() is not None and not self._group_alive(), 20,
                         "the agent's processes to end")
            except AssertionError:
                if self._group_alive():
                    os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait(20)
        self.log_file.close()
        self.proc = None

    def close(self):
        self.kill()
        shutil.rmtree(self.dir, ignore_errors=True)  # the logs stay in the work directory


def wait_for_the_name_to_pass(path, new):
    """The file `new` under the executable's name `path`: at once on Linux, where the old
    agent renames it before it ends; on Windows the new version moves its file over the old
    one once the old agent has ended. The name never stands empty meanwhile."""
    want = sha256(new)

    def passed():
        assert os.path.exists(path), "the executable's name stood empty"
        return sha256(path) == want
    wait_for(passed, 60, "the new version under the executable's name")
