#!/usr/bin/env bash
# Ink per job, estimated ink levels and pictures of the jobs' pages.
#
# - A two-page PWG raster on a six-ink printer: the dots per level of every
#   plane and page that the job's page shows (rendered by headless Chromium)
#   equal the counts of the planes decoded from the job's output; the job
#   list and the job page show each page's picture, and every picture the
#   server serves (image/png) is the decoded page's planes composited and
#   sampled as 'inkband preview' draws them. Both survive a restart, and
#   go with the printer when it is deleted.
# - A black page on a black printer whose ink capacity is set to one
#   full-coverage A4 page (Set-Printer-Attributes inkband-ink-capacity):
#   its level falls to what the decoded page's dots come to and raises
#   marker-supply-low; "replaced" over IPP and the supplies page's form
#   (its session token) bring it back to 100% and clear the reason; levels
#   and capacities survive a restart.
# Screenshots of a job page and of the supplies page stay in ARTEFACT-DIR.
#
#   ink_pictures_test.sh APP PAPP_STREAM_CHECK ARTEFACT-DIR
set -euo pipefail
APP=$1
CHECK=$2
ARTEFACTS=$3
CHROMIUM=$(command -v chromium || command -v chromium-browser || true)
[ -n "$CHROMIUM" ] || { echo "SKIP: chromium is not installed"; exit 77; }
for tool in curl ipptool ps2pdf python3; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d)
trap 'stop_server; [ -n "${INKBAND_PAPP_KEEP:-}" ] || rm -rf "$WORK"' EXIT
# shellcheck source=server_control.sh
source "$(dirname "$0")/server_control.sh"
mkdir -p "$ARTEFACTS"

# Picolitres per dot level of six- and nine-level planes: the pages show ml.
VOLUMES="6:2,4,6,8,10/9:1,2,3,4,5,6,7,8/2:10"
start_server -o ink-drop-volumes="$VOLUMES"
add_printer desk inkband-six-ink
add_printer mono inkband-black
base=http://localhost:$PORT

