#!/usr/bin/env python3
"""Makes the release the end-to-end release tests install, once per test run:

  make_release.py --source DIR --port P --key release.sec --public-key LINE --work DIR
                  --build-dir DIR

In WORK: a throw-away code-signing certificate (cert.pem, and its key encrypted with a
password that reaches scripts/release.sh only through its environment, beside a minisign
password it needs not), the release of 1.0.0.5 made by scripts/release.sh in dist/1.0.0.5/
(its output in release.log), with a `cmake` first in PATH that writes the environment it
was started with into cmake-env/ (test_release.py looks for the passwords there), and the
native agent 1.0.0.4 with the same settings in old/agent, built in the release's own
Linux build folder (a rebuild of the few files the version touches). The release builds
in BUILD_DIR/windows and BUILD_DIR/linux.
"""

import argparse
import os
import secrets
import shutil
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--port", required=True)
    parser.add_argument("--key", required=True, help="the minisign secret key (unencrypted)")
    parser.add_argument("--public-key", required=True, help="its public key line")
    parser.add_argument("--work", required=True)
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    for stale in ("dist", "old", "cmake-env", "bin"):
        shutil.rmtree(os.path.join(work, stale), ignore_errors=True)
    os.makedirs(os.path.join(work, "old"), exist_ok=True)

    with open(os.path.join(work, "release.pub"), "w") as f:
        f.write(f"untrusted comment: the test release key\n{args.public_key}\n")
    password = secrets.token_hex(16)
    env = dict(os.environ, RELEASE_AUTHENTICODE_PASSWORD=password)
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "cert.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-sha256", "-days", "2",
                    "-subj", "/CN=Quorvel Agent test signing", "-addext",
                    "extendedKeyUsage=codeSigning", "-addext", "keyUsage=digitalSignature",
                    "-passout", "env:RELEASE_AUTHENTICODE_PASSWORD", "-keyout", key, "-out", cert],
                   check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # A build folder that a development build used before: its cached test settings must
    # not reach the release (test_release.py reads what the release was built with).
    build = os.path.abspath(args.build_dir)
    linux = os.path.join(build, "linux")
    subprocess.run(["cmake", "-S", args.source, "-B", linux, "-G", "Ninja", "-DAGENT_TESTS=OFF",
                    "-DTrialSeconds=7", "-DReportMaxAgeSeconds=5"],
                   check=True, stdout=subprocess.DEVNULL)

    # Every cmake that release.sh and its scripts start records what it inherited.
    records = os.path.join(work, "cmake-env")
    os.makedirs(records)
    os.makedirs(os.path.join(work, "bin"))
    wrapper = os.path.join(work, "bin", "cmake")
    with open(wrapper, "w") as f:
        f.write(f'#!/bin/sh\nenv -0 >"{records}/$$"\nexec {shutil.which("cmake")} "$@"\n')
    os.chmod(wrapper, 0o755)
    # The test key opens without one; release.sh must keep it to itself all the same.
    release_env = dict(env, RELEASE_MINISIGN_PASSWORD=secrets.token_hex(16),
                       PATH=os.path.dirname(wrapper) + os.pathsep + env["PATH"])

    base = f"http://127.0.0.1:{args.port}"
    with open(os.path.join(work, "release.log"), "w") as log:
        done = subprocess.run(
            ["bash", os.path.join(args.source, "scripts", "release.sh"),
             "--version", "1.0.0.5", "--base-url", base, "--project-code", "QRVL",
             "--update-key", args.public_key, "--minisign-key", args.key,
             "--download-url", f"{base}/files",
             "--authenticode-cert", cert, "--authenticode-key", key,
             "--allow-dirty", "--out", os.path.join(work, "dist"),
             "--build-dir", build],
            env=release_env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    with open(os.path.join(work, "release.log")) as log:
        print(log.read())
    if done.returncode != 0:
        return f"release.sh failed with {done.returncode}"

    for command in (["cmake", "-S", args.source, "-B", linux, "-DAppVersion=1.0.0.4"],
                    ["cmake", "--build", linux, "--target", "agent"]):
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    shutil.copyfile(os.path.join(linux, "agent"), os.path.join(work, "old", "agent"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
