# Installs the Debian packages of the groups named as arguments
# (scripts/packages/<group>.txt) that are missing: through apt-get when run
# as root, otherwise it prints the apt-get line to run and stops the script
# that sourced it. Sourced by scripts/test, scripts/demo and bench/run, as
# in `. scripts/packages.sh build images`.

# The sanitizer and libFuzzer runtime for the clang on the PATH, where that
# clang cannot link a fuzz target yet. Debian ships it apart from clang, in
# a package named after clang's major version (libclang-rt-14-dev beside
# clang 14), so the name is asked of clang itself rather than written down.
# Without clang, the clang about to be installed is Debian's default, whose
# runtime the package libclang-rt-dev brings.
kit_clang_runtime() {
  if ! command -v clang >/dev/null; then
    echo libclang-rt-dev
    return
  fi
  local probe linked=yes
  probe=$(mktemp -d)
  echo 'int LLVMFuzzerTestOneInput(const char *data, unsigned long size) { return 0; }' >"$probe/fuzz.c"
  clang -fsanitize=fuzzer,address,undefined "$probe/fuzz.c" -o "$probe/fuzz" >/dev/null 2>&1 || linked=
  rm -rf "$probe"
  [ -n "$linked" ] || echo "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
}

kit_packages() {
  local group package
  local -A seen=()
  local wanted=()
  [ $# -gt 0 ] || { echo "packages.sh: name the groups of scripts/packages/" >&2; return 1; }
  for group in "$@"; do
    [ -f "scripts/packages/$group.txt" ] || { echo "packages.sh: no group $group" >&2; return 1; }
    while read -r package; do
      case "$package" in '' | '#'*) continue ;; esac
      [ -n "${seen[$package]:-}" ] || wanted+=("$package")
      seen[$package]=1
    done <"scripts/packages/$group.txt"
  done
  if [ -n "${seen[clang]:-}" ]; then
    package=$(kit_clang_runtime)
    [ -z "$package" ] || wanted+=("$package")
  fi

  local missing=()
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}

# set -e does not reach into a function called with ||: each step's
# failure is returned instead.
kit_packages "$@" || exit 1
