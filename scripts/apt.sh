# shellcheck shell=bash
# What scripts/install-deps and .ci/run share: running a command as root,
# and installing the Debian packages that this machine lacks. Sourced, not
# run.

# Runs "$@" as root: directly when root, else through sudo.
as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

# Whether Debian package $1 (NAME or NAME:ARCH) is installed.
is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'
}

# apt-get "$@" as root and without questions, the package lists updated
# first, once per process and again after an architecture is added.
apt_lists_updated=0
apt_get() {
  if ((apt_lists_updated == 0)); then
    as_root apt-get update -q
    apt_lists_updated=1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -y -q \
    --no-install-recommends "$@"
}

# Installs those of the packages "$@" that are missing; says which.
install_missing() {
  local pkg missing=()
  for pkg in "$@"; do
    is_installed "$pkg" || missing+=("$pkg")
  done
  ((${#missing[@]} > 0)) || return 0
  echo "installing ${missing[*]}"
  apt_get install "${missing[@]}"
}

# Lets dpkg install packages of the foreign architectures "$@".
add_architectures() {
  local arch
  for arch in "$@"; do
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      as_root dpkg --add-architecture "$arch"
      apt_lists_updated=0
    fi
  done
}
