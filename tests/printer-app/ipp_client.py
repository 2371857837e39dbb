"""The shell tests' IPP command, over ipp_session: requests with any bytes in
their attributes (control bytes, 255-byte names), which ipptool cannot send,
and many clients at once.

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
import http.client
import sys
import threading
import time

import ipp_session as ipp

NOT_FOUND, BUSY, NOT_ACCEPTING = 0x0406, 0x0506, 0x0507


def first(attributes, name):
    """An attribute's first value as the tests print it ("" for a collection
    or a missing attribute)."""
    value = attributes.get(name, [None])[0]
    return "" if value is None else value


def printer_request(client, printer, operation, attributes, data=b""):
    uri = f"ipp://localhost:{client.port}/ipp/print/{printer}"
    return client.request(f"/ipp/print/{printer}", operation,
                          [(ipp.URI, "printer-uri", uri)] + attributes, data=data)


def print_job(client, printer, fmt, data, name):
    return printer_request(client, printer, ipp.PRINT_JOB, [
        (ipp.NAME, "requesting-user-name", "tester"), (ipp.MIME, "document-format", fmt),
        (ipp.NAME, "job-name", name)], data)


def wait_job(client, printer, job_id, seconds):
    end = time.monotonic() + seconds
    while True:
        _, attributes = printer_request(client, printer, ipp.GET_JOB_ATTRIBUTES,
                                        [(ipp.INTEGER, "job-id", job_id)])
        state = attributes.get("job-state", [0])[0]
        if state > 6 or time.monotonic() > end:
            return state, first(attributes, "job-state-message")
        time.sleep(0.05)


def get_printer(client, printer, names):
    return printer_request(client, printer, ipp.GET_PRINTER_ATTRIBUTES,
                           [(ipp.KEYWORD, "requested-attributes", list(names))])


def print_many(port, printer, fmt, data, clients, jobs, prefix, go_on_when_refused):
    results, errors = [], []

    def client(c):
        session = ipp.Client(port)
        for j in range(jobs):
            name = f"{prefix}-{c}-{j}"
            try:
                status, attributes = print_job(session, printer, fmt, data, name)
            except (OSError, http.client.HTTPException) as error:
                errors.append(f"{name}: {error}")
                return
            if go_on_when_refused and status in (BUSY, NOT_ACCEPTING):
                continue
            if status != 0 or "job-id" not in attributes:
                errors.append(f"{name}: status 0x{status:04x}")
                return
            results.append((attributes["job-id"][0], name))

    threads = [threading.Thread(target=client, args=(c,)) for c in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sorted(results), errors


def main():
    command, port, printer = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    client = ipp.Client(port)
    if command == "print":
        fmt, path, name = sys.argv[4], sys.argv[5], bytes.fromhex(sys.argv[6])
        with open(path, "rb") as f:
            status, attributes = print_job(client, printer, fmt, f.read(), name)
        if status != 0 or "job-id" not in attributes:
            sys.exit(f"Print-Job: status 0x{status:04x}")
        print(attributes["job-id"][0])
    elif command == "wait":
        state, message = wait_job(client, printer, int(sys.argv[4]), float(sys.argv[5]))
        print(state, message)
    elif command in ("many", "attempts"):
        fmt, path = sys.argv[4], sys.argv[5]
        with open(path, "rb") as f:
            data = f.read()
        results, errors = print_many(port, printer, fmt, data, int(sys.argv[6]),
                                     int(sys.argv[7]), sys.argv[8], command == "attempts")
        for job_id, name in results:
            print(job_id, name)
        if errors:
            sys.exit("; ".join(errors))
    elif command == "get":
        status, attributes = get_printer(client, printer, sys.argv[4:])
        if status == NOT_FOUND:
            sys.exit(2)
        if status != 0:
            sys.exit(f"Get-Printer-Attributes: status 0x{status:04x}")
        for name in sys.argv[4:]:
            if name in attributes:
                print(f"{name}={first(attributes, name)}")
    elif command == "table":
        names = printer.split(",")
        for name in sys.argv[4:]:
            status, attributes = get_printer(client, name, names)
            if status == NOT_FOUND:
                print(name)
            elif status != 0:
                sys.exit(f"Get-Printer-Attributes of {name}: status 0x{status:04x}")
            else:
                print("\t".join([name] + [str(first(attributes, n)) for n in names]))
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main()
