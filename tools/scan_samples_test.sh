#!/bin/sh
# The main job's script (tools/scan-samples) as a user runs it, under Wine in
# the win64 tree: a report-only run leaves every file as found and names
# every infection; a directory holding links that lead outside it is refused
# with nothing scanned (a link inside it is scanned as usual); a box that
# nobody can answer is printed and ends the run in well under a minute.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SCAN="$ROOT/tools/scan-samples"
WIN="$ROOT/build/win64"
REPORT="$ROOT/build/run/report/SAMPLES.REP"
T=$(mktemp -d "${TMPDIR:-/tmp}/avscan.XXXXXX")
trap 'rm -rf "$T"' EXIT
fail() { echo "scan_samples_test: $*" >&2; exit 1; }
# Every file under a directory with its contents and modification time.
state() { (cd "$1" && find . -type f -printf '%p %T@ ' -exec sha256sum {} \; | sort); }

# Report only, over fresh samples: nothing changes, every infection named.
"$ROOT/tools/mksamples" "$T/samples" --fixtures "$WIN/fixtures" > /dev/null
infected=$(find "$T/samples/infected" -type f | wc -l)
state "$T/samples" > "$T/before"
# A short wait for boxes: the scan's own windows (the frame, the start-up
# boxes, the scan's progress) are no boxes waiting for an answer.
AV_BOX_WAIT=2 REPORT_ONLY=1 DIR="$T/samples" "$SCAN" > "$T/out" 2>&1 || fail "report-only run failed: $(cat "$T/out")"
state "$T/samples" > "$T/after"
cmp -s "$T/before" "$T/after" || fail "report-only run changed files: $(diff "$T/before" "$T/after")"
tr -d '\r' < "$REPORT" > "$T/report"
for f in "$T/samples/infected/"*; do
    grep -qiF "$(basename "$f")" "$T/report" || fail "the report does not name $(basename "$f"): $(cat "$T/report")"
done
echo "scan_samples_test: report-only: $infected infected samples named, every file as found"
! grep -qi 'Cleaned\|Deleted' "$T/report" || fail "a report-only run reports an action: $(cat "$T/report")"

# Links leading outside (a file and a folder, at two depths) refuse the run;
# what they lead to stays as it was.
first="$T/samples/infected/com-append-small.com"
mkdir -p "$T/outside/folder" "$T/dir/sub/deeper"
cp "$first" "$T/outside/file.com"
cp "$first" "$T/outside/folder/in-folder.com"
cp "$first" "$T/dir/own.com"
ln -s "$T/outside/file.com" "$T/dir/sub/deeper/linked.com"
ln -s ../../outside/folder "$T/dir/sub/linked-folder"
state "$T/outside" > "$T/before"
state "$T/dir" > "$T/dir-before"
rm -f "$REPORT"
status=0
DIR="$T/dir" "$SCAN" > "$T/out" 2>&1 || status=$?
[ "$status" != 0 ] || fail "a directory with links outside was scanned: $(cat "$T/out")"
grep -q 'nothing was scanned' "$T/out" || fail "no refusal: $(cat "$T/out")"
grep -q 'sub/deeper/linked.com' "$T/out" || fail "the linked file is not named: $(cat "$T/out")"
grep -q 'sub/linked-folder' "$T/out" || fail "the linked folder is not named: $(cat "$T/out")"
state "$T/outside" > "$T/after"
cmp -s "$T/before" "$T/after" || fail "files outside changed: $(diff "$T/before" "$T/after")"
state "$T/dir" > "$T/after"
cmp -s "$T/dir-before" "$T/after" || fail "the refused directory changed"
[ ! -e "$REPORT" ] || fail "a refused run wrote a report"
echo "scan_samples_test: links outside refused, nothing changed"

# A link that stays inside is scanned (and repaired through) as usual.
rm "$T/dir/sub/deeper/linked.com" "$T/dir/sub/linked-folder"
ln -s ../../own.com "$T/dir/sub/deeper/alias.com"
DIR="$T/dir" "$SCAN" > "$T/out" 2>&1 || fail "a directory with an inner link was refused: $(cat "$T/out")"
grep -q 'own.com' "$REPORT" || fail "the inner file was not reported: $(cat "$T/out")"
cmp -s "$first" "$T/dir/own.com" && fail "the inner infected file was not repaired"
echo "scan_samples_test: a link inside is scanned"

# A damaged data file: scandesk's error box is printed and the run ends,
# well before the run's time limit.
cp -a "$WIN/run" "$T/run"
head -c 100 "$WIN/run/VIRSIG.DAT" > "$T/run/VIRSIG.DAT"
started=$(date +%s)
status=0
AV_RUN_FOLDER="$T/run" DIR="$T/dir" "$SCAN" > "$T/out" 2>&1 || status=$?
took=$(($(date +%s) - started))
[ "$status" != 0 ] || fail "a run with a damaged data file succeeded: $(cat "$T/out")"
grep -q 'VIRSIG.DAT' "$T/out" || fail "the box's text was not printed: $(cat "$T/out")"
[ "$took" -lt 60 ] || fail "the box was printed after $took s"
echo "scan_samples_test: a damaged data file's box printed after $took s"

# A damaged options file (the desktop's own message box, without an owner)
# and an empty scan list (a box of the scan window), through runwatch.
cp "$WIN/run/VIRSIG.DAT" "$T/run/VIRSIG.DAT"
printf 'not an options file' > "$T/run/BAD.OPT"
: > "$T/run/EMPTY.SCL"
for args in "SAMPLES.SCL -OBAD.OPT" "EMPTY.SCL -OSAMPLES.OPT"; do
    started=$(date +%s)
    status=0
    # shellcheck disable=SC2086 # the arguments as words
    (cd "$T/run" && AV_WINE_TIMEOUT=120 "$ROOT/tools/wine-run" "$WIN/bin/runwatch.exe" 5 scandesk.exe $args /X) \
        > "$T/out" 2>&1 || status=$?
    took=$(($(date +%s) - started))
    [ "$status" = 3 ] || fail "$args: status $status: $(cat "$T/out")"
    grep -q 'text: ' "$T/out" || fail "$args: no text printed: $(cat "$T/out")"
    echo "scan_samples_test: $args: the box printed after $took s:"
    cat "$T/out"
done
# A program that crashes under runwatch: Wine's backtrace and the code are
# printed and the run ends at once (no crash box waits unseen).
started=$(date +%s)
status=0
(cd "$T/run" && AV_WINE_TIMEOUT=120 "$ROOT/tools/wine-run" "$WIN/bin/runwatch.exe" 5 "Z:$(printf '%s' "$WIN/bin/crash_probe.exe" | tr / '\\')") \
    > "$T/out" 2>&1 || status=$?
took=$(($(date +%s) - started))
[ "$status" = 5 ] || fail "crash: status $status after $took s: $(cat "$T/out")"
grep -q 'ended with exit code 3221225477 (0xC0000005)' "$T/out" || fail "crash: no exit code printed: $(cat "$T/out")"
[ "$took" -lt 60 ] || fail "crash: the run ended after $took s"
echo "scan_samples_test: a crash ended the run after $took s"
echo "scan_samples_test: ok"
