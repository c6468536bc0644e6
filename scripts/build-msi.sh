#!/usr/bin/env bash
# Builds an installer of the agent:
#   build-msi.sh [--machine] <agent.exe> <version> <out.msi>
# without --machine the per-user package (agent.msi: the profile, HKCU's Run value), with
# it the per-machine one (agent-machine.msi: Program Files, HKLM's Run value).
# build-msi.sh --check-version <version> only checks that the version fits a package.
#
# wixl (msitools 0.101) writes most of it from resources/windows/agent.wxs or
# agent-machine.wxs. Three things it has no element or attribute for are added to the
# tables afterwards with msibuild, as rows of the installer database, so Windows
# Installer itself does them:
#   - RemoveFile rows for the files the agent makes beside itself, one per suffix that
#     src/internal/app/api/update/detail/update_files.h lists, and for the per-user package's log
#     folder: wixl knows RemoveFolder only. The files are named one by one: Wine's
#     installer ignores wildcards in RemoveFile;
#   - the upgrade row includes the same version (WiX's AllowSameVersionUpgrades), so
#     a rebuilt package of the installed version replaces it instead of installing
#     beside it;
#   - the file version of agent.exe, which wixl leaves empty, so that a repair follows
#     Windows Installer's version rules (a newer file on disk is kept).
set -euo pipefail

check_only=0 machine=0
if [ "${1:-}" = --machine ]; then
  machine=1
  shift
fi
if [ "${1:-}" = --check-version ]; then
  check_only=1
  shift
  set -- "" "$1" ""
fi
exe=$1
version=$2
out=$3
here=$(cd "$(dirname "$0")/.." && pwd)
# The UpgradeCode of each .wxs, in the form of the Upgrade table.
if [ $machine = 1 ]; then
  wxs=agent-machine.wxs upgrade_code='{C3A8E5D1-7F24-4B9E-8A61-2D4F9B7E0C53}'
else
  wxs=agent.wxs upgrade_code='{6F1D2C7E-3B8A-4F52-9C1E-5A7D0B3E8F21}'
fi

# Windows Installer compares product versions by their first three fields only, so
# 1.0.0.4 and 1.0.0.5 would be one version to it. The product version folds the last
# two fields of the agent's version into its third: a.b.c.d -> a.b.(c*1000+d).
IFS=. read -r major minor build revision <<<"$version"
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || ((major > 255 || minor > 255 ||
    revision > 999 || build * 1000 + revision > 65535)); then
  echo "build-msi: $version does not fit a product version (a,b <= 255, d <= 999, c*1000+d <= 65535)" >&2
  exit 1
fi
product_version="$major.$minor.$((build * 1000 + revision))"
[ $check_only = 0 ] || exit 0

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# wixl looks for sources beside the .wxs and refuses absolute paths.
cp "$exe" "$tmp/agent.exe"
cp "$here/resources/windows/$wxs" "$tmp/agent.wxs"
(cd "$tmp" && wixl -a x64 -D Version="$product_version" -o agent.msi agent.wxs)

# The suffixes of the files beside agent.exe: the quoted string that opens each line of
# the list's initialiser.
mapfile -t suffixes < <(sed -n '/kSiblingSuffixes = {/,/};/s/^ *"\(\.[A-Za-z0-9._-]*\)",.*/\1/p' \
  "$here/src/internal/app/api/update/detail/update_files.h")
[ ${#suffixes[@]} -gt 0 ] || { echo "build-msi: no file names in update_files.h" >&2; exit 1; }

sql() { msibuild "$tmp/agent.msi" -q "$1" >/dev/null || { echo "build-msi: failed: $1" >&2; exit 1; }; }
remove_file() { # key directory [name]
  if [ $# -eq 3 ]; then
    sql "INSERT INTO RemoveFile (FileKey, Component_, FileName, DirProperty, InstallMode) VALUES ('$1', 'Agent', '$3', '$2', 2)"
  else
    sql "INSERT INTO RemoveFile (FileKey, Component_, DirProperty, InstallMode) VALUES ('$1', 'Agent', '$2', 2)"
  fi
}
# agent.exe itself too: after a self-update it is newer than the packaged file, and
# Wine's installer keeps a file on uninstall when the one on disk has a higher version.
remove_file RemoveExe INSTALLFOLDER agent.exe
n=0
for suffix in "${suffixes[@]}"; do
  remove_file "RemoveSibling$((n += 1))" INSTALLFOLDER ".agent.exe$suffix"
done
# The per-user package's log lies in the same profile. A per-machine agent logs into each
# user's profile, which an uninstall as SYSTEM does not reach: those logs stay.
if [ $machine = 0 ]; then
  remove_file RemoveLog LOGFOLDER agent.log
  remove_file RemoveLogBackup LOGFOLDER agent.log.1
  remove_file RemoveLogFolder LOGFOLDER
fi

# The per-machine package keeps its folder: INSTALLFOLDER is a public property, and one
# given on the command line (INSTALLFOLDER="C:\Quorvel Agent") would put the program that
# every user's logon runs into a folder that users may write. After the folders are
# resolved, an install into any other folder than Program Files' own stops with an error
# and changes nothing.
if [ $machine = 1 ]; then
  folder_message='Quorvel Agent installs only into [ProgramFiles64Folder]Quorvel Agent; INSTALLFOLDER cannot be changed.'
  sql "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('SetAgentFolderWanted', 51, 'AgentFolderWanted', '[ProgramFiles64Folder]Quorvel Agent\\')"
  sql "INSERT INTO CustomAction (Action, Type, Target) VALUES ('RefuseOtherFolder', 19, '$folder_message')"
  sql "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('SetAgentFolderWanted', 1001)"
  sql "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('RefuseOtherFolder', 'INSTALLFOLDER ~<> AgentFolderWanted', 1002)"
fi

sql "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'"
# 0x001 migrate feature states, 0x200 include the maximum: the same version upgrades too.
sql "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('$upgrade_code', '$product_version', 513, 'WIX_UPGRADE_DETECTED')"
sql "UPDATE File SET Version = '$version' WHERE File = 'AgentExe'"

mv "$tmp/agent.msi" "$out"
