#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
set -euo pipefail
# gdb: a test command that hangs is stopped with its threads' stacks.
# exfat-fuse, exfatprogs: an install onto an exFAT drive mounted through FUSE
# (exfat-fuse brings a FUSE package of its own); fusefat, dosfstools: one onto
# a FAT drive. ntfs-3g: one onto an NTFS drive (lowntfs-3g -o ignore_case folds
# letter case, as Windows does). faketime: libfaketime steps the time of day
# under the real program while its clock that never steps runs on.
pkgs=(
  build-essential cmake pkg-config clang-format git
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libminizip-dev libpng-dev libsquish-dev
  libx11-dev libgl-dev libglu1-mesa-dev libglx-mesa0 libgl1-mesa-dri mesa-utils
  xvfb xauth x11-utils xdotool imagemagick
  libfreetype-dev fonts-dejavu-core fonts-nanum
  nginx tinyproxy haproxy squid
  zip unzip curl aria2 time procps iproute2 python3 gdb
  exfat-fuse exfatprogs fusefat dosfstools ntfs-3g faketime
)
# One query for every package ("ii": installed and configured); a package
# dpkg has never seen is not listed, so it counts as missing.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${pkgs[@]}" 2>/dev/null || true)
missing=()
for p in "${pkgs[@]}"; do
  grep -qx "$p ii *" <<<"$installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
# Installing a server package starts its service, on ports of the machine's
# own (80, 3128, ...); the tests and the demo start their own servers on free
# loopback ports and need none of them. So only a service whose package this
# run installed is stopped again; a service that was installed before is the
# machine's owner's, running or not, and is left as it is.
if ((${#missing[@]})) && command -v service >/dev/null 2>&1; then
  for svc in nginx tinyproxy haproxy squid; do
    for p in "${missing[@]}"; do
      if [ "$p" = "$svc" ]; then service "$svc" stop >/dev/null 2>&1 || true; fi
    done
  done
fi
