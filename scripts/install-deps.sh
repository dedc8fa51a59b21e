#!/usr/bin/env bash
# Installs the Debian packages that velmoweb needs, when any is missing:
#   install-deps.sh demo   what building the library and running the demo need
#   install-deps.sh        everything: the tests, sanitizers, fuzzing,
#                          benchmarks and the Windows stage besides
# Needs root (or sudo) only when something must be installed.
set -euo pipefail

# Building the library, the CLI and velmo-devserver in a Release build, and
# what the demo runs: setsid (util-linux) starts the browser detached.
demo_packages=(
  cmake ninja-build g++ pkg-config util-linux
  libsqlite3-dev libcurl4-openssl-dev libpsl-dev libssl-dev libcpp-httplib-dev
)
# The rest of the test command: GoogleTest and Google Benchmark, clang and its
# sanitizer and libFuzzer runtimes, the tools the tests and docs call, and the
# Windows stage.
test_packages=(
  clang libclang-rt-14-dev binutils python3 e2fsprogs sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  # The benchmarks time the velmo CLI against the curl program.
  curl
  # The Debian packages: their build, lintian, and a fresh root to install
  # them into (mmdebstrap mounts /proc there with mount).
  build-essential debhelper dpkg-dev lintian mmdebstrap mount
  # The Windows stage: the mingw-w64 cross compilers (posix threads) for 64-
  # and 32-bit, Wine to run what they build (wine32 from the i386
  # architecture, which runs the 32-bit programs), and the GoogleTest sources
  # to build with them.
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine32:i386 googletest
  # The C client of the MSVC ABI: clang-cl, lld-link and llvm-dlltool.
  clang-tools-14 lld-14 llvm-14
)

case ${1:-all} in
  demo) packages=("${demo_packages[@]}") ;;
  all) packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [demo]" >&2
    exit 2
    ;;
esac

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