# The ink rows of a job page's DOM as "PAGE INK DOTS..." lines, as job-ink
# prints them.
ink_rows() { # HTML-FILE
  python3 - "$1" <<'PY'
import html.parser, sys
class Rows(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(); self.rows = []; self.dots = False
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "tr" and "data-page" in a:
            self.rows.append([a["data-page"], a["data-ink"]])
        self.dots = tag == "span" and a.get("class") == "dots"
    def handle_data(self, data):
        if self.dots and self.rows:
            self.rows[-1].append(data.strip()); self.dots = False
r = Rows(); r.feed(open(sys.argv[1]).read())
for row in r.rows:
    if row[0] != "all": print(" ".join(row))
PY
}
# The picture URLs of a page's DOM.
pictures_of() { # HTML-FILE CLASS
  grep -o "<img class=\"$2\" src=\"[^\"]*\"" "$1" | sed 's/.*src="//; s/"$//; s/&amp;/\&/g'
}

# --- ink and pictures of a job
"$CHECK" make-pwg --out "$WORK/pages.pwg" --type srgb_8 --resolution 600 --width-mm 60 \
  --length-mm 40 --pages 2 --seed 5 >/dev/null
print_job desk image/pwg-raster "$WORK/pages.pwg" two-pages 9 ""
stream=$(job_output two-pages)
id=${stream##*/}
id=${id%%-*}
"$CHECK" job-ink --stream "$stream" --driver inkband-six-ink --print-quality 4 >"$WORK/want.txt" ||
  fail "the job's output does not decode"
# The pictures are drawn after the job has completed.
for _ in $(seq 1 300); do
  [ "$(curl -s "$base/desk/job?id=$id" | grep -c 'class="job-picture"')" = 2 ] && break
  sleep 0.1
done
check_job_page() { # WHEN
  browser --dump-dom "$base/desk/job?id=$id" >"$WORK/job.html" || fail "chromium on the job page"
  ink_rows "$WORK/job.html" >"$WORK/got.txt"
  diff "$WORK/want.txt" "$WORK/got.txt" >&2 ||
    fail "$1: the job page's dots differ from the decoded planes"
  grep -q ' ml\|<td>[0-9.]*</td><td>[0-9.]*</td></tr>' "$WORK/job.html" ||
    fail "$1: no millilitres on the job page"
  browser --dump-dom "$base/desk/jobs" >"$WORK/jobs.html" || fail "chromium on the job list"
  grep -q "data-job-id=\"$id\"" "$WORK/jobs.html" || fail "$1: the job is not in the job list"
  local list page=0 url type
  list=$(pictures_of "$WORK/jobs.html" job-thumbnail)
  [ "$list" = "/desk/job-picture?id=$id&page=1" ] || fail "$1: the job list shows '$list'"
  rm -f "$WORK"/picture-*.png
  for url in $(pictures_of "$WORK/job.html" job-picture); do
    page=$((page + 1))
    [ "$url" = "/desk/job-picture?id=$id&page=$page" ] || fail "$1: picture $page is $url"
    type=$(curl -s -o "$WORK/picture-$page.png" -w '%{content_type}' "$base$url")
    [ "$type" = image/png ] || fail "$1: picture $page served as '$type'"
  done
  [ "$page" = 2 ] || fail "$1: the job page shows $page pictures, not 2"
  "$CHECK" job-ink --stream "$stream" --driver inkband-six-ink --print-quality 4 \
    --sheet 1417x944 --pictures "$WORK/picture" >/dev/null || fail "$1: the pictures"
}
check_job_page "printed"
browser --screenshot="$ARTEFACTS/job-page.png" "$base/desk/job?id=$id" >/dev/null ||
  fail "chromium screenshot of the job page"
# Nothing but ids names the files, and a page past the last has none.
code=$(curl -s -o /dev/null -w '%{http_code}' "$base/desk/job-picture?id=$id&page=3")
[ "$code" = 404 ] || fail "a third picture answered $code"
code=$(curl -s -o /dev/null -w '%{http_code}' "$base/desk/job-picture?id=../$id&page=1")
[ "$code" = 404 ] || fail "a bad id answered $code"

# --- estimated ink levels
ipp_mono() { # NAME TEST-BODY: ipptool -t on mono, verbose output on $WORK/NAME.log
  printf '{\n  NAME "%s"\n%s\n}\n' "$1" "$2" >"$WORK/$1.test"
  ipptool -tv "$(printer_uri mono)" "$WORK/$1.test" >"$WORK/$1.log" 2>&1 ||
    { cat "$WORK/$1.log" >&2; fail "$1"; }
}
set_attrs() { # NAME ATTR-LINES
  ipp_mono "$1" "  OPERATION Set-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  GROUP printer-attributes-tag
$2
  STATUS successful-ok"
}
level() { # the black ink's marker-levels, and the printer-state-reasons
  ipp_mono levels "  OPERATION Get-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR keyword requested-attributes marker-levels,printer-state-reasons
  STATUS successful-ok
  DISPLAY marker-levels
  DISPLAY printer-state-reasons"
  sed -n 's/.*marker-levels (integer) = //p' "$WORK/levels.log"
}
reasons() { sed -n 's/.*printer-state-reasons ([^)]*) = //p' "$WORK/levels.log"; }

[ "$(level)" = 100 ] || fail "a new printer's black level is $(level)"
set_attrs capacity "  ATTR integer inkband-ink-capacity 1"
printf '%%!PS\n0 setgray 0 0 moveto 595 0 rlineto 0 842 rlineto -595 0 rlineto closepath fill\nshowpage\n' \
  >"$WORK/black.ps"
ps2pdf -sPAPERSIZE=a4 "$WORK/black.ps" "$WORK/black.pdf"
dark_page() { # NAME: prints the black page at 600 dpi; the level its decoded dots leave
  print_job mono application/pdf "$WORK/black.pdf" "$1" 9 "" "enum print-quality 3" >&2
  "$CHECK" job-ink --stream "$(job_output "$1")" --driver inkband-black --print-quality 3 |
    python3 -c '
import math, sys
used = 0.0
for line in sys.stdin:
    page, ink, *dots = line.split()
    top = len(dots)
    full = sum(int(d) * (l + 1) / top for l, d in enumerate(dots))
    used += full / (600 * 600 * (210 / 25.4) * (297 / 25.4))
print(int(min(100, max(0, math.ceil(100 * (1 - used))))))'
}
want=$(dark_page black-1)
got=$(level)
[ "$got" = "$want" ] || fail "after a black page the level is $got, its dots leave $want"
[ "$got" -le 10 ] || fail "a black page left $got% of a one-page cartridge"
case $(reasons) in *marker-supply-low* | *marker-supply-empty*) ;;
*) fail "no marker-supply-low at $got%: $(reasons)" ;; esac

