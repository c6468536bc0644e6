"""Runs a command with some files of the system out of its sight: each directory that
holds one of them is covered by a fresh tmpfs that links to everything else the
directory holds. Run it in a private mount namespace (unshare --mount as root, else as
root of a private user namespace too: unshare --user --map-root-user --mount), so that
nothing changes outside.

    hide_files.py PATH... -- COMMAND ARG...
"""

import ctypes
import os
import sys
import tempfile

MS_BIND = 4096
MS_REC = 16384
libc = ctypes.CDLL(None, use_errno=True)


def mount(source, target, fstype, flags, data):
    if libc.mount(source.encode(), target.encode(), fstype and fstype.encode(), flags,
                  data and data.encode()) != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"mount {source} on {target}: {os.strerror(err)}")


def cover(directory, hidden, side):
    mount(directory, side, None, MS_BIND | MS_REC, None)
    mode = os.stat(directory).st_mode & 0o7777
    mount("tmpfs", directory, "tmpfs", 0, f"mode={mode:o}")
    for name in os.listdir(side):
        if name in hidden:
            continue
        original = os.path.join(side, name)
        # A relative link keeps its text, so it resolves as it did in the original place.
        target = os.readlink(original) if os.path.islink(original) else original
        os.symlink(target, os.path.join(directory, name))


def main():
    split = sys.argv.index("--")
    paths, command = sys.argv[1:split], sys.argv[split + 1:]
    by_directory = {}
    for path in paths:
        by_directory.setdefault(os.path.dirname(path), set()).add(os.path.basename(path))
    sides = tempfile.mkdtemp(prefix="hidden.", dir=os.getcwd())
    for i, (directory, hidden) in enumerate(sorted(by_directory.items())):
        if not os.path.isdir(directory):
            continue
        side = os.path.join(sides, str(i))
        os.mkdir(side)
        cover(directory, hidden, side)
    os.execv(command[0], command)


if __name__ == "__main__":
    main()
