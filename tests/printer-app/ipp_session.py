"""A small IPP/1.1-2.0 client over HTTP for the printer application's tests.

Only what the tests send: operation attributes of the common value types,
a job attributes group, document data, and a flat reading of the answer
(name -> values; collections are passed over).
"""

import http.client
import struct

# Value tags.
INTEGER, BOOLEAN, ENUM = 0x21, 0x22, 0x23
RANGE = 0x33
TEXT, NAME, KEYWORD, URI = 0x41, 0x42, 0x44, 0x45
CHARSET, LANGUAGE, MIME = 0x47, 0x48, 0x49
BEG_COLLECTION, END_COLLECTION, MEMBER_NAME = 0x34, 0x37, 0x4A

# Operations.
PRINT_JOB, CREATE_JOB, SEND_DOCUMENT = 0x0002, 0x0005, 0x0006
CANCEL_JOB, GET_JOB_ATTRIBUTES, GET_JOBS = 0x0008, 0x0009, 0x000A
GET_PRINTER_ATTRIBUTES, SET_PRINTER_ATTRIBUTES = 0x000B, 0x0013

OPERATION_GROUP, JOB_GROUP, PRINTER_GROUP, END = 0x01, 0x02, 0x04, 0x03

JOB_TERMINAL = {7: "canceled", 8: "aborted", 9: "completed"}


def _value(tag, value):
    if tag in (INTEGER, ENUM):
        return struct.pack(">i", value)
    if tag == BOOLEAN:
        return b"\x01" if value else b"\x00"
    if tag == RANGE:
        return struct.pack(">ii", value[0], value[1])
    return value.encode() if isinstance(value, str) else value


def encode(operation, request_id, groups, data=b""):
    """groups: [(group_tag, [(value_tag, name, value), ...]), ...]"""
    out = bytearray(struct.pack(">BBHI", 2, 0, operation, request_id))
    for group, attributes in groups:
        out.append(group)
        for tag, name, value in attributes:
            values = value if isinstance(value, list) else [value]
            for i, v in enumerate(values):
                key = name.encode() if i == 0 else b""
                body = _value(tag, v)
                out += struct.pack(">BH", tag, len(key)) + key
                out += struct.pack(">H", len(body)) + body
    out.append(END)
    return bytes(out) + data


def decode(answer):
    """Returns (status, {name: [values]}) of the answer's attributes."""
    if len(answer) < 8:
        raise ValueError("short IPP answer")
    status = struct.unpack(">H", answer[2:4])[0]
    attributes, pos, name, depth = {}, 8, None, 0
    while pos < len(answer):
        tag = answer[pos]
        pos += 1
        if tag == END:
            break
        if tag < 0x10:  # a group tag
            continue
        klen = struct.unpack(">H", answer[pos:pos + 2])[0]
        key = answer[pos + 2:pos + 2 + klen].decode("utf-8", "replace")
        pos += 2 + klen
        vlen = struct.unpack(">H", answer[pos:pos + 2])[0]
        raw = answer[pos + 2:pos + 2 + vlen]
        pos += 2 + vlen
        if tag == BEG_COLLECTION:
            depth += 1
        elif tag == END_COLLECTION:
            depth -= 1
            continue
        if depth > 0 and tag != BEG_COLLECTION:
            continue
        if klen:
            name = key
        if tag in (INTEGER, ENUM) and vlen == 4:
            v = struct.unpack(">i", raw)[0]
        elif tag == BOOLEAN:
            v = raw == b"\x01"
        elif tag == BEG_COLLECTION:
            v = None
        else:
            v = raw.decode("utf-8", "replace")
        attributes.setdefault(name, []).append(v)
    return status, attributes


class Client:
    def __init__(self, port, timeout=60):
        self.port = port
        self.timeout = timeout
        self.request_id = 0

    def request(self, path, operation, attributes, job_attributes=None, data=b"",
                group=JOB_GROUP):
        self.request_id += 1
        head = [(CHARSET, "attributes-charset", "utf-8"),
                (LANGUAGE, "attributes-natural-language", "en")]
        groups = [(OPERATION_GROUP, head + attributes)]
        if job_attributes:
            groups.append((group, job_attributes))
        body = encode(operation, self.request_id, groups, data)
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout)
        try:
            connection.request("POST", path, body, {"Content-Type": "application/ipp"})
            response = connection.getresponse()
            answer = response.read()
        finally:
            connection.close()
        if response.status != 200:
            return response.status << 16, {}
        return decode(answer)

    def get(self, path):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout)
        try:
            connection.request("GET", path)
            response = connection.getresponse()
            response.read()
            return response.status
        finally:
            connection.close()