set_attrs replaced-ipp "  ATTR keyword inkband-ink-replaced black"
[ "$(level)" = 100 ] || fail "replaced over IPP, the level is $(level)"
case $(reasons) in *marker-supply*) fail "replaced, the reasons are $(reasons)" ;; esac
# Only the printer's own inks, only as keywords.
printf '{\n  OPERATION Set-Printer-Attributes\n%s\n  ATTR uri printer-uri $uri\n  GROUP printer-attributes-tag\n  ATTR keyword inkband-ink-replaced cyan\n  STATUS client-error-attributes-or-values-not-supported\n}\n' \
  "$(ipp_header)" >"$WORK/refuse.test"
run_ipptool mono refuse "a cyan cartridge on the black printer was taken"

want=$(dark_page black-2)
[ "$(level)" = "$want" ] || fail "after the second black page the level is $(level), not $want"
jar=$WORK/cookies
session=$(curl -s -c "$jar" -b "$jar" "$base/mono/supplies" |
  grep -o 'name="session" value="[^"]*"' | head -n 1 | sed 's/.*value="//; s/"$//')
[ -n "$session" ] || fail "no session token on the supplies page"
# Without the token the form changes nothing.
curl -s -c "$jar" -b "$jar" -o /dev/null -d "session=forged" -d action=replaced -d ink=black \
  "$base/mono/supplies"
[ "$(level)" = "$want" ] || fail "a form without its session token replaced the ink"
curl -s -c "$jar" -b "$jar" -o "$WORK/replaced.html" -d "session=$session" -d action=replaced \
  -d ink=black "$base/mono/supplies" || fail "posting the supplies form"
[ "$(level)" = 100 ] || fail "replaced on the web page, the level is $(level)"
want=$(dark_page black-3)
browser --screenshot="$ARTEFACTS/supplies-page.png" "$base/mono/supplies" >/dev/null ||
  fail "chromium screenshot of the supplies page"

# --- across a restart, then gone with the printer
stop_server
start_server -o ink-drop-volumes="$VOLUMES"
base=http://localhost:$PORT
[ "$(level)" = "$want" ] || fail "after a restart the level is $(level), not $want"
browser --dump-dom "$base/mono/supplies" >"$WORK/supplies.html" || fail "chromium on supplies"
grep -q 'name="capacity-black" id="capacity-black" value="1"' "$WORK/supplies.html" ||
  fail "the capacity did not survive the restart"
check_job_page "after a restart"
"$APP" delete -d desk -o spool-directory="$SPOOL" || fail "deleting the printer"
for _ in $(seq 1 150); do
  ls "$SPOOL/job-pictures" | grep -q '^p1j' || break
  sleep 0.1
done
! ls "$SPOOL/job-pictures" | grep -q '^p1j' || fail "the deleted printer's pictures stay"
! grep -q '^job 1 ' "$SPOOL/inkband-printer-app.state.ink" || fail "its job records stay"
echo "ink and pictures: counts, pictures, levels, replaced (IPP and web), restart, deletion"
