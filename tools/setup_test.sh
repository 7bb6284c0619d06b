#!/bin/sh
# tools/setup with stand-ins for dpkg-query, id, apt-get, pgrep and pkill on
# the PATH: it never looks for or ends a process by name, and it installs
# with service starts forbidden (policy-rc.d answering 101) only while it
# installs: the policy goes however the script ends (HUP, INT and TERM too),
# one that an earlier run left behind goes at the next run, and a policy the
# machine already has stays as it is.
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
# With $SIGNAL set, the install sends that signal to the script (its parent)
# and ends, as a time-out or a Ctrl-C during the install would.
cat > "$T/bin/apt-get" <<'S'
#!/bin/sh
if [ "$1" = install ]; then
    if [ -x "$AV_SETUP_POLICY_RC" ]; then "$AV_SETUP_POLICY_RC" start; echo "policy $?" >> "$LOG"; else echo "no policy" >> "$LOG"; fi
    if [ -n "${SIGNAL:-}" ]; then kill -s "$SIGNAL" "$PPID"; fi
fi
echo "apt-get $*" >> "$LOG"
S
for p in pgrep pkill killall; do
    printf '#!/bin/sh\necho "%s $*" >> "$LOG"\nexit 0\n' "$p" > "$T/bin/$p"
done
chmod +x "$T/bin/"*
export LOG="$T/log" AV_SETUP_POLICY_RC="$T/policy-rc.d"
PATH="$T/bin:$PATH"
run_setup() { sh "$SETUP"; }
# The same with the default action for HUP, INT and TERM whatever this test
# inherited (a shell cannot trap a signal that was ignored at its start).
run_setup_signals() {
    python3 -c 'import os, signal, sys
for s in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM): signal.signal(s, signal.SIG_DFL)
os.execvp("sh", ["sh", sys.argv[1]])' "$SETUP"
}
BOOT=$(cat /proc/sys/kernel/random/boot_id 2>/dev/null || true)
MARK="# written by tools/setup while it installs packages, removed when it ends:"
# A policy as a run of the script writes it: its process and boot.
marked_policy() {
    printf '#!/bin/sh\n%s %s %s\nexit 101\n' "$MARK" "$1" "$2" > "$AV_SETUP_POLICY_RC"
    chmod 755 "$AV_SETUP_POLICY_RC"
}

# Everything installed: nothing runs.
: > "$LOG"
MISSING="" run_setup || fail "setup failed with everything installed"
[ ! -s "$LOG" ] || fail "unexpected commands: $(cat "$LOG")"

# One package missing: installed with service starts forbidden, then the
# policy is gone again; no process is looked for or ended.
: > "$LOG"
MISSING=clamav run_setup || fail "setup failed installing"
grep -q '^apt-get install .* clamav' "$LOG" || fail "clamav not installed: $(cat "$LOG")"
grep -q '^policy 101$' "$LOG" || fail "services were not kept from starting: $(cat "$LOG")"
[ ! -e "$AV_SETUP_POLICY_RC" ] || fail "the policy was left behind"
! grep -Eq '^(pgrep|pkill|killall)' "$LOG" || fail "processes looked for or ended: $(cat "$LOG")"

# Hung up, interrupted or terminated during the install: the policy goes and
# the script ends there, failing with the signal's status.
for sig in HUP:129 INT:130 TERM:143; do
    : > "$LOG"
    status=0
    SIGNAL=${sig%:*} MISSING=clamav run_setup_signals > /dev/null || status=$?
    [ "$status" = "${sig#*:}" ] || fail "${sig%:*} during the install: status $status, not ${sig#*:}"
    grep -q '^policy 101$' "$LOG" || fail "${sig%:*}: services were not kept from starting: $(cat "$LOG")"
    [ ! -e "$AV_SETUP_POLICY_RC" ] || fail "${sig%:*} during the install left the policy behind"
done

# A policy an earlier run left (its process gone, or the machine restarted
# since) is removed, even when nothing is to be installed.
sh -c 'exit 0' &
gone=$!
wait "$gone"
for left in "$gone $BOOT" "$$ another-boot"; do
    # shellcheck disable=SC2086 # the process and the boot as two words
    marked_policy $left
    out=$(MISSING="" run_setup) || fail "setup failed with an earlier run's policy ($left)"
    [ ! -e "$AV_SETUP_POLICY_RC" ] || fail "the policy of an earlier run ($left) was left"
    echo "$out" | grep -q "removed" || fail "the removal was not told: $out"
done
marked_policy "$gone" "$BOOT"
: > "$LOG"
MISSING=clamav run_setup > /dev/null || fail "setup failed installing after an interrupted run"
grep -q '^policy 101$' "$LOG" || fail "services were not kept from starting after an interrupted run: $(cat "$LOG")"
[ ! -e "$AV_SETUP_POLICY_RC" ] || fail "the policy was left after an interrupted run"

# One that a run still installing holds (this test's own process stands in
# for it) stays, and so does a policy the machine has already.
marked_policy "$$" "$BOOT"
MISSING="" run_setup > /dev/null || fail "setup failed beside a running install"
[ -e "$AV_SETUP_POLICY_RC" ] || fail "the policy of a running install was removed"
printf '#!/bin/sh\nexit 0\n' > "$AV_SETUP_POLICY_RC"
chmod 755 "$AV_SETUP_POLICY_RC"
: > "$LOG"
MISSING=clamav run_setup || fail "setup failed with a policy in place"
grep -q '^policy 0$' "$LOG" || fail "the machine's policy was replaced: $(cat "$LOG")"
[ "$(cat "$AV_SETUP_POLICY_RC")" = "$(printf '#!/bin/sh\nexit 0')" ] || fail "the machine's policy was changed"
echo "setup_test: ok"
