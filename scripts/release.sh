#!/usr/bin/env bash
# Makes a release in one command: builds the agent for Windows and Linux with the
# organisation's settings, signs it and writes dist/<version>/ (see README, "Releasing").
#
#   scripts/release.sh --version 1.0.0.5 --base-url https://reports.example.org \
#     --project-code ABCD --update-key "$(sed -n 2p release.pub)" \
#     --minisign-key release.sec --download-url https://downloads.example.org/agent/1.0.0.5 \
#     [--authenticode-cert cert.pem --authenticode-key key.pem | --authenticode-cert cert.p12]
#     [--timestamp-url http://timestamp.example.com] [--allow-dirty] [--allow-plain-http]
#     [--out DIR] [--build-dir DIR]
#
# Without --build-dir it builds in an empty folder, build/release-<version>, emptied
# first. A folder given with --build-dir keeps its compiled objects but not its
# configuration (cmake --fresh): no setting of an earlier build there reaches the release.
#
# Passwords are typed at its prompts (when a key does not open without one and standard
# input is a terminal), or come from its environment, never from the command line:
#   RELEASE_MINISIGN_PASSWORD      of the minisign secret key (unset: an unencrypted key)
#   RELEASE_AUTHENTICODE_PASSWORD  of the Authenticode key or PKCS#12 file (unset: none)
# Either way they stay in this script: no program it starts has them in its environment,
# and only openssl, osslsigncode and minisign get them, on their standard input.
#
# Everything that can be checked is checked before anything is built. The release is
# put together in a hidden folder beside dist/<version>/ and moved there only when
# complete, so a failed run never leaves a half release where a server may pick it up.
set -euo pipefail
# Kept as this shell's variables, but out of the environment of everything it starts:
# cmake, the compilers, curl's configure, git and wixl never see them.
export -n RELEASE_MINISIGN_PASSWORD RELEASE_AUTHENTICODE_PASSWORD

here=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "release: $*"; }
refuse() {
  echo "release: refused: $*" >&2
  exit 2
}

usage() {
  sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'
  exit "${1:-2}"
}

version= base_url= project_code= update_key= minisign_key= download_url=
cert= cert_key= timestamp_url= allow_dirty=0 allow_plain_http=0 out= build_dir=
while [ $# -gt 0 ]; do
  opt=$1
  case $opt in
    --allow-dirty) allow_dirty=1; shift; continue ;;
    --allow-plain-http) allow_plain_http=1; shift; continue ;;
    -h | --help) usage 0 ;;
  esac
  [ $# -ge 2 ] || refuse "$opt needs a value"
  case $opt in
    --version) version=$2 ;;
    --base-url) base_url=$2 ;;
    --project-code) project_code=$2 ;;
    --update-key) update_key=$2 ;;
    --minisign-key) minisign_key=$2 ;;
    --download-url) download_url=$2 ;;
    --authenticode-cert) cert=$2 ;;
    --authenticode-key) cert_key=$2 ;;
    --timestamp-url) timestamp_url=$2 ;;
    --out) out=$2 ;;
    --build-dir) build_dir=$2 ;;
    *) refuse "unknown option $opt (see --help)" ;;
  esac
  shift 2
done

# --- What must be given ---------------------------------------------------------------
missing=()
for pair in version:"$version" base-url:"$base_url" project-code:"$project_code" \
  update-key:"$update_key" minisign-key:"$minisign_key" download-url:"$download_url"; do
  [ -n "${pair#*:}" ] || missing+=("--${pair%%:*}")
