#!/usr/bin/env bash
# Runs the Win32 build of setup under Wine, in a Wine prefix of its own: the
# registry value is set with Wine's reg command to point at the stand-in
# application manager (fake_app_manager.exe, which records its command line),
# and each case checks setup's exit code, the command line the manager got,
# and the messages setup gave (recorded through ORVELLA_SETUP_MESSAGES).
#
#   tests/setup/wine_test.sh BUILD_DIR     (the build directory, build-win)
#
# Prints a PASS or FAIL line per check; exits non-zero when one failed.
set -uo pipefail

build=${1:?usage: $0 BUILD_DIR}
setup_exe=$build/src/setup/setup.exe
manager_exe=$build/tests/setup/wine/fake_app_manager.exe
for file in "$setup_exe" "$manager_exe"; do
  [ -f "$file" ] || { echo "FAIL: $file is not built"; exit 1; }
done

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

echo "-- preparing a Wine prefix ($(df -h --output=avail "$work" | tail -n 1 | tr -d ' ') free)"
if ! timeout 300 wine wineboot -i >"$work/wineboot.log" 2>&1; then
  cat "$work/wineboot.log"
  echo "FAIL: Wine could not prepare its prefix"
  exit 1
fi
drive_c=$WINEPREFIX/drive_c
key='HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\CEAppMgr.exe'

# Windows without a screen: Wine's null display driver. The driver is taken
# up when the prefix's desktop process starts, so the change waits for every
# process of the prefix to end first.
set_display_driver() {
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$1" /f >/dev/null 2>&1
  wineserver -w
}
set_display_driver null

failures=0
check() {  # NAME ACTUAL EXPECTED
  if [ "$2" == "$3" ]; then
    echo "PASS: $1"
  else
    echo "FAIL: $1"
    echo "  expected: $3"
    echo "  got:      $2"
    failures=$((failures + 1))
  fi
}

