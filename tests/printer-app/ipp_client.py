"""A small IPP client for the printer application's tests: requests with
any bytes in their attributes (control bytes, 255-byte names), which ipptool
cannot send, and many clients at once.

    python3 ipp_client.py print PORT PRINTER FORMAT FILE NAME-HEX
        Print-Job with the job-name given in hex; prints the job id.
    python3 ipp_client.py wait PORT PRINTER JOB-ID SECONDS
        Waits until the job has ended; prints its state and message.
    python3 ipp_client.py many PORT PRINTER FORMAT FILE CLIENTS JOBS PREFIX
        CLIENTS clients at once, each printing JOBS jobs named
        PREFIX-<client>-<job>; prints one "job-id name" line per job.
    python3 ipp_client.py attempts PORT PRINTER FORMAT FILE CLIENTS JOBS PREFIX
        Like many, but a client goes on after a refusal (server-error-busy
        or -not-accepting-jobs); prints the "job-id name" lines of the jobs
        taken, fails on anything else.
    python3 ipp_client.py get PORT PRINTER ATTRIBUTE...
        Get-Printer-Attributes: one "name=value" line per attribute the
        printer has (its first value); exit status 2 when there is no such
        printer.
    python3 ipp_client.py table PORT ATTRIBUTE,... PRINTER...
        Get-Printer-Attributes of each printer: one line per printer, its
        name and each attribute's first value separated by tabs, or its
        name alone when there is no such printer.
"""
import socket
import struct
import sys
import threading
import time

TAG_OPERATION, TAG_JOB, TAG_END = 0x01, 0x02, 0x03
TAG_INTEGER, TAG_ENUM = 0x21, 0x23
TAG_NAME, TAG_KEYWORD, TAG_URI, TAG_CHARSET, TAG_LANGUAGE, TAG_MIME = (
    0x42, 0x44, 0x45, 0x47, 0x48, 0x49)
PRINT_JOB, GET_JOB_ATTRIBUTES, GET_PRINTER_ATTRIBUTES = 0x0002, 0x0009, 0x000B


def attr(tag, name, value):
    if isinstance(value, int):
        value = struct.pack(">i", value)
    elif isinstance(value, str):
        value = value.encode()
    return (struct.pack(">BH", tag, len(name)) + name.encode() + struct.pack(">H", len(value))
            + value)


def request(op, request_id, port, printer, attrs, job_attrs=b"", data=b""):
    uri = f"ipp://localhost:{port}/ipp/print/{printer}"
    body = (struct.pack(">BBHI", 2, 0, op, request_id) + bytes([TAG_OPERATION])
            + attr(TAG_CHARSET, "attributes-charset", "utf-8")
            + attr(TAG_LANGUAGE, "attributes-natural-language", "en")
            + attr(TAG_URI, "printer-uri", uri) + attrs)
    if job_attrs:
        body += bytes([TAG_JOB]) + job_attrs
    body += bytes([TAG_END]) + data
    return body


def post(port, printer, body, timeout=60):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        head = (f"POST /ipp/print/{printer} HTTP/1.1\r\nHost: localhost:{port}\r\n"
                f"Content-Type: application/ipp\r\nContent-Length: {len(body)}\r\n"
                "Connection: close\r\n\r\n").encode()
        s.sendall(head + body)
        # PAPPL keeps the connection open: the response ends where its
        # length or its last chunk says.
        reply = b""
        while b"\r\n\r\n" not in reply:
            reply += receive(s)
        header, _, payload = reply.partition(b"\r\n\r\n")
        fields = header.decode(errors="replace").lower()
        if "transfer-encoding: chunked" in fields:
            while not payload.endswith(b"0\r\n\r\n"):
                payload += receive(s)
            payload = dechunk(payload)
        else:
            length = int(fields.split("content-length:")[1].split()[0])
            while len(payload) < length:
                payload += receive(s)
    return parse(payload)


def receive(s):
    chunk = s.recv(65536)
    if not chunk:
        raise OSError("the server closed the connection")
    return chunk


def dechunk(data):
    out = b""
    while data:
        size_line, _, data = data.partition(b"\r\n")
        size = int(size_line.split(b";")[0], 16)
        if size == 0:
            break
        out += data[:size]
        data = data[size + 2:]
    return out


