# Registry values for data_windows_test, written into the test's own WINEPREFIX.
# The Wine of Debian 12 reports Windows 7 and has no CurrentMajorVersionNumber.
set -e
trap 'echo "fixture: line $LINENO failed (exit $?)" >&2' ERR
wine reg add 'HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion' /v CurrentMajorVersionNumber /t REG_DWORD /d 10 /f
base='HKLM\Software\QuorvelAgentTest'
wine reg add "$base\NoMajor" /v CurrentBuild /t REG_SZ /d 19045 /f
wine reg add "$base\MajorAsText" /v CurrentMajorVersionNumber /t REG_SZ /d 10 /f
wine reg add "$base\MajorAsText" /v CurrentBuild /t REG_SZ /d 19045 /f
wine reg add "$base\MajorQword" /v CurrentMajorVersionNumber /t REG_QWORD /d 11 /f
wine reg add "$base\MajorQword" /v CurrentBuild /t REG_EXPAND_SZ /d 22631 /f
wine reg add "$base\NoBuild" /v CurrentMajorVersionNumber /t REG_DWORD /d 10 /f
wine reg add "$base\BuildAsNumber" /v CurrentMajorVersionNumber /t REG_DWORD /d 10 /f
wine reg add "$base\BuildAsNumber" /v CurrentBuild /t REG_DWORD /d 19045 /f
