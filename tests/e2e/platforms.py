"""The platform an end-to-end suite runs the agent on: the Windows executable under Wine,
or the native Linux one (--native). A case takes the `platform` fixture and asks it for
what differs: how the agent is made ready and started, where its identity comes from,
and how it names itself."""

import json
import os
import re
import signal
import subprocess

from x11_close import close_windows_of

MACHINE_ID_FILES = ("/etc/machine-id", "/var/lib/dbus/machine-id")
OS_RELEASE_FILES = ("/etc/os-release", "/usr/lib/os-release")


class Windows:
    name = "windows"
    crash_status = 0xC0000005 & 0xFF  # STATUS_ACCESS_VIOLATION, as the launcher's exit status
    exe = "agent.exe"
    release = "windows-x86_64"  # as a release's signature names the platform

    def __init__(self, make_agent):
        self._make_agent = make_agent

    def agent(self, path=None):
        """A new agent, on a system it can report: Wine reports Windows 7, whose registry
        has no major version number, so the prefix is told it is Windows 10."""
        return self.agent_without_os_version(path).with_windows_10()

    def agent_without_os_version(self, path=None):
        """A new agent on Wine's system as it is: without an OS version to report."""
        return self._make_agent() if path is None else self._make_agent(path)

    def machine_id(self, agent):
        return agent.machine_guid()

    def os_version(self):
        return "10"

    def hide_machine_id(self, agent):
        agent.reg_delete(agent.REG_CRYPTO, "MachineGuid")
        return agent

    def start_without_stderr(self, agent):
        """Started as the shell starts a Run-key entry: no standard handles, no console."""
        return agent.start(detached=True)

    def user_agent(self, version):
        return f"QuorvelInfo/{version} windows/{self.os_version()}"

    def without_opengl(self, agent):
        """No OpenGL driver: Wine's opengl32 goes through the same Mesa, which finds none."""
        agent.env["LIBGL_DRIVERS_PATH"] = "/nonexistent"
        return agent

    def trial_processes(self, agent):
        """The processes that run from the new file: a version on trial."""
        from observe import wine_processes
        return [pid for pid, name in wine_processes(agent.prefix).items()
                if name == f".{self.exe}.new"]

    def request_close(self, agent):
        """WM_CLOSE from another process: taskkill without /F, as a person or a tool
        closes a program."""
        agent.wait_worker()
        out = agent.wine("taskkill", "/IM", self.exe, check=False)
        assert agent.last_status == 0, f"taskkill exited {agent.last_status}: {out!r}"


class Linux:
    name = "linux"
    crash_status = -signal.SIGSEGV  # as Popen gives a death by the signal
    exe = "agent"
    release = f"linux-{os.uname().machine}"

    def __init__(self, make_agent):
        self._make_agent = make_agent

    def agent(self, path=None):
        return self._make_agent() if path is None else self._make_agent(path)

    def agent_without_os_version(self, path=None):
        """A new agent that cannot read the OS version: the os-release files hidden."""
        return self.agent(path).hide(*OS_RELEASE_FILES)

    def machine_id(self, agent=None):
        for path in MACHINE_ID_FILES:
            try:
                with open(path) as f:
                    value = f.readline().strip()
            except OSError:
                continue
            if value:
                return value
        raise AssertionError("this machine has no machine-id")

    def os_version(self):
        for path in OS_RELEASE_FILES:
            try:
                with open(path) as f:
                    text = f.read()
            except OSError:
                continue
            m = re.search(r"^VERSION_ID=[\"']?(\d+)", text, re.M)
            return m.group(1) if m else str(int(os.uname().release.split(".")[0]))
        raise AssertionError("this machine has no os-release")

    def hide_machine_id(self, agent):
        return agent.hide(*MACHINE_ID_FILES)

    def start_without_stderr(self, agent):
        """Started with descriptor 2 closed, as some desktop sessions start their autostart
        entries."""
        return agent.start(without_stderr=True)

    def user_agent(self, version):
        return f"QuorvelInfo/{version} linux/{self.os_version()}"

    def without_opengl(self, agent):
        """No OpenGL driver: Mesa finds none where it looks."""
        agent.env["LIBGL_DRIVERS_PATH"] = "/nonexistent"
        return agent

    def trial_processes(self, agent):
        """The processes that run from the new file: a version on trial."""
        from observe import live_processes
        found = []
        for pid in live_processes():
            try:
                if os.readlink(f"/proc/{pid}/exe").startswith(os.path.join(agent.dir, ".")):
                    found.append(pid)
            except OSError:
                pass
        return found

    def request_close(self, agent):
        """WM_DELETE_WINDOW from another process, as a window manager's close sends it."""
        sent = close_windows_of(agent.env["DISPLAY"], agent.wait_worker())
        assert sent >= 1, "the agent has no window to close"


def ipv6_of_interface_with(ip):
    """The IPv6 addresses of the interface that carries ip, as the system lists them."""
    links = json.loads(subprocess.run(["ip", "-j", "address", "show"], check=True,
                                      capture_output=True, text=True).stdout)
    for link in links:
        infos = link.get("addr_info", [])
        if any(a["family"] == "inet" and a["local"] == ip for a in infos):
            return [a["local"].upper() for a in infos if a["family"] == "inet6"]
    return []
