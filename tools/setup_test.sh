#!/bin/sh
# tools/setup with stand-ins for dpkg-query, id, apt-get, pgrep and pkill on
# the PATH: it never looks for or ends a process by name, and it installs
# with service starts forbidden (policy-rc.d answering 101) only while it
# installs, leaving a policy the machine already has as it is.
set -eu
SETUP=$(cd "$(dirname "$0")" && pwd)/setup
T=$(mktemp -d /tmp/avsetup.XXXXXX)
trap 'rm -rf "$T"' EXIT
mkdir "$T/bin"
fail() { echo "setup_test: $*" >&2; exit 1; }

cat > "$T/bin/dpkg-query" <<'S'
#!/bin/sh
# "$MISSING" is not installed; everything else is.
for last; do :; done
[ "$last" = "${MISSING:-}" ] && exit 1
printf 'install ok installed'
S
cat > "$T/bin/id" <<'S'
#!/bin/sh
echo 0
S
cat > "$T/bin/apt-get" <<'S'
#!/bin/sh
if [ "$1" = install ]; then
    if [ -x "$AV_SETUP_POLICY_RC" ]; then "$AV_SETUP_POLICY_RC" start; echo "policy $?" >> "$LOG"; else echo "no policy" >> "$LOG"; fi
fi
echo "apt-get $*" >> "$LOG"
S
for p in pgrep pkill killall; do
    printf '#!/bin/sh\necho "%s $*" >> "$LOG"\nexit 0\n' "$p" > "$T/bin/$p"
done
chmod +x "$T/bin/"*
export LOG="$T/log" AV_SETUP_POLICY_RC="$T/policy-rc.d"
PATH="$T/bin:$PATH"

# Everything installed: nothing runs.
: > "$LOG"
MISSING="" sh "$SETUP" || fail "setup failed with everything installed"
[ ! -s "$LOG" ] || fail "unexpected commands: $(cat "$LOG")"

# One package missing: installed with service starts forbidden, then the
# policy is gone again; no process is looked for or ended.
: > "$LOG"
MISSING=clamav sh "$SETUP" || fail "setup failed installing"
grep -q '^apt-get install .* clamav' "$LOG" || fail "clamav not installed: $(cat "$LOG")"
grep -q '^policy 101$' "$LOG" || fail "services were not kept from starting: $(cat "$LOG")"
[ ! -e "$AV_SETUP_POLICY_RC" ] || fail "the policy was left behind"
! grep -Eq '^(pgrep|pkill|killall)' "$LOG" || fail "processes looked for or ended: $(cat "$LOG")"

# A policy the machine has already stays as it is.
printf '#!/bin/sh\nexit 0\n' > "$AV_SETUP_POLICY_RC"
chmod 755 "$AV_SETUP_POLICY_RC"
: > "$LOG"
MISSING=clamav sh "$SETUP" || fail "setup failed with a policy in place"
grep -q '^policy 0$' "$LOG" || fail "the machine's policy was replaced: $(cat "$LOG")"
[ "$(cat "$AV_SETUP_POLICY_RC")" = "$(printf '#!/bin/sh\nexit 0')" ] || fail "the machine's policy was changed"
echo "setup_test: ok"