# Windows folder -> folder of the prefix; puts a program there. A copy that
# fails (a full disk) ends the test here, rather than as a setup that
# could not start a half-copied manager.
place() {  # EXE WINDOWS_FOLDER (below C:\)
  local folder=$drive_c/${2//\\//}
  if ! { mkdir -p "$folder" && cp "$1" "$folder/" && cmp -s "$1" "$folder/${1##*/}"; }; then
    echo "FAIL: could not place ${1##*/} in C:\\$2"
    df -h "$drive_c"
    exit 1
  fi
}

register() {  # VALUE
  wine reg add "$key" /ve /d "$1" /f >/dev/null 2>&1 || echo "FAIL: reg add $1"
}
unregister() {
  wine reg delete "$key" /f >/dev/null 2>&1
}

# Runs setup at the Windows path; sets status and messages.
run_setup() {  # WINDOWS_PATH
  rm -f "$drive_c/messages.txt" "$drive_c"/*/command-line.txt
  ORVELLA_SETUP_MESSAGES='C:\messages.txt' timeout 120 wine "$1" >/dev/null 2>&1
  status=$?
  messages=$(cat "$drive_c/messages.txt" 2>/dev/null)
}

# After a failed check: what setup said, what the registry holds, the
# placed programs, and Wine's own account of setup run again with its
# process and module traces on.
explain() {  # WINDOWS_PATH FOLDER...
  local path=$1
  shift
  echo "  setup's messages: ${messages:-(none)}"
  wine reg query "$key" /ve 2>&1 | tr -d '\r' | sed 's/^/  registry: /'
  for folder in "$@"; do
    ls -l "$drive_c/$folder" | sed 's/^/  placed: /'
  done
  df -h "$drive_c" | sed 's/^/  disk: /'
  WINEDEBUG=err+all,+process ORVELLA_SETUP_MESSAGES='C:\messages.txt' \
    timeout 120 wine "$path" >"$work/trace.log" 2>&1
  echo "  again: exit code $?; the trace's errors and process lines:"
  grep -E 'err:|:process:' "$work/trace.log" | grep -v NtQueryInformationProcess | tail -n 40 |
    cut -c1-400 | sed 's/^/  trace: /'
}

# The command line the manager in C:\FOLDER recorded, once it did.
command_line_of() {  # FOLDER
  local file=$drive_c/$1/command-line.txt
  for _ in $(seq 200); do
    [ -f "$file" ] && { cat "$file"; return; }
    sleep 0.05
  done
  echo "(no command line recorded)"
}

missing=$'\tSetup is unable to find ActiveSync, please make sure version 3.0 or above is installed properly.'
failure=$'Error\tUnable to install the application'

place "$manager_exe" 'manager'
place "$setup_exe" 'folder with blanks'
place "$setup_exe" ''

echo "-- the manager is started on install.ini beside setup"
register 'C:\manager\fake_app_manager.exe'
run_setup 'C:\folder with blanks\setup.exe'
check "exit code 1 once the manager started" "$status" 1
check "both paths reach the manager whole, each quoted" "$(command_line_of manager)" \
  '"C:\manager\fake_app_manager.exe" "C:\folder with blanks\install.ini"'
check "no message" "$messages" ""

echo "-- from a drive's root"
run_setup 'C:\setup.exe'
check "exit code 1 from the root" "$status" 1
check "the installation file is C:\\install.ini" "$(command_line_of manager)" \
  '"C:\manager\fake_app_manager.exe" "C:\install.ini"'

echo "-- a registry value stored without its terminating zero"
hex=$(printf '%s' 'C:\manager\fake_app_manager.exe' | od -An -tx1 -v | tr -s ' \n' ',' |
  sed 's/^,//; s/,$//')
printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n@=hex(1):%s\r\n' \
  'HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\App Paths\CEAppMgr.exe' \
  "$hex" >"$drive_c/unterminated.reg"
wine reg import 'C:\unterminated.reg' >/dev/null 2>&1 || echo "FAIL: reg import"
run_setup 'C:\folder with blanks\setup.exe'
check "exit code 1 with the unterminated value" "$status" 1
check "the unterminated value is the whole path" "$(command_line_of manager)" \
  '"C:\manager\fake_app_manager.exe" "C:\folder with blanks\install.ini"'

echo "-- no registry key"
unregister
run_setup 'C:\folder with blanks\setup.exe'
check "exit code 0 without the key" "$status" 0
check "both messages in turn" "$messages" "$missing"$'\n'"$failure"

echo "-- a registry value too long for its 260 bytes"
register "C:\\$(printf 'm%.0s' $(seq 300))\\fake_app_manager.exe"
run_setup 'C:\folder with blanks\setup.exe'
check "exit code 0 with the long value" "$status" 0
check "both messages for the long value" "$messages" "$missing"$'\n'"$failure"

echo "-- a path to a missing file"
register 'C:\manager\missing.exe'
run_setup 'C:\folder with blanks\setup.exe'
check "exit code 0 for a missing manager" "$status" 0
check "only the failure message" "$messages" "$failure"

echo "-- the longest command line that fits its 520 bytes, and one byte more"
# The manager's path is 259 bytes: C:\, a folder, \fake_app_manager.exe.
long_manager_folder=$(printf 'l%.0s' $(seq 235))
place "$manager_exe" "$long_manager_folder"
register "C:\\$long_manager_folder\\fake_app_manager.exe"
# With quotes and a blank, 259 + 255 + 5 = 519 bytes and the zero fit.
fits_folder=$(printf 'f%.0s' $(seq 240))
place "$setup_exe" "$fits_folder"
run_setup "C:\\$fits_folder\\setup.exe"
failures_before=$failures
check "exit code 1 for the longest line" "$status" 1
check "the longest line reaches the manager" "$(command_line_of "$long_manager_folder")" \
  "\"C:\\$long_manager_folder\\fake_app_manager.exe\" \"C:\\$fits_folder\\install.ini\""
check "no message for the longest line" "$messages" ""
if [ "$failures" -gt "$failures_before" ]; then
  explain "C:\\$fits_folder\\setup.exe" "$long_manager_folder" "$fits_folder"
fi
over_folder=${fits_folder}f
place "$setup_exe" "$over_folder"
run_setup "C:\\$over_folder\\setup.exe"
check "exit code 0 for a line one byte too long" "$status" 0
check "only the failure message for the long line" "$messages" "$failure"
check "no manager started for the long line" \
  "$([ -f "$drive_c/$long_manager_folder/command-line.txt" ] && echo started)" ""

echo "-- the hidden window cannot be created"
register 'C:\manager\fake_app_manager.exe'
set_display_driver missing
run_setup 'C:\folder with blanks\setup.exe'
set_display_driver null
check "exit code 0 without a window" "$status" 0
check "only the failure message without a window" "$messages" "$failure"
check "no manager started without a window" \
  "$([ -f "$drive_c/manager/command-line.txt" ] && echo started)" ""

if [ "$failures" -gt 0 ]; then
  echo "== setup under Wine: $failures check(s) failed"
  exit 1
fi
echo "== setup under Wine: all checks passed"
