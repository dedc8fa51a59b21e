#!/usr/bin/env bash
# Installs the Debian packages that building and testing velmoweb need, when
# any is missing. Needs root (or sudo) only when something must be installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config binutils python3 util-linux e2fsprogs
  libsqlite3-dev sqlite3 libcurl4-openssl-dev libpsl-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libssl-dev
  # The benchmarks time the velmo CLI against the curl program.
  curl
  # The Debian packages: their build, lintian, and a fresh root to install
  # them into.
  debhelper dpkg-dev lintian mmdebstrap
  # The Windows stage: the mingw-w64 cross compilers (posix threads) for 64-
  # and 32-bit, Wine to run what they build (wine32 from the i386
  # architecture, which runs the 32-bit programs), and the GoogleTest sources
  # to build with them.
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine32:i386 googletest
  # The C client of the MSVC ABI: clang-cl, lld-link and llvm-dlltool.
  clang-tools-14 lld-14 llvm-14
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# wine32 is a package of the i386 architecture, which a fresh amd64 system
# does not list until it is added.
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
