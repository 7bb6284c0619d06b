#!/bin/sh
# The main job's script (tools/scan-samples) as a user runs it, under Wine in
# the win64 tree: a box wait runwatch cannot take is refused before Wine
# starts; the default road's report has the figures the README gives; a
# report-only run leaves every file as found and names every infection; a
# directory holding links that lead outside it is refused with nothing
# scanned, also when it is named through a link (a link inside it is
# scanned as usual); a box that nobody can answer is printed and ends the
# run in well under a minute.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SCAN="$ROOT/tools/scan-samples"
WIN="$ROOT/build/win64"
REPORT="$ROOT/build/run/report/SAMPLES.REP"
T=$(mktemp -d "${TMPDIR:-/tmp}/avscan.XXXXXX")
T=$(cd "$T" && pwd -P)
trap 'rm -rf "$T"' EXIT
fail() { echo "scan_samples_test: $*" >&2; exit 1; }
# Every file under a directory with its contents and modification time.
state() { (cd "$1" && find . -type f -printf '%p %T@ ' -exec sha256sum {} \; | sort); }

# A box wait runwatch cannot take is refused by the script itself, before
# Wine starts, naming the variable; no Wine failure is reported.
for wait in 0 -1 x 00 86401 " "; do
    rm -f "$REPORT"
    status=0
    AV_BOX_WAIT="$wait" DIR="$ROOT/data" "$SCAN" > "$T/out" 2>&1 || status=$?
    [ "$status" != 0 ] || fail "AV_BOX_WAIT='$wait' was taken: $(cat "$T/out")"
    grep -q "^scan-samples: AV_BOX_WAIT='$wait' cannot be used: .* a whole number from 1 to 86400" "$T/out" ||
        fail "AV_BOX_WAIT='$wait': not the script's own sentence: $(cat "$T/out")"
    ! grep -qi 'wine\|runwatch' "$T/out" || fail "AV_BOX_WAIT='$wait': Wine or runwatch blamed: $(cat "$T/out")"
    [ ! -e "$REPORT" ] || fail "AV_BOX_WAIT='$wait': a report was written"
done
echo "scan_samples_test: box waits runwatch cannot take are refused before Wine starts"

# The default road (fresh samples, repaired where possible): the figures and
# names the README gives for its report are the report's.
[ -d "$ROOT/build/native/documents" ] ||
    fail "the default road's samples need our test documents: build the native tree's documents target (make build)"
rm -f "$REPORT"
"$SCAN" > "$T/out" 2>&1 || fail "the default run failed: $(cat "$T/out")"
python3 - "$ROOT/README.md" "$REPORT" "$ROOT/build/run/samples" > "$T/figures" 2>&1 <<'PY' ||
import os, re, sys

readme, report, samples = sys.argv[1:]
text = open(readme, encoding="utf-8").read()
start = text.index("### The main job and its report")
section = text[start:text.index("\n#", start + 1)]
flat = " ".join(section.split())
lines = open(report, encoding="latin-1").read().replace("\r", "").split("\n")

results = {}
for line in lines:
    m = re.match(r"^  (\S+)\s+\S+\s+(Cleaned|Destructive|No Remove Available currently|\S.*?)\s*$", line)
    if m:
        results.setdefault(m.group(2), []).append(m.group(1))
summary = {}
for line in lines:
    m = re.match(r"^(Total viruses found|Infected files|Files scanned):\s+(\d+)", line)
    if m:
        summary[m.group(1)] = int(m.group(2))
wrong = []


def said(pattern, what):
    m = re.search(pattern, flat)
    if not m:
        wrong.append("the README does not say " + what)
        return None
    return m


def compare(what, readme_says, report_has):
    print("%s: README %s, report %s" % (what, readme_says, report_has))
    if readme_says != report_has:
        wrong.append("%s: the README says %s, the report has %s" % (what, readme_says, report_has))


m = said(r"(\d+) clean programs and documents in `clean`, (\d+) infected files in `infected`", "the sample counts")
if m:
    compare("clean samples", int(m.group(1)), len(os.listdir(os.path.join(samples, "clean"))))
    compare("infected samples", int(m.group(2)), len(os.listdir(os.path.join(samples, "infected"))))
m = said(r"\((\d+) viruses found in (\d+) of the (\d+) files\)", "the totals")
if m:
    compare("viruses found", int(m.group(1)), summary.get("Total viruses found"))
    compare("infected files", int(m.group(2)), summary.get("Infected files"))
    compare("files scanned", int(m.group(3)), summary.get("Files scanned"))
