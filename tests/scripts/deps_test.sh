#!/bin/bash
# Which packages scripts/deps.sh takes for installed, against a dpkg-query
# that answers from a table, and an apt-get that records what it was asked
# for instead of installing it.
set -u
here=$(cd "$(dirname "$0")" && pwd)
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT

cat >"$fake/dpkg-query" <<'FAKE'
#!/bin/sh
for name; do :; done
case "$name" in
fertig) printf 'install ok installed' ;;
ausloeser) printf 'install ok triggers-pending' ;;
wartend) printf 'install ok triggers-awaited' ;;
halb) printf 'install ok half-configured' ;;
entfernt) printf 'deinstall ok config-files' ;;
*) echo "dpkg-query: no packages found matching $name" >&2; exit 1 ;;
esac
FAKE
cat >"$fake/apt-get" <<'FAKE'
#!/bin/sh
[ "$1" = update ] && exit 0
echo "$*" >>"$BX_APT_LOG"
FAKE
printf '#!/bin/sh\n"$@"\n' >"$fake/sudo"
chmod +x "$fake"/*
export PATH="$fake:$PATH" BX_APT_LOG="$fake/apt.log"

# shellcheck source=../../scripts/deps.sh
. "$here/../../scripts/deps.sh"

failures=0
expect() { # package, "installed" or "missing"
    : >"$BX_APT_LOG"
    bx_need "$1" >/dev/null
    if grep -qw -- "$1" "$BX_APT_LOG"; then got=missing; else got=installed; fi
    if [ "$got" != "$2" ]; then
        echo "FAIL: $1 taken as $got, expected $2"
        failures=$((failures + 1))
    else
        echo "PASS: $1 $got"
    fi
}
expect fertig installed
expect ausloeser installed
expect wartend installed
expect halb missing
expect entfernt missing
expect unbekannt missing
exit $((failures > 0))
