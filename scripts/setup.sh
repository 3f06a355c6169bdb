#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail
# FreshRSS (the Google Reader API tests) runs from its own tree on SQLite:
# the PHP modules it checks for. Wine's fonts, TLS and X render libraries are only recommended by its packages;
# the viewer's text and https need them, so they are named here. Noto CJK draws
# Japanese, Chinese and Korean, DejaVu symbols such as the snowman: Wine falls
# back to them through the font links of scripts/wine-env.sh.
packages=(wine wine64 fonts-wine fonts-liberation fonts-dejavu-core fonts-noto-cjk libgnutls30 libxrender1 libxrandr2 libxinerama1
          libxcursor1 libxi6 g++-mingw-w64-x86-64-posix mingw-w64-tools cmake make
          xvfb xauth imagemagick googletest xdotool curl python3 python3-feedparser libz-mingw-w64-dev nlohmann-json3-dev
          postgresql tt-rss dbconfig-pgsql php-pgsql php-curl openssl
          php-cli php-sqlite3 php-xml php-mbstring php-intl php-gmp php-zip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# The sync tests run a private Tiny Tiny RSS on a private PostgreSQL cluster:
# the package must neither ask questions nor set up a system database.
printf '%s\n' 'tt-rss tt-rss/dbconfig-install boolean false' 'tt-rss tt-rss/database-type select pgsql' |
  $sudo debconf-set-selections
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# Installing postgresql starts its system cluster; the tests need none running.
if command -v pg_lsclusters >/dev/null; then
  pg_lsclusters -h 2>/dev/null | while read -r ver name _; do
    $sudo pg_ctlcluster "$ver" "$name" stop 2>/dev/null || true
  done
fi