m = said(r"(\d+) files read \"Cleaned\"", "how many are cleaned")
if m:
    compare("cleaned", int(m.group(1)), len(results.get("Cleaned", [])))
m = said(r"The other (\d+) are left as found", "how many are left as found")
if m:
    compare("left as found", int(m.group(1)), sum(len(v) for k, v in results.items() if k != "Cleaned"))
for result in sorted(results):
    if result == "Cleaned":
        continue
    m = said(r'- "%s" \(([^)]*)\)' % re.escape(result), "which files read " + result)
    if m:
        compare('"%s"' % result, sorted(re.findall(r"`([^`]+)`", m.group(1)), key=str.lower),
                sorted(results[result], key=str.lower))
for m in re.finditer(r'- "([^"]+)" \(', flat):
    if m.group(1) not in results:
        wrong.append('the README names "%s", which the report does not have' % m.group(1))
for w in wrong:
    print("wrong: " + w)
sys.exit(1 if wrong else 0)
PY
    fail "the README's figures are not the default report's: $(cat "$T/figures") $(cat "$REPORT")"
cat "$T/figures"
echo "scan_samples_test: the README's figures are the default report's"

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

# DIR itself a link (to a folder holding a link out, through a second
# link): the real folder is checked, however DIR is written.
mkdir -p "$T/away/dir" "$T/d"
cp "$first" "$T/away/dir/g.com"
ln -s "$T/away/dir" "$T/d/outdir"
ln -s "$T/d" "$T/alias"
state "$T/away" > "$T/before"
for dir in "$T/alias" "$T/alias/" "$T/d" "$T/d/"; do
    rm -f "$REPORT"
    status=0
    DIR="$dir" "$SCAN" > "$T/out" 2>&1 || status=$?
    [ "$status" != 0 ] || fail "DIR=$dir: a directory with a link outside was scanned: $(cat "$T/out")"
    grep -q 'nothing was scanned' "$T/out" || fail "DIR=$dir: no refusal: $(cat "$T/out")"
    grep -qF "${dir%/}/outdir -> $T/away/dir" "$T/out" || fail "DIR=$dir: the link is not named: $(cat "$T/out")"
    state "$T/away" > "$T/after"
    cmp -s "$T/before" "$T/after" || fail "DIR=$dir: files outside changed: $(diff "$T/before" "$T/after")"
    [ ! -e "$REPORT" ] || fail "DIR=$dir: a refused run wrote a report"
done
echo "scan_samples_test: a linked directory with a link outside refused, however named"

# A link that stays inside is scanned (and repaired through) as usual.
rm "$T/dir/sub/deeper/linked.com" "$T/dir/sub/linked-folder"
ln -s ../../own.com "$T/dir/sub/deeper/alias.com"
DIR="$T/dir" "$SCAN" > "$T/out" 2>&1 || fail "a directory with an inner link was refused: $(cat "$T/out")"
grep -q 'own.com' "$REPORT" || fail "the inner file was not reported: $(cat "$T/out")"
cmp -s "$first" "$T/dir/own.com" && fail "the inner infected file was not repaired"
echo "scan_samples_test: a link inside is scanned"

# DIR a link to a folder whose links stay inside: that folder is scanned.
cp "$first" "$T/dir/own.com"
ln -s "$T/dir" "$T/dir-alias"
DIR="$T/dir-alias/" "$SCAN" > "$T/out" 2>&1 || fail "a linked directory with an inner link was refused: $(cat "$T/out")"
grep -q "scans $T/dir (drive S:)" "$T/out" || fail "not the real folder scanned: $(cat "$T/out")"
grep -q 'own.com' "$REPORT" || fail "the linked folder's file was not reported: $(cat "$T/out")"
cmp -s "$first" "$T/dir/own.com" && fail "the linked folder's infected file was not repaired"
echo "scan_samples_test: a linked directory whose links stay inside is scanned"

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
# runwatch's own usage error says it is runwatch's (the script tells it
# from Wine failing to start by that).
for wait in 0 -1 5x 86401; do
    status=0
    (cd "$T/run" && AV_WINE_TIMEOUT=120 "$ROOT/tools/wine-run" "$WIN/bin/runwatch.exe" "$wait" scandesk.exe) \
        > "$T/out" 2>&1 || status=$?
    [ "$status" = 2 ] || fail "runwatch $wait: status $status: $(cat "$T/out")"
    tr -d '\r' < "$T/out" | grep -q '^runwatch: usage: ' || fail "runwatch $wait: no usage line: $(cat "$T/out")"
done
echo "scan_samples_test: runwatch's usage errors are its own"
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