def parse(payload):
    """The status and a name -> first value map of an IPP response."""
    status = struct.unpack(">H", payload[2:4])[0]
    values, pos, name = {}, 8, None
    while pos < len(payload):
        tag = payload[pos]
        pos += 1
        if tag < 0x10:
            if tag == TAG_END:
                break
            continue
        nlen = struct.unpack(">H", payload[pos:pos + 2])[0]
        pos += 2
        if nlen:
            name = payload[pos:pos + nlen].decode(errors="replace")
        pos += nlen
        vlen = struct.unpack(">H", payload[pos:pos + 2])[0]
        pos += 2
        value = payload[pos:pos + vlen]
        pos += vlen
        if nlen and name not in values:
            if tag in (TAG_INTEGER, TAG_ENUM):
                values[name] = struct.unpack(">i", value)[0]
            else:
                values[name] = value.decode(errors="replace")
    return status, values


def print_job(port, printer, fmt, data, name_bytes, request_id=1):
    attrs = (attr(TAG_NAME, "requesting-user-name", "tester") + attr(TAG_MIME, "document-format", fmt)
             + attr(TAG_NAME, "job-name", name_bytes))
    return post(port, printer, request(PRINT_JOB, request_id, port, printer, attrs, data=data))


def job_state(port, printer, job_id):
    attrs = attr(TAG_INTEGER, "job-id", job_id)
    return post(port, printer, request(GET_JOB_ATTRIBUTES, 1, port, printer, attrs))[1]


def wait_job(port, printer, job_id, seconds):
    end = time.monotonic() + seconds
    while True:
        values = job_state(port, printer, job_id)
        if values.get("job-state", 0) > 6 or time.monotonic() > end:
            return values
        time.sleep(0.05)


def get_printer(port, printer, names):
    attrs = attr(TAG_KEYWORD, "requested-attributes", names[0])
    for name in names[1:]:
        attrs += attr(TAG_KEYWORD, "", name)
    return post(port, printer, request(GET_PRINTER_ATTRIBUTES, 1, port, printer, attrs))


def main():
    command, port, printer = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if command == "print":
        fmt, path, name = sys.argv[4], sys.argv[5], bytes.fromhex(sys.argv[6])
        with open(path, "rb") as f:
            status, values = print_job(port, printer, fmt, f.read(), name)
        if status != 0 or "job-id" not in values:
            sys.exit(f"Print-Job: status 0x{status:04x}")
        print(values["job-id"])
    elif command == "wait":
        values = wait_job(port, printer, int(sys.argv[4]), float(sys.argv[5]))
        print(values.get("job-state", 0), values.get("job-state-message", ""))
    elif command in ("many", "attempts"):
        fmt, path = sys.argv[4], sys.argv[5]
        clients, jobs, prefix = int(sys.argv[6]), int(sys.argv[7]), sys.argv[8]
        with open(path, "rb") as f:
            data = f.read()
        results, errors = [], []

        def client(c):
            for j in range(jobs):
                name = f"{prefix}-{c}-{j}"
                try:
                    status, values = print_job(port, printer, fmt, data, name.encode(), j + 1)
                except OSError as error:
                    errors.append(f"{name}: {error}")
                    return
                if command == "attempts" and status in (0x0506, 0x0507):
                    continue
                if status != 0 or "job-id" not in values:
                    errors.append(f"{name}: status 0x{status:04x}")
                    return
                results.append((values["job-id"], name))

        threads = [threading.Thread(target=client, args=(c,)) for c in range(clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for job_id, name in sorted(results):
            print(job_id, name)
        if errors:
            sys.exit("; ".join(errors))
    elif command == "get":
        status, values = get_printer(port, printer, sys.argv[4:])
        if status == 0x0406:
            sys.exit(2)
        if status != 0:
            sys.exit(f"Get-Printer-Attributes: status 0x{status:04x}")
        for name in sys.argv[4:]:
            if name in values:
                print(f"{name}={values[name]}")
    elif command == "table":
        names = printer.split(",")
        for name in sys.argv[4:]:
            status, values = get_printer(port, name, names)
            if status == 0x0406:
                print(name)
            elif status != 0:
                sys.exit(f"Get-Printer-Attributes of {name}: status 0x{status:04x}")
            else:
                print("\t".join([name] + [str(values.get(n, "")) for n in names]))
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main()