done
[ ${#missing[@]} -eq 0 ] || refuse "missing ${missing[*]} (see --help)"

for tool in cmake ninja minisign sha256sum python3 wixl msibuild dpkg-deb fakeroot git \
  x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || refuse "$tool is not installed: run scripts/deps.sh"
done
[ -z "$cert" ] || command -v osslsigncode >/dev/null ||
  refuse "osslsigncode is not installed: run scripts/deps.sh"

# --- The settings, by the configure step's own rules ----------------------------------
plain_http=()
[ $allow_plain_http = 0 ] || plain_http=(-DAllowPlainHttp=ON)
if ! check=$(cmake -DProjectCode="$project_code" -DAppVersion="$version" \
  -DBaseUrl="$base_url" -DUpdateKey="$update_key" "${plain_http[@]}" \
  -P "$here/cmake/release_check.cmake" 2>&1); then
  reason=$(sed -n 's/^refused: //p' <<<"$check")
  refuse "${reason:-$check}"
fi
if ! fit=$(bash "$here/scripts/build-msi.sh" --check-version "$version" 2>&1); then
  refuse "${fit#build-msi: } (pick another --version)"
fi
[[ $download_url =~ ^https?://[^/?#]+ ]] ||
  refuse "--download-url must be an absolute http or https URL, got '$download_url'"
download_url=${download_url%/}

# --- Keys -------------------------------------------------------------------------------
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# minisign -S reads the password from standard input when that is not a terminal; an
# unencrypted key reads nothing. printf is a builtin: the password is in no process's argv.
minisign_sign() { # file trusted-comment
  if [ -n "${RELEASE_MINISIGN_PASSWORD+set}" ]; then
    printf '%s\n' "$RELEASE_MINISIGN_PASSWORD" |
      minisign -S -s "$minisign_key" -m "$1" -x "$1.minisig" -t "$2" >"$tmp/minisign.log" 2>&1
  else
    minisign -S -s "$minisign_key" -m "$1" -x "$1.minisig" -t "$2" </dev/null \
      >"$tmp/minisign.log" 2>&1
  fi
}

# A password typed at the terminal, for a key that did not open without one.
ask_password() { # variable prompt
  [ -t 0 ] || return 1
  local typed
  read -rs -p "$2: " typed || return 1
  echo >&2
  printf -v "$1" '%s' "$typed"
}

[ -r "$minisign_key" ] || refuse "cannot read the minisign secret key '$minisign_key'"
IFS=, read -r -a public_keys <<<"$update_key"
echo probe >"$tmp/probe"
if ! minisign_sign "$tmp/probe" probe && [ -z "${RELEASE_MINISIGN_PASSWORD+set}" ] &&
  ask_password RELEASE_MINISIGN_PASSWORD "password of the minisign key $minisign_key"; then
  minisign_sign "$tmp/probe" probe || true
fi
if [ ! -s "$tmp/probe.minisig" ]; then
  if [ -n "${RELEASE_MINISIGN_PASSWORD+set}" ]; then
    refuse "the minisign key '$minisign_key' does not open with RELEASE_MINISIGN_PASSWORD: $(tail -n1 "$tmp/minisign.log")"
  fi
  refuse "the minisign key '$minisign_key' did not sign (encrypted? give its password in RELEASE_MINISIGN_PASSWORD): $(tail -n1 "$tmp/minisign.log")"
fi
# The agents accept only what one of the --update-key keys verifies: a release signed
# with any other key would be refused by every one of them.
signing_key=
for key in "${public_keys[@]}"; do
  if minisign -V -q -P "$key" -m "$tmp/probe" -x "$tmp/probe.minisig" >/dev/null 2>&1; then
    signing_key=$key
  fi
done
[ -n "$signing_key" ] ||
  refuse "the minisign key '$minisign_key' is not the secret key of --update-key ($update_key)"

authenticode=()
if [ -n "$cert" ]; then
  [ -r "$cert" ] || refuse "cannot read the Authenticode certificate '$cert'"
  # openssl reads the password from its standard input: no name of a variable to look up.
  with_password() { # openssl arguments...
    if [ -n "${RELEASE_AUTHENTICODE_PASSWORD+set}" ]; then
      openssl "$@" -passin stdin <<<"$RELEASE_AUTHENTICODE_PASSWORD"
    else
      openssl "$@" -passin pass: </dev/null
    fi
  }
  # A key that does not open without a password: asked for at the terminal.
  opens() { # openssl arguments...
    with_password "$@" >/dev/null 2>&1 && return 0
    [ -z "${RELEASE_AUTHENTICODE_PASSWORD+set}" ] &&
      ask_password RELEASE_AUTHENTICODE_PASSWORD "password of the Authenticode key" &&
      with_password "$@" >/dev/null 2>&1
  }
  case $cert in
    *.p12 | *.pfx)
      [ -z "$cert_key" ] || refuse "--authenticode-key is not needed with a PKCS#12 file: it holds the key"
      opens pkcs12 -in "$cert" -noout ||
        refuse "the PKCS#12 file '$cert' does not open (RELEASE_AUTHENTICODE_PASSWORD?)"
      authenticode=(-pkcs12 "$cert")
      ;;
    *)
      [ -n "$cert_key" ] || refuse "--authenticode-cert needs --authenticode-key (or a .p12/.pfx file)"
      [ -r "$cert_key" ] || refuse "cannot read the Authenticode key '$cert_key'"
      cert_public=$(openssl x509 -in "$cert" -noout -pubkey 2>/dev/null) ||
        refuse "'$cert' is not a PEM certificate"
      opens pkey -in "$cert_key" -noout ||
        refuse "the key '$cert_key' does not open (RELEASE_AUTHENTICODE_PASSWORD?)"
      key_public=$(with_password pkey -in "$cert_key" -pubout 2>/dev/null) ||
        refuse "the key '$cert_key' does not open (RELEASE_AUTHENTICODE_PASSWORD?)"
      [ "$cert_public" = "$key_public" ] ||
        refuse "the key '$cert_key' does not belong to the certificate '$cert'"
      authenticode=(-certs "$cert" -key "$cert_key")
      ;;
  esac
  if [ -n "$timestamp_url" ]; then
    [[ $timestamp_url =~ ^https?:// ]] || refuse "--timestamp-url must be an http or https URL"
    authenticode+=(-ts "$timestamp_url")
  fi
elif [ -n "$cert_key" ] || [ -n "$timestamp_url" ]; then
  refuse "--authenticode-key and --timestamp-url need --authenticode-cert"
fi

authenticode_sign() { # in out [osslsigncode options]
  local password=() src=$1 dst=$2
  shift 2
  [ -z "${RELEASE_AUTHENTICODE_PASSWORD+set}" ] || password=(-readpass /dev/stdin)
  osslsigncode sign "${authenticode[@]}" "${password[@]}" -h sha256 -n "Quorvel Agent" "$@" \
    -in "$src" -out "$dst" <<<"${RELEASE_AUTHENTICODE_PASSWORD:-}" >"$tmp/osslsigncode.log" 2>&1 || {
    cat "$tmp/osslsigncode.log" >&2
    refuse "Authenticode signing of $(basename "$src") failed"
  }
}

# --- The tree and the destination ------------------------------------------------------
if [ $allow_dirty = 0 ] && [ -n "$(git -C "$here" status --porcelain 2>/dev/null)" ]; then
  refuse "the work tree has uncommitted changes: commit or stash them, so that the release is a commit (or pass --allow-dirty)"
fi
out=${out:-$here/dist}
if [ -z "$build_dir" ]; then
  build_dir=$here/build/release-$version
  rm -rf "$build_dir"
fi
dest=$out/$version
[ ! -e "$dest" ] || refuse "$dest exists already: a release is never overwritten; remove it first"
mkdir -p "$out" "$build_dir"
out=$(cd "$out" && pwd)
build_dir=$(cd "$build_dir" && pwd)
dest=$out/$version
stage=$out/.$version.partial
rm -rf "$stage"
mkdir "$stage"
trap 'rm -rf "$tmp" "$stage"' EXIT

# --- Build -------------------------------------------------------------------------------
# As the tests' builds are made: warnings are errors. The objects are the same, so a
# compiler cache that served a test build serves the release too.
build() { # platform extra-cmake-args...
  local platform=$1 dir=$build_dir/$1
  shift
  say "building $platform (log: $dir.log)"
  if ! {
    cmake --fresh -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAGENT_TESTS=OFF \
      -DAGENT_WERROR=ON \
      -DAGENT_BENCH=OFF -DBaseUrl="$base_url" -DProjectCode="$project_code" \
      -DAppVersion="$version" -DUpdateKey="$update_key" "${plain_http[@]}" "$@" &&
      cmake --build "$dir" --target agent
  } >"$dir.log" 2>&1; then
    tail -n 30 "$dir.log" >&2
    refuse "the $platform build failed (log: $dir.log)"
  fi
}
# The libraries the agents link (libcurl on both sides; GLFW, zlib and libsodium for
# Windows), built afresh from Debian's source packages, which apt checks against the
# signed archive, into this release's own prefix: the prefixes cached for the tests could
# have been changed by anything that ran as this user since they were made. The deb-src
# entries first, under the lock the tests' builds take, so that no two apt-get updates run.
bash "$here/scripts/deb-src.sh" || refuse "apt has no deb-src entry and none could be added"
deps=$build_dir/deps
rm -rf "$deps" "$deps".*.log
mkdir -p "$deps"
say "building the libraries from Debian's sources into $deps (logs: $deps.*.log)"
QUORVEL_CACHE=$deps bash "$here/scripts/windows-deps.sh" >"$deps.windows.log" 2>&1 &
windows_deps=$!
QUORVEL_CACHE=$deps bash "$here/scripts/linux-deps.sh" >"$deps.linux.log" 2>&1 ||
  refuse "the native libcurl could not be built (log: $deps.linux.log)"
wait "$windows_deps" || refuse "the Windows libraries could not be built (log: $deps.windows.log)"
build windows --toolchain "$here/cmake/mingw-w64-x86_64-posix.cmake" \
  -DQUORVEL_WINDEPS="$deps/windeps/current"
build linux -DAGENT_LINUX_DEPS="$deps/linuxdeps/current"

machine=$(uname -m)
windows_platform=windows-x86_64
linux_platform=linux-$machine

# Authenticode first, then minisign over the final bytes.
if [ ${#authenticode[@]} -gt 0 ]; then
  say "Authenticode: agent.exe"
  authenticode_sign "$build_dir/windows/agent.exe" "$stage/agent.exe"
else
  cp "$build_dir/windows/agent.exe" "$stage/agent.exe"
fi
say "minisign: agent.exe"
minisign_sign "$stage/agent.exe" "quorvel-agent $windows_platform $version" ||
  refuse "minisign failed: $(tail -n1 "$tmp/minisign.log")"

# The per-user package and the per-machine one, of the same signed agent.exe.
for pair in agent.msi: agent-machine.msi:--machine; do
  msi=${pair%%:*} kind=${pair#*:}
  say "building $msi"
  bash "$here/scripts/build-msi.sh" $kind "$stage/agent.exe" "$version" "$tmp/$msi"
  if [ ${#authenticode[@]} -gt 0 ]; then
    say "Authenticode: $msi"
    # With the extended signature, which covers the package's metadata too.
    authenticode_sign "$tmp/$msi" "$stage/$msi" -add-msi-dse
  else
    mv "$tmp/$msi" "$stage/$msi"
  fi
done

# Stripped as the package strips it, so the package and the self-update carry one program.
install -m 755 "$build_dir/linux/agent" "$stage/agent"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage/agent"
say "minisign: agent"
minisign_sign "$stage/agent" "quorvel-agent $linux_platform $version" ||
  refuse "minisign failed: $(tail -n1 "$tmp/minisign.log")"
deb=quorvel-agent_${version}_$(dpkg --print-architecture).deb
say "building $deb"
bash "$here/scripts/build-deb.sh" "$stage/agent" "$version" "$stage/$deb"

# --- What the server needs ---------------------------------------------------------------
offer() { # file -> the update object of a server's answer
  python3 - "$version" "$download_url/$1" "$(sha256sum "$stage/$1" | cut -d' ' -f1)" <<'PY'
import json, sys
print(json.dumps({"version": sys.argv[1], "url": sys.argv[2], "checksum": sys.argv[3]}, indent=2))
PY
}
offer agent.exe >"$stage/offer-windows.json"
offer agent >"$stage/offer-linux.json"

# The commit's time, so that the same commit gives the same document.
created=$(TZ=UTC git -C "$here" log -1 --date=format-local:%Y-%m-%dT%H:%M:%SZ --format=%cd 2>/dev/null ||
  date -u +%Y-%m-%dT%H:%M:%SZ)
python3 "$here/scripts/sbom.py" spdx --version "$version" --created "$created" \
  --exe "$windows_platform=$stage/agent.exe" --exe "$linux_platform=$stage/agent" \
  --deb "$linux_platform=$stage/$deb" --msi "$windows_platform=$stage/agent.msi" \
  --msi "$windows_platform=$stage/agent-machine.msi" --out "$stage/sbom.spdx.json" ||
  refuse "the SBOM could not be made"

(cd "$stage" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
  xargs -d '\n' sha256sum >SHA256SUMS)
# The list is signed too, so that the files without a signature of their own (the
# installers, the .deb, the offers, the SBOM) can be checked with the release key alone.
say "minisign: SHA256SUMS"
minisign_sign "$stage/SHA256SUMS" "quorvel-agent SHA256SUMS $version" ||
  refuse "minisign failed: $(tail -n1 "$tmp/minisign.log")"

# What a fleet will check, checked here once more on the final files.
for pair in "agent.exe:$windows_platform" "agent:$linux_platform" SHA256SUMS:SHA256SUMS; do
  file=${pair%%:*}
  comment=$(minisign -V -P "$signing_key" -m "$stage/$file" 2>&1 | sed -n 's/^Trusted comment: //p') ||
    true
  [ "$comment" = "quorvel-agent ${pair#*:} $version" ] ||
    refuse "the signature of $file does not verify as '$(printf 'quorvel-agent %s %s' "${pair#*:}" "$version")'"
done
(cd "$stage" && sha256sum --quiet -c SHA256SUMS) || refuse "SHA256SUMS does not match the files"

mv "$stage" "$dest"
say "release $version in $dest:"
(cd "$dest" && LC_ALL=C ls -l --time-style=+ | awk 'NR > 1 { printf "  %10d  %s\n", $5, $NF }')
cat <<EOF
release: serve every file of $dest at $download_url/
release: then put this in the server's answer as "_update" for Windows agents:
$(cat "$dest/offer-windows.json")
release: and this for Linux agents (outside /usr; packaged ones update with the .deb):
$(cat "$dest/offer-linux.json")
EOF
