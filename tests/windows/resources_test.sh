#!/bin/sh
# Reads the resources back out of the built quomup.exe with windres: the
# version Explorer shows, and the manifest that keeps it from elevation and
# file virtualization, names the Windows versions it knows and asks for
# long names. A build that lost any of them fails here.
#   resources_test.sh WINDRES EXE VERSION DESCRIPTION ARCHITECTURE
set -eu
windres=$1
exe=$2
version=$3
description=$4
architecture=$5
fail() { echo "$exe: $*" >&2; exit 1; }

dump=$("$windres" -i "$exe" -O rc) || fail "windres cannot read its resources"
has() { printf '%s\n' "$dump" | grep -qF -- "$1" || fail "no $2 in its resources"; }

# The version block; the four numbers are the version with a 0 after it.
commas=$(printf '%s' "$version.0" | sed 's/\./, /g')
has " FILEVERSION $commas" "FILEVERSION $commas"
has " PRODUCTVERSION $commas" "PRODUCTVERSION $commas"
has '    BLOCK "040904B0"' "U.S. English Unicode string block"
for value in "FileVersion\", \"$version" "ProductVersion\", \"$version" \
  'ProductName", "quomup' "FileDescription\", \"$description" \
  'OriginalFilename", "quomup.exe' 'CompanyName", "quomup maintainers' \
  'LegalCopyright", "Copyright (C) the quomup maintainers'; do
  has "      VALUE \"$value\"" "VALUE \"$value\""
done

# The manifest, resource 1 of type 24; the dump doubles its quotes.
has '1 24 /* RT_MANIFEST */' "manifest (resource 1 of type 24)"
manifest=$(printf '%s\n' "$dump" | sed -n '/^1 24 /,/^END/p' | sed 's/""/"/g')
in_manifest() {
  printf '%s\n' "$manifest" | grep -qF -- "$1" || fail "its manifest lacks $1"
}
in_manifest "name=\"quomup\" version=\"$version.0\""
in_manifest "processorArchitecture=\"$architecture\""
in_manifest '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'
for os in 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
  4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
  1f676c76-80e1-4239-95bb-83d0f6d0da78 \
  8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  in_manifest "<supportedOS Id=\"{$os}\"/>"
done
in_manifest '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>'
echo "$exe: version $version and its manifest are in its resources"
