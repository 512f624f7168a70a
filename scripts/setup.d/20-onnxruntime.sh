#!/usr/bin/env bash
# The inference runtime's native package (C API headers and shared library),
# restored into .deps/nuget with an ordinary NuGet client. Debian does not
# package it. Safe to run again: it does nothing when the package is present.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
version=1.31.1
packages="$root/.deps/nuget"
pkg="$packages/microsoft.ml.onnxruntime/$version"
[ -f "$pkg/runtimes/linux-x64/native/libonnxruntime.so" ] && exit 0

mkdir -p "$packages"
if command -v dotnet >/dev/null 2>&1; then
  # Restore outside the source tree so no obj/ folder lands in the repository.
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp "$root/scripts/onnxruntime/restore.csproj" "$work/"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
    dotnet restore "$work/restore.csproj" --packages "$packages" -v quiet
else
  if ! command -v nuget >/dev/null 2>&1; then
    sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends nuget
  fi
  # The plain client lays packages out as Name.Version; link the layout the build expects.
  nuget install Microsoft.ML.OnnxRuntime -Version "$version" -OutputDirectory "$packages" -NonInteractive
  mkdir -p "$packages/microsoft.ml.onnxruntime"
  ln -sfn "$packages/Microsoft.ML.OnnxRuntime.$version" "$pkg"
fi
test -f "$pkg/runtimes/linux-x64/native/libonnxruntime.so"
