#!/usr/bin/env bash
# Checks the shipped Windows executable: GUI subsystem, no manifest, the version
# resource, and no DLL imported from outside Windows itself.
# Usage: check_exe.sh <agent.exe> <AppVersion>
set -euo pipefail
exe=$1
version=$2
fail() { echo "check_exe: $*" >&2; exit 1; }

headers=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -Eq 'Subsystem[[:space:]]+00000002' <<<"$headers" || fail "not a GUI-subsystem program"

# DLLs that every Windows installation carries.
system_dlls='^(kernel32|user32|gdi32|advapi32|msvcrt|ws2_32|crypt32|bcrypt|secur32|iphlpapi|netapi32|ole32|oleaut32|opengl32|shell32|shlwapi|shcore|version|dwmapi|imm32|winmm|wldap32|normaliz|userenv|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
while read -r dll; do
  lower=$(tr 'A-Z' 'a-z' <<<"$dll")
  [[ $lower =~ $system_dlls ]] || fail "imports $dll, which is not part of Windows"
  echo "imports $dll"
done < <(sed -n 's/.*DLL Name: //p' <<<"$headers")

python3 - "$exe" "$version" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
want = [int(x) for x in sys.argv[2].split('.')]
# The VS_FIXEDFILEINFO signature after the resource's key: the agent's own code compares
# against the same constant when it checks a downloaded file.
key = data.find('VS_VERSION_INFO'.encode('utf-16-le'))
at = data.find(b'\xbd\x04\xef\xfe', key) if key >= 0 else -1
if at < 0:
    sys.exit("check_exe: no version resource")
_, _, fms, fls, pms, pls = struct.unpack_from('<6I', data, at)
split = lambda ms, ls: [ms >> 16, ms & 0xffff, ls >> 16, ls & 0xffff]
if split(fms, fls) != want or split(pms, pls) != want:
    sys.exit("check_exe: version resource %s / %s, want %s" % (split(fms, fls), split(pms, pls), want))
if b'<assembly' in data:
    sys.exit("check_exe: the executable carries a manifest")
print("version resource", sys.argv[2], "and no manifest")
PY
