# The Wine of Debian 12 has no CurrentMajorVersionNumber; the inventory needs one.
set -e
trap 'echo "fixture: line $LINENO failed (exit $?)" >&2' ERR
wine reg add 'HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion' /v CurrentMajorVersionNumber /t REG_DWORD /d 10 /f
