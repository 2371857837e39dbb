"""The pipeline group of bench/run: the CUPS filter against Ghostscript.

For each case (600 and 1200 dpi, colour and black) one real PDF page is
rendered by Ghostscript to the null device (what Ghostscript spends on the
page) and, from the CUPS raster Ghostscript made of the same page once, the
filter turns it into the printer's stream. Both run as processes, in
random order within each repetition; the ratio is the median filter time
over the median Ghostscript time (goal: at most 1.0).
"""

import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time

# A text page (12-point lines, rules) and a photo page (an RGB image of
# smooth gradients and fine detail over half the page, a caption).
DOCUMENT = r"""%!PS-Adobe-3.0
%%Pages: 2
%%EndComments
%%Page: 1 1
/Times-Roman findfont 11 scalefont setfont
0 1 52 { /i exch def 56 780 i 14 mul sub moveto
  (Pipeline page: the quick brown fox jumps over the lazy dog, 0123456789 times over.) show } for
0.5 setlinewidth 56 40 moveto 540 40 lineto stroke
showpage
%%Page: 2 2
/Helvetica findfont 14 scalefont setfont
0 0 0.6 setrgbcolor 56 790 moveto (Photo page: sampled image) show
gsave 56 300 translate 480 470 scale
/w 480 def /h 470 def /row w 3 mul string def
w h 8 [w 0 0 h neg 0 h]
{ 0 1 w 1 sub { /x exch def
    row x 3 mul x 7 mul y 3 mul add 255 mod cvi put
    row x 3 mul 1 add x y add 2 mul 255 mod cvi put
    row x 3 mul 2 add x x mul y y mul add 300 idiv 255 mod put } for
  /y y 1 add def row }
false 3 /y 0 def colorimage
grestore
showpage
%%EOF
"""

CASES = [  # name, dpi, ColorModel choice of the PPD, cupsColorSpace
    ("colour600", 600, "CMYK", 6),
    ("black600", 600, "Black", 3),
    ("colour1200", 1200, "CMYK", 6),
    ("black1200", 1200, "Black", 3),
]


def timed(cmd, env=None):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    return time.perf_counter() - start


def run(build_dir, root, repetitions, filter_options=""):
    """Rows for bench/run's table, or [] when a tool is missing."""
    filt = os.path.join(build_dir, "filter", "rastertoinkband")
    ppd = os.path.join(root, "filter", "inkband.ppd")
    if not (shutil.which("gs") and shutil.which("ps2pdf") and os.path.exists(filt)):
        return []
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        ps, pdf = os.path.join(tmp, "doc.ps"), os.path.join(tmp, "doc.pdf")
        with open(ps, "w") as f:
            f.write(DOCUMENT)
        subprocess.run(["ps2pdf", ps, pdf], check=True)
        env = dict(os.environ, PPD=ppd)
        jobs = []
        for page, kind in ((1, "text"), (2, "photo")):
            for name, dpi, model, space in CASES:
                ras = os.path.join(tmp, f"{kind}-{name}.ras")
                page_args = [f"-dFirstPage={page}", f"-dLastPage={page}", f"-r{dpi}",
                             "-sPAPERSIZE=a4"]
                subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=cups",
                                f"-dcupsColorSpace={space}", "-dcupsBitsPerColor=8",
                                "-dcupsColorOrder=0", f"-sOutputFile={ras}"] + page_args + [pdf],
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                gs = ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage"] + \
                    page_args + [pdf]
                options = f"ColorModel={model} {filter_options}".strip()
                filt_cmd = [filt, "1", "bench", "page", "1", options, ras]
                jobs.append((f"{kind}_{name}", gs, filt_cmd))
        times = {(n, r): [] for n, _, _ in jobs for r in ("gs", "filter")}
        for _ in range(repetitions):
            order = [(n, r, c) for n, gs, fc in jobs for r, c in (("gs", gs), ("filter", fc))]
            random.shuffle(order)
            for n, r, c in order:
                times[(n, r)].append(timed(c, env if r == "filter" else None))
        for n, _, _ in jobs:
            g = statistics.median(times[(n, "gs")])
            fl = statistics.median(times[(n, "filter")])
            rows.append((n, fl, g, fl / g))
    return rows


def print_rows(rows, repetitions, label):
    print()
    print(f"Pipeline ({label}): seconds per page, medians of {repetitions} interleaved runs; "
          "ratio = filter / Ghostscript to the null device (goal <= 1.0).")
    print()
    print("| case | filter | Ghostscript | ratio | goal | met |")
    print("|---|---|---|---|---|---|")
    for n, fl, g, ratio in rows:
        print(f"| {n} | {fl:.3f} s | {g:.3f} s | {ratio:.2f} | <= 1.0 | "
              f"{'yes' if ratio <= 1.0 else '**no**'} |")
