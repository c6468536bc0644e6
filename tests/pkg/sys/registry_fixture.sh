# Registry values for registry_windows_test, written into the test's own WINEPREFIX.
set -e
trap 'echo "fixture: line $LINENO failed (exit $?)" >&2' ERR
key='HKLM\Software\QuorvelAgentTest'
wine reg add "$key" /v Dword /t REG_DWORD /d 10 /f
wine reg add "$key" /v Qword /t REG_QWORD /d 0x123456789 /f
wine reg add "$key" /v Text /t REG_SZ /d 'Иван <&>' /f
wine reg add "$key" /v Expand /t REG_EXPAND_SZ /d '%SystemRoot%\x' /f
wine reg add "$key" /v Binary /t REG_BINARY /d 0102 /f
wine reg add 'HKCU\Software\QuorvelAgentTest' /v User /t REG_SZ /d 'per user' /f
