#!/usr/bin/env bash
# The Debian 13 stack in a root of its own: made with debootstrap, reused once complete, and
# entered through a private mount namespace, so that no mount it needs outlives the command.
#
#   root.sh ensure ROOT PACKAGES...   make ROOT (or finish it) and install the packages missing
#   root.sh run ROOT REPO CMD...      copy REPO to /work/pelakite in ROOT and run CMD there
#   root.sh remove ROOT               delete ROOT, refusing while anything is mounted inside it
set -euo pipefail

SUITE=trixie
COPY=/work/pelakite

die() { echo "root.sh: $*" >&2; exit 1; }

# The mounts under a path in this namespace (none unless someone mounted there by hand).
mounts_under() {
  local root; root=$(realpath -m "$1")
  awk -v r="$root" '{ p = $5; gsub(/\\040/, " ", p); if (p == r || index(p, r "/") == 1) print p }' \
    /proc/self/mountinfo
}

remove_root() {
  local root=$1 left
  [ -e "$root" ] || return 0
  left=$(mounts_under "$root")
  [ -z "$left" ] || die "not removing $root: mounted inside it: $left"
  rm -rf --one-file-system "$root"
}

# The machine's own Debian sources, with its release replaced by $SUITE: one-line entries in
# sources.list and deb822 stanzas in sources.list.d, both read at run time.
debian_sources() {
  local codename; codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  [ -n "$codename" ] || die "no VERSION_CODENAME in /etc/os-release"
  {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      sed -e 's/#.*//' "$f" | awk '$1 == "deb" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        print $i, $(i + 1) }'
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      sed -e '/^[[:space:]]*#/d' -e 's/#.*//' "$f" | awk '
        function flush() { if (types ~ /(^| )deb( |$)/ && enabled != "no")
                             for (u in uris) for (s in suites) print u, s
                           split("", uris); split("", suites); types = ""; enabled = "" }
        /^[ \t]*$/ { flush(); next }
        { key = tolower($1); sub(/:$/, "", key) }
        key == "types"   { types = $0; sub(/^[^:]*:/, "", types) }
        key == "enabled" { enabled = tolower($2) }
        key == "uris"    { for (i = 2; i <= NF; i++) uris[$i] }
        key == "suites"  { for (i = 2; i <= NF; i++) suites[$i] }
        END { flush() }'
    done
  } | awk -v c="$codename" -v s="$SUITE" '
    $2 == c || index($2, c "-") == 1 { sub("^" c, s, $2); if (!seen[$0]++) print }'
}

# CMD in ROOT with proc, sys and dev mounted in a namespace of its own: they go with it.
in_root() {
  local root=$1; shift
  unshare --mount --propagation private -- /bin/sh -c '
    set -e; root=$1; shift
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"' sh "$root" "$@"
}

ensure_root() {
  local root=$1; shift
  local sources mirror
  sources=$(debian_sources)
  [ -n "$sources" ] || die "no Debian source in /etc/apt to make the $SUITE root from"
  mirror=$(echo "$sources" | awk -v s="$SUITE" '$2 == s { print $1; exit }')
  [ -n "$mirror" ] || die "the machine's apt sources name no main Debian archive"
  if [ ! -e "$root/.bootstrapped" ]; then
    remove_root "$root"
    mkdir -p "$(dirname "$root")"
    echo "debootstrap --variant=minbase $SUITE $root (from $mirror)"
    # debootstrap mounts proc and sys in the root while it configures: in a namespace of its
    # own, an interrupted run leaves no mount behind either.
    unshare --mount --propagation private -- \
      debootstrap --variant=minbase "$SUITE" "$root" "$mirror" > "$root.log" 2>&1 \
      || { tail -n 20 "$root.log" >&2; die "debootstrap failed: $root.log"; }
    touch "$root/.bootstrapped"
  fi
  echo "$sources" | awk '{ print "deb", $1, $2, "main" }' > "$root/etc/apt/sources.list"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  local missing
  # dpkg-query fails when it knows a package not at all: its output still lists the rest.
  missing=$({ in_root "$root" /usr/bin/dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null \
    || true; } | awk '$NF == "installed" { ok[$1] } END { for (p in ok) print p }' \
    | sort | comm -13 - <(printf '%s\n' "$@" | sort -u) | tr '\n' ' ')
  if [ -n "${missing// }" ]; then
    echo "installing in $root: $missing"
    in_root "$root" /usr/bin/apt-get -qq update
    in_root "$root" /usr/bin/env DEBIAN_FRONTEND=noninteractive /usr/bin/apt-get install -y -qq \
      --no-install-recommends $missing > "$root.apt.log" 2>&1 \
      || { tail -n 20 "$root.apt.log" >&2; die "package install failed: $root.apt.log"; }
    in_root "$root" /usr/bin/apt-get clean
  fi
}

# The repository's files (tracked, and new ones not ignored) over the copy's, keeping the
# copy's build folders so that a second run builds only what changed.
sync_copy() {
  local root=$1 repo=$2 dest=$1$COPY
  mkdir -p "$dest"
  find "$dest" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf {} +
  (cd "$repo" && git ls-files -z --cached --others --exclude-standard \
    | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
    | tar --null -T - -cf -) | tar -xf - -C "$dest"
}

# One command at a time per root: a second would refresh the copy under the first.
lock() {
  mkdir -p "$(dirname "$1")"
  exec 9> "$1.lock"
  flock 9
}

case "${1:-}" in
  ensure)
    [ $# -ge 2 ] || die "usage: root.sh ensure ROOT PACKAGES..."
    shift; lock "$1"; ensure_root "$@" ;;
  run)
    [ $# -ge 4 ] || die "usage: root.sh run ROOT REPO CMD..."
    root=$2 repo=$3; shift 3
    lock "$root"
    [ -e "$root/.bootstrapped" ] || die "$root is not made yet"
    sync_copy "$root" "$repo"
    in_root "$root" /bin/sh -c 'cd "$0" && export PATH="$0/build/venv/bin:$PATH" && exec "$@"' \
      "$COPY" "$@" ;;
  remove) [ $# -eq 2 ] || die "usage: root.sh remove ROOT"; lock "$2"; remove_root "$2" ;;
  *) die "usage: root.sh ensure|run|remove ..." ;;
esac
