#!/bin/sh
# Fails when a Windows program imports a DLL other than the system's own: the programs are copied
# to an installation on their own, without the compiler's runtime DLLs.
# Usage: check_imports.sh <objdump> <program.exe>...
objdump=${1:?usage: check_imports.sh <objdump> <program.exe>...}
shift
status=0
for exe in "$@"; do
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p') || { status=1; continue; }
  echo "$exe: $(echo $dlls)"
  for dll in $dlls; do
    case $(echo "$dll" | tr '[:upper:]' '[:lower:]') in
      advapi32.dll | kernel32.dll | msvcrt.dll | odbc32.dll | ws2_32.dll) ;;
      *) echo "$exe imports $dll" >&2; status=1 ;;
    esac
  done
done
exit $status
