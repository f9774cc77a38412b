#!/usr/bin/env python3
"""Writes the door fuzzer's seed corpus (tests/fuzz/corpus). The byte format is described at the top
of door_player.cpp; each seed is a short scenario an application (or a hostile one) would play. The
seeds of the custom property set and the virtual camera (custom-*, vcam-*) and the dictionary are
written from the shared contract table by door_fuzz_custom_inputs instead."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
VIDEO, AUDIO, CROSSBAR, PIN0, PIN1 = 0, 1, 2, 3, 4
# Set dictionary indices.
PIN, CONNECTION, STREAM, TOPOLOGY, AUDIOSET, COPYPROT, PROCAMP, DECODER, COMPRESSION, DROPPED, CONTROL, \
    XBAR, MACROVISION, CUSTOM = range(14)
GET, SET, BASIC, DEFAULTS, SETSUPPORT, GET_NODE, SET_NODE, BASIC_NODE = range(8)
# Length codes.
L0, L1, L3, L4, L8, L16, L23, L24, L28, L32, L40, L48, L64, L65, LU16, LHUGE = range(16)
YV12, H264, X264, PCM = range(4)
STOP, ACQUIRE, PAUSE, RUN = range(4)


def prop(handle, set_, id_, flags, req=L40, data=L64, node=0, req_bytes=b"", data_bytes=b""):
    return bytes([0, handle, set_, id_, flags, req, node, len(req_bytes)]) + req_bytes + \
        bytes([data, len(data_bytes)]) + data_bytes


def pin(filter_, fmt, fs=0, pin_id=0, options=0, option_bytes=b"", cut=0, cut_bytes=b"", patches=()):
    body = bytes([1, filter_, fmt, len(patches)])
    for offset, value in patches:
        body += struct.pack("<HI", offset, value)
    return body + bytes([fs, pin_id, options]) + option_bytes + bytes([cut]) + cut_bytes


def state(handle, s):
    return bytes([2, handle, s])


def read(handle, layout=3, extent=4, size=0, wait=50):
    return bytes([3, handle, layout, extent, size, wait])


def close(handle):
    return bytes([4, handle])


def ioctl(handle, code, req=L24, req_bytes=b"", data=L64):
    return bytes([5, handle, code, req, len(req_bytes)]) + req_bytes + bytes([data])


def wait(quarter_ms):
    return bytes([6, quarter_ms])


def open_(kind, input_):
    return bytes([7, kind, input_])


def run(handle):
    return state(handle, ACQUIRE) + state(handle, PAUSE) + state(handle, RUN)


seeds = {}
seeds["props-every-set-get"] = b"".join(prop(VIDEO, s, i, GET) for s in range(18) for i in range(6))
seeds["props-size-queries"] = b"".join(prop(h, s, i, GET, data=L0) for h in (VIDEO, AUDIO, CROSSBAR)
                                       for s in (PROCAMP, DECODER, CONTROL, XBAR, PIN) for i in range(5))
seeds["props-basic-support-defaults"] = b"".join(prop(VIDEO, s, i, f) for s in (PROCAMP, DECODER, CONTROL, COMPRESSION)
                                                 for i in range(6) for f in (BASIC, DEFAULTS, SETSUPPORT))
seeds["props-audio-nodes"] = b"".join(prop(AUDIO, AUDIOSET, i, f, req=L32, data=d, node=n)
                                      for i in (4, 33, 0, 99) for f in (GET_NODE, SET_NODE, BASIC_NODE)
                                      for n in (0, 1, 2, 255) for d in (L0, L4, L8))
seeds["props-crossbar"] = b"".join(prop(CROSSBAR, XBAR, i, f, req=r, data=L64, req_bytes=bytes([i % 3, 0, 0, 0, 1, 0, 0, 0]))
                                   for i in range(5) for f in (GET, SET) for r in (L32, L40, L64))
seeds["props-short-requests"] = b"".join(prop(h, PROCAMP, 0, GET, req=r, data=L40)
                                         for h in (VIDEO, AUDIO, CROSSBAR, 5) for r in (L0, L1, L3, L23))
seeds["props-huge-lengths"] = prop(VIDEO, PROCAMP, 0, GET, req=LHUGE, data=LHUGE) + \
    prop(VIDEO, PIN, 7, GET, req=L24, data=LHUGE) + prop(CROSSBAR, XBAR, 1, GET, req=LU16, data=LU16)
seeds["props-set-values"] = b"".join(prop(VIDEO, PROCAMP, i, SET, req=L40, data=L40,
                                          data_bytes=struct.pack("<24xiII", v, 2, 0))
                                     for i in range(5) for v in (0, 128, 255, -1, 0x7FFFFFFF))
seeds["props-decoder-standards"] = b"".join(prop(VIDEO, DECODER, 1, SET, req=L32, data=L32,
                                                 data_bytes=struct.pack("<24xI", s))
                                            for s in (0, 1, 0x10, 0x20, 0xFFFFFFFF))
seeds["props-random-set"] = prop(VIDEO, 0xFE, 0, GET) + bytes(range(16)) + prop(AUDIO, 0x80, 0xFF, 15) + \
    b"\xff" * 16 + b"\x01\x00\x00\x00" * 2
seeds["props-custom-set"] = b"".join(prop(h, CUSTOM, i, f, req=L32, data=d)
                                     for h in (VIDEO, AUDIO) for i in range(24) for f in (GET, SET, BASIC)
                                     for d in (L0, L4, L64))
seeds["props-odd-flags"] = b"".join(prop(VIDEO, s, 0, f) for s in (PROCAMP, CONNECTION, PIN)
                                    for f in range(9, 15)) + prop(VIDEO, PROCAMP, 0, 15) + b"\x03\x02\x00\x80"
seeds["pin-each-format"] = b"".join(pin(VIDEO if f != PCM else AUDIO, f) + close(PIN0) for f in range(4)) + \
    pin(AUDIO, YV12) + pin(VIDEO, PCM)
seeds["pin-format-size"] = b"".join(pin(VIDEO, f, fs=c, options=o) for f in (YV12, H264) for c in range(1, 8)
                                    for o in (0, 16)) + b"\xff\xff\xff\x7f"
seeds["pin-truncated"] = b"".join(pin(VIDEO, H264, cut=1, cut_bytes=struct.pack("<H", n)) for n in (0, 1, 40, 63, 64, 100, 150)) + \
    b"".join(pin(VIDEO, YV12, cut=2, cut_bytes=bytes([n])) for n in (0, 8, 47)) + pin(AUDIO, PCM, cut=3, cut_bytes=b"\x40")
seeds["pin-hostile-connect"] = pin(VIDEO, H264, options=1, option_bytes=bytes([0]) + struct.pack("<II", 5, 9)) + \
    pin(VIDEO, H264, options=2, option_bytes=bytes([2]) + struct.pack("<II", 1, 1)) + \
    pin(VIDEO, YV12, options=4, option_bytes=struct.pack("<I", 0xDEAD)) + \
    pin(VIDEO, YV12, options=8, option_bytes=struct.pack("<II", 0, 0xFFFFFFFF)) + \
    pin(VIDEO, H264, pin_id=1) + pin(VIDEO, H264, pin_id=0xFF) + struct.pack("<I", 0x80000000)
seeds["pin-absurd-video-fields"] = b"".join(pin(VIDEO, f, patches=[(off, v)]) for f in (YV12, H264, X264)
                                            for off, v in ((0x70, 0), (0x70, 0xFFFFFFFF), (0x74, 0x80000000),
                                                           (0x80, 0xFFFFFFFF), (0x58, 0), (0x60, 0xFFFFFFFF),
                                                           (0x30, 0), (0x40, 0x12345678)))
seeds["pin-audio-fields"] = b"".join(pin(AUDIO, PCM, patches=[(off, v)]) for off, v in
                                     ((0x40, 0xFFFF0001), (0x44, 0), (0x44, 0xFFFFFFFF), (0x4C, 0x00200000), (0x50, 0xFFFF)))
seeds["states-in-order"] = pin(VIDEO, H264) + run(PIN0) + wait(100) + read(PIN0) + read(PIN0, extent=5) + \
    state(PIN0, PAUSE) + state(PIN0, ACQUIRE) + state(PIN0, STOP) + close(PIN0)
seeds["states-any-order"] = pin(VIDEO, YV12) + pin(VIDEO, X264) + state(PIN0, RUN) + state(PIN1, PAUSE) + \
    state(PIN0, STOP) + state(PIN1, RUN) + wait(60) + state(PIN0, ACQUIRE) + state(PIN0, RUN) + state(PIN1, STOP) + \
    state(PIN0, 0xF0) + struct.pack("<I", 7) + state(VIDEO, RUN) + state(PIN0, PAUSE)
seeds["reads-tiny-buffers"] = pin(VIDEO, YV12) + run(PIN0) + b"".join(read(PIN0, layout=l, extent=e, size=s, wait=20)
                                                                    for l in (0, 1, 2) for e in (0, 1, 2) for s in (0, 1, 3))
seeds["reads-header-sizes"] = pin(VIDEO, H264) + run(PIN0) + b"".join(read(PIN0, layout=l, extent=3, size=s, wait=40)
                                                                    for l in (3, 4) for s in range(4))
seeds["reads-while-stopped"] = pin(VIDEO, YV12) + read(PIN0, wait=10) + state(PIN0, PAUSE) + read(PIN0, wait=10) + \
    read(VIDEO) + read(5)
seeds["reads-audio"] = pin(AUDIO, PCM) + run(PIN0) + read(PIN0, layout=2, extent=3, wait=100) + \
    read(PIN0, layout=2, extent=1) + read(PIN0, layout=2, extent=0)
seeds["writes-to-capture-pin"] = pin(VIDEO, YV12) + run(PIN0) + read(PIN0, layout=0x83, extent=3) + read(PIN0, layout=0x82, extent=1)
seeds["close-then-use"] = pin(VIDEO, H264) + run(PIN0) + close(PIN0) + prop(3, CONNECTION, 0, GET, req=L24, data=L4) + \
    read(3) + close(VIDEO) + prop(2, PROCAMP, 0, GET) + close(0) + close(0) + close(0) + close(1)
seeds["close-filter-under-running-pin"] = pin(VIDEO, H264) + run(PIN0) + wait(40) + close(VIDEO) + wait(40) + \
    read(2) + close(2)
seeds["raw-device-controls"] = b"".join(ioctl(h, c, req=r) for h in (VIDEO, AUDIO, 3) for c in range(6)
                                        for r in (L0, L24, L64)) + ioctl(VIDEO, 6) + struct.pack("<I", 0x2F4017)
seeds["compression-on-the-pin"] = pin(VIDEO, H264) + b"".join(prop(PIN0, COMPRESSION, i, f, req=L32, data=L64)
                                                              for i in range(6) for f in (GET, SET, BASIC, DEFAULTS)) + \
    run(PIN0) + prop(PIN0, COMPRESSION, 4, SET, req=L32, data=L32, data_bytes=struct.pack("<24xI", 1)) + read(PIN0)
seeds["connection-props-on-pin"] = pin(VIDEO, YV12) + b"".join(prop(PIN0, CONNECTION, i, f, req=L24, data=d)
                                                               for i in range(8) for f in (GET, SET) for d in (L0, L4, L64, LU16)) + \
    prop(PIN0, CONNECTION, 2, SET, req=L24, data=LU16) + b"\x00\x01"
seeds["pin-props-on-filters"] = b"".join(prop(h, PIN, i, GET, req=r, data=d, req_bytes=bytes([p, 0, 0, 0]))
                                         for h in (VIDEO, AUDIO, CROSSBAR) for i in range(14) for p in (0, 1, 9)
                                         for r, d in ((L32, L0), (L32, L64), (L28, L8)))
seeds["open-everything"] = b"".join(open_(k, i) for k in range(3) for i in range(5)) + \
    b"".join(prop(h, PROCAMP, 0, GET) for h in range(3, 18))
seeds["many-pins-one-filter"] = b"".join(pin(VIDEO, f) for f in (YV12, H264, X264, YV12, H264, X264, YV12)) + \
    b"".join(run(h) for h in range(3, 10)) + wait(80) + b"".join(close(3) for _ in range(7))
seeds["time-passes-running"] = pin(VIDEO, YV12) + pin(AUDIO, PCM) + run(PIN0) + run(PIN1) + wait(255) + wait(255) + \
    read(PIN0, wait=200) + read(PIN1, layout=2, extent=3, wait=200)
seeds["empty"] = b""
seeds["all-ones"] = b"\xff" * 64

os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(HERE, "corpus", name), "wb") as f:
        f.write(data)
print(len(seeds), "seeds")
