#!/usr/bin/env python3
"""The printer application under load: several clients at once send jobs of
every format to printers of every driver, cancel them at random moments
(right after Print-Job, between Create-Job and Send-Document, mid-page),
send damaged and hostile documents, change printer settings and fetch the
web pages (Add Printer included) in between.

Every job must end in a terminal state within a bound, an aborted job with
a reason; the documents that are whole and not cancelled must complete, and
every completed job's output must decode. The server must stay up all along
and stop on SIGTERM.

  stress_test.py APP PAPP_STREAM_CHECK [--jobs N] [--clients N] [--seed N]

INKBAND_PAPP_QUICK=1 (sanitizer builds): fewer and smaller jobs.
"""

import argparse
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ipp_session as ipp  # noqa: E402

DRIVERS = ["inkband-six-ink", "inkband-four-ink", "inkband-black"]
CARD = "na_index-4x6_4x6in"  # small pages keep the test bounded
# Longest a job may take from its submission to its end: the slowest whole
# document here is well under it; the endless one is stopped by the page
# time limit or a cancel.
JOB_BOUND = 120
PAGE_SECONDS = 4  # the server's Ghostscript page limit in this test


def fail(message):
    raise SystemExit("FAIL: " + message)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- Documents -------------------------------------------------------------

def png(width, height, gray, seed):
    rng = random.Random(seed)
    channels = 1 if gray else 3
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            v = (x * 255 // max(width - 1, 1)) ^ (y * 7 & 0xFF)
            if channels == 1:
                raw.append(v)
            else:
                raw += bytes((v, (y * 255 // max(height - 1, 1)), rng.randrange(256)))
    return png_of(width, height, 0 if gray else 2, zlib.compress(bytes(raw), 6))


def png_of(width, height, colour_type, idat):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", idat) +
            chunk(b"IEND", b""))


def huge_png(side):
    # Gray rows of zeros: a small file that declares side x side pixels.
    compressor = zlib.compressobj(9)
    row = bytes(side + 1)
    data = b"".join(compressor.compress(row) for _ in range(side)) + compressor.flush()
    return png_of(side, side, 0, data)


def slow_pdf(fills):
    # One page that paints the whole page over and over: small to send,
    # minutes to render.
    content = zlib.compress(b"q 0.5 g 0 0 288 432 re f Q\n" * fills, 9)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 288 432] /Contents 4 0 R >>",
        b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(content) + content +
        b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return bytes(out)


class Document:
    def __init__(self, name, path, format, outcome, pages=None):
        self.name, self.path, self.format = name, path, format
        self.outcome = outcome  # "complete", "abort" or "any" (endless or hostile)
        self.pages = pages
        with open(path, "rb") as f:
            self.data = f.read()


def make_documents(work, check, quick):
    docs = []
    mm = (20, 25) if quick else (40, 50)

    def add(name, data, format, outcome, pages=None):
        path = os.path.join(work, name)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        docs.append(Document(name, path, format, outcome, pages))

    def make_pwg(name, kind, pages, *extra):
        path = os.path.join(work, name)
        subprocess.run([check, "make-pwg", "--out", path, "--type", kind, "--resolution", "600",
                        "--width-mm", str(mm[0]), "--length-mm", str(mm[1]), "--pages",
                        str(pages), "--seed", "7", *extra], check=True)
        return path

    make_pwg("rgb.pwg", "srgb_8", 2)
    add("rgb.pwg", None, "image/pwg-raster", "complete", 2)
    make_pwg("gray.pwg", "sgray_8", 1)
    add("gray.pwg", None, "image/pwg-raster", "complete", 1)
    make_pwg("rgb.urf", "srgb_8", 2, "--apple")
    add("rgb.urf", None, "image/urf", "complete", 2)
    make_pwg("cut.pwg", "srgb_8", 2, "--keep-percent", "70")
    add("cut.pwg", None, "image/pwg-raster", "abort")
    with open(os.path.join(work, "rgb.pwg"), "rb") as f:
        whole = f.read()
    one = make_pwg("one.pwg", "srgb_8", 1)
    with open(one, "rb") as f:
        first = f.read()
    rng = random.Random(3)
    # Page 1 of the two-page raster (it announces two), then garbage.
    second = len(first)
    add("garbage-after-page-1.pwg", whole[:second] + bytes(rng.randrange(256) for _ in range(5000)),
        "image/pwg-raster", "abort")
    # Page 2's header damaged: its width field (bytes 372..375 of a PWG
    # header, after the 4-byte sync word) made absurd.
    damaged = bytearray(whole)
    damaged[second + 372:second + 376] = b"\xff\xff\xff\x7f"
    add("damaged-page-2.pwg", bytes(damaged), "image/pwg-raster", "abort")

    add("page.png", png(120, 90, False, 1), "image/png", "complete", 1)
    add("gray.png", png(80, 120, True, 2), "image/png", "complete", 1)
    good = png(200, 150, False, 4)
    add("truncated.png", good[:len(good) // 2], "image/png", "abort")
    add("text-as.png", b"this is not a png", "image/png", "abort")
    add("huge.png", huge_png(4000 if quick else 12000), "image/png", "any")

    ps = os.path.join(work, "pages.ps")
    with open(ps, "w") as f:
        f.write("%!PS\n<< /PageSize [288 432] >> setpagedevice\n")
        for page in range(2):
            f.write("/Helvetica findfont 24 scalefont setfont\n"
                    f"0.2 0.4 0.8 setrgbcolor 20 300 moveto (Page {page + 1}) show\n"
                    "0.9 0.1 0.1 setrgbcolor 30 30 200 100 rectfill showpage\n")
    subprocess.run(["ps2pdf", ps, os.path.join(work, "pages.pdf")], check=True)
    add("pages.pdf", None, "application/pdf", "complete", 2)
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=jpeg", "-r30",
                    "-dLastPage=1", "-sOutputFile=" + os.path.join(work, "page.jpg"),
                    os.path.join(work, "pages.pdf")], check=True)
    add("page.jpg", None, "image/jpeg", "complete", 1)
    with open(os.path.join(work, "page.jpg"), "rb") as f:
        jpeg = f.read()
    add("truncated.jpg", jpeg[:len(jpeg) // 2], "image/jpeg", "abort")
    add("slow.pdf", slow_pdf(200000), "application/pdf", "any")
    with open(os.path.join(work, "pages.pdf"), "rb") as f:
        pdf = f.read()
    add("truncated.pdf", pdf[:len(pdf) // 3], "application/pdf", "abort")
    return docs


# --- The run ---------------------------------------------------------------

class Run:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.lock = threading.Lock()
        self.jobs = []  # (printer, job_id, doc, cancelled, name)
        self.errors = []

    def error(self, message):
        with self.lock:
            self.errors.append(message)

    def client(self, index, count):
        rng = random.Random(self.args.seed * 1000 + index)
        c = ipp.Client(self.port)
        for n in range(count):
            if self.errors or self.server.poll() is not None:
                return
            printer = rng.choice(self.printers)
            doc = rng.choice(self.docs)
            try:
                self.step(c, rng, printer, doc, f"c{index}-{n}")
            except (OSError, ValueError) as e:
                if self.server.poll() is not None:
                    return
                self.error(f"client {index}: {type(e).__name__}: {e}")

    def job_name(self, rng, base):
        choice = rng.randrange(6)
        if choice == 0:
            return (base + "-" + "n" * 255)[:255]
        if choice == 1:
            return base + "/../../state"
        if choice == 2:
            return base + "\x01\x7f.prn"
        return base

    def step(self, c, rng, printer, doc, base):
        uri = f"ipp://localhost:{self.port}/ipp/print/{printer}"
        path = f"/ipp/print/{printer}"
        target = [(ipp.URI, "printer-uri", uri), (ipp.NAME, "requesting-user-name", "stress")]
        action = rng.choices(["print", "cancel-soon", "create-send", "create-cancel",
                              "settings", "web"], [5, 3, 2, 1, 1, 1])[0]
        name = self.job_name(rng, base)
        quality = rng.choice([3, 4, 5])
        attrs = [(ipp.KEYWORD, "media", CARD), (ipp.ENUM, "print-quality", quality)]
        if action in ("print", "cancel-soon"):
            status, a = c.request(path, ipp.PRINT_JOB, target + [
                (ipp.MIME, "document-format", doc.format), (ipp.NAME, "job-name", name)],
                attrs, doc.data)
            if status >= 0x400:
                return  # refused at once: nothing to wait for
            job = a["job-id"][0]
            cancelled = action == "cancel-soon" or doc.name == "slow.pdf"
            if cancelled:
                time.sleep(rng.choice([0, 0, 0.05, 0.3, 1.0]))
                c.request(path, ipp.CANCEL_JOB, target + [(ipp.INTEGER, "job-id", job)])
            self.record(printer, job, doc, cancelled, quality)
        elif action in ("create-send", "create-cancel"):
            status, a = c.request(path, ipp.CREATE_JOB, target + [(ipp.NAME, "job-name", name)],
                                  attrs)
            if status >= 0x400:
                return self.error(f"Create-Job on {printer}: status {status:#x}")
            job = a["job-id"][0]
            cancelled = action == "create-cancel" or doc.name == "slow.pdf"
            if action == "create-cancel":
                c.request(path, ipp.CANCEL_JOB, target + [(ipp.INTEGER, "job-id", job)])
            else:
                time.sleep(rng.choice([0, 0.1]))
            status, _ = c.request(path, ipp.SEND_DOCUMENT, target + [
                (ipp.INTEGER, "job-id", job), (ipp.MIME, "document-format", doc.format),
                (ipp.BOOLEAN, "last-document", True)], None, doc.data)
            # A streamed raster for a printer that is printing is refused
            # (server-error-busy) and its job aborted.
            cancelled = cancelled or status >= 0x400
            if doc.name == "slow.pdf":
                time.sleep(rng.choice([0.2, 1.0]))
                c.request(path, ipp.CANCEL_JOB, target + [(ipp.INTEGER, "job-id", job)])
            self.record(printer, job, doc, cancelled, quality)
        elif action == "settings":
            location = rng.choice(["Room 1", "Hall", "Office " + str(rng.randrange(100))])
            status, _ = c.request(path, ipp.SET_PRINTER_ATTRIBUTES, target,
                                  [(ipp.TEXT, "printer-location", location)], group=ipp.PRINTER_GROUP)
            if status >= 0x400:
                self.error(f"Set-Printer-Attributes on {printer}: status {status:#x}")
            status, _ = c.request(path, ipp.GET_PRINTER_ATTRIBUTES, target)
            if status >= 0x400:
                self.error(f"Get-Printer-Attributes on {printer}: status {status:#x}")
        else:
            for page in ["/", f"/{printer}/", f"/{printer}/supplies", "/addprinter",
                         f"/{printer}/printing", f"/{printer}/media"]:
                status = c.get(page)
                if status >= 500:
                    self.error(f"GET {page}: HTTP {status}")

    def record(self, printer, job, doc, cancelled, quality):
        with self.lock:
            self.jobs.append((printer, job, doc, cancelled, quality, time.monotonic()))

    def wait_all(self):
        c = ipp.Client(self.port)
        results = {}
        for printer, job, doc, cancelled, quality, submitted in self.jobs:
            uri = f"ipp://localhost:{self.port}/ipp/print/{printer}"
            while True:
                status, a = c.request(f"/ipp/print/{printer}", ipp.GET_JOB_ATTRIBUTES, [
                    (ipp.URI, "printer-uri", uri), (ipp.INTEGER, "job-id", job)])
                if status >= 0x400:
                    fail(f"job {job} on {printer}: Get-Job-Attributes status {status:#x}")
                state = a.get("job-state", [0])[0]
                if state in ipp.JOB_TERMINAL:
                    break
                if time.monotonic() - submitted > JOB_BOUND:
                    fail(f"job {job} on {printer} ({doc.name}) still in state {state} after "
                         f"{JOB_BOUND} s")
                time.sleep(0.2)
            message = (a.get("job-state-message") or [""])[0]
            reasons = a.get("job-state-reasons", [])
            results[(printer, job)] = (state, message, doc, quality)
            if state == 8 and (not message or message == "Job aborted."):
                fail(f"job {job} on {printer} ({doc.name}) aborted without a reason "
                     f"({reasons})")
            # The black printer offers gray rasters only: a colour one is
            # refused with its reason.
            outcome = doc.outcome
            if self.driver_of[printer] == "inkband-black" and doc.name.startswith("rgb."):
                outcome = "abort"
            if not cancelled and outcome == "complete" and state != 9:
                fail(f"job {job} on {printer} ({doc.name}) ended {ipp.JOB_TERMINAL[state]}: "
                     f"{message}")
            if outcome == "abort" and state == 9:
                fail(f"job {job} on {printer} ({doc.name}) completed; a damaged document "
                     "must abort")
        return results


def output_of(folder, job):
    # The file device names each job's output after its job id.
    for entry in os.listdir(folder):
        if entry.startswith(f"{job}-") or entry.startswith(f"job-{job}-") or \
                entry.startswith(f"{job:05d}-"):
            return os.path.join(folder, entry)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("check")
    parser.add_argument("--jobs", type=int, default=0)
    parser.add_argument("--clients", type=int, default=6)
    parser.add_argument("--seed", type=int, default=int(os.environ.get("INKBAND_STRESS_SEED",
                                                                         time.time())))
    args = parser.parse_args()
    quick = os.environ.get("INKBAND_PAPP_QUICK") == "1"
    if not args.jobs:
        args.jobs = 120 if quick else 360
    for tool in ("ipptool", "gs", "ps2pdf"):
        if not shutil.which(tool):
            print(f"{tool} is missing")
            return 77
    print(f"seed {args.seed}, {args.jobs} steps from {args.clients} clients")

    work = tempfile.mkdtemp(prefix="inkband-stress-")
    run = Run(args)
    try:
        spool = os.path.join(work, "spool")
        out = os.path.join(work, "out")
        os.makedirs(spool)
        os.makedirs(out)
        run.docs = make_documents(work, args.check, quick)
        run.port = free_port()
        log = open(os.path.join(work, "server.err"), "wb")
        run.server = subprocess.Popen(
            [args.app, "server", "-o", f"server-port={run.port}", "-o",
             f"spool-directory={spool}", "-o", "log-level=info", "-o", "dns-sd=no",
             "-o", f"file-device-folders={out}", "-o", f"ghostscript-seconds-per-page={PAGE_SECONDS}"],
            stdout=log, stderr=subprocess.STDOUT)
        c = ipp.Client(run.port)
        for _ in range(100):
            try:
                c.get("/")
                break
            except OSError:
                time.sleep(0.1)
        run.printers = []
        for i, driver in enumerate(DRIVERS * 2):
            name = f"p{i}"
            folder = os.path.join(out, name)
            os.makedirs(folder)
            subprocess.run([args.app, "add", "-u", f"ipp://localhost:{run.port}/ipp/system",
                            "-d", name, "-m", driver, "-v", f"file://{folder}?ext=prn"],
                           check=True)
            run.printers.append(name)
        run.driver_of = {f"p{i}": d for i, d in enumerate(DRIVERS * 2)}

        per_client = args.jobs // args.clients
        threads = [threading.Thread(target=run.client, args=(i, per_client))
                   for i in range(args.clients)]
        started = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if run.server.poll() is not None:
            fail(f"the server exited with status {run.server.returncode} during the run")
        if run.errors:
            fail("; ".join(run.errors[:5]))
        results = run.wait_all()
        print(f"{len(run.jobs)} jobs ended in {time.monotonic() - started:.1f} s: " +
              ", ".join(f"{sum(1 for r in results.values() if r[0] == k)} {v}"
                        for k, v in ipp.JOB_TERMINAL.items()))

        decoded = 0
        for (printer, job), (state, _, doc, quality) in results.items():
            if state != 9:
                continue
            path = output_of(os.path.join(out, printer), job)
            if not path:
                fail(f"job {job} on {printer} completed without an output file")
            pages = ["--expect-pages", str(doc.pages)] if doc.pages else []
            check = subprocess.run([args.check, "inspect", "--stream", path, "--driver",
                                    run.driver_of[printer], "--print-quality", str(quality),
                                    "--vendor", ""] + pages,
                                   capture_output=True, text=True)
            if check.returncode != 0:
                fail(f"the output of job {job} on {printer} does not decode: "
                     f"{check.stdout}{check.stderr}")
            decoded += 1
        print(f"{decoded} outputs decoded")

        run.server.send_signal(signal.SIGTERM)
        try:
            status = run.server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            run.server.kill()
            fail("the server did not stop within 30 s of SIGTERM")
        if status != 0:
            fail(f"the server exited with status {status}")
        print("PASS")
        return 0
    except SystemExit:
        if os.environ.get("INKBAND_PAPP_KEEP"):
            print(f"kept {work}")
        log_file = os.path.join(work, "spool", "inkband-printer-app.log")
        if os.path.exists(log_file):
            with open(log_file, errors="replace") as f:
                sys.stderr.write("--- last lines of the log\n" + "".join(f.readlines()[-40:]))
        raise
    finally:
        if getattr(run, "server", None) and run.server.poll() is None:
            run.server.kill()
            run.server.wait()
        if not os.environ.get("INKBAND_PAPP_KEEP"):
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
