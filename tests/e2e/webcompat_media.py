#!/usr/bin/env python3
"""Writes the tiny media files the web compatibility test plays: a WAV (16-bit mono PCM tone)
and a WebM (Matroska with DocType "webm") holding the same kind of tone as PCM audio, with
its duration and cue points so that a player can seek in it; with a third path, also a
WebM with a VP8 video track (64x48, 10 frames a second, a key frame every second), encoded
by GStreamer's vp8enc and webmmux (gstreamer1.0-plugins-good) through libgstreamer itself,
so no GStreamer tools are needed.

usage: webcompat_media.py OUT.wav OUT.webm [OUT-VIDEO.webm]
"""
import ctypes
import math
import struct
import sys

RATE = 8000


def tone(seconds):
    count = int(RATE * seconds)
    return b"".join(
        struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / RATE))) for i in range(count))


def wav(samples):
    header = b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
    return header + b"data" + struct.pack("<I", len(samples)) + samples


def size(n):
    # EBML data size in 8 bytes (0x01 marker): simple and always valid.
    return bytes([0x01]) + n.to_bytes(7, "big")


def element(ident, payload):
    return ident + size(len(payload)) + payload


def uint(ident, value):
    return element(ident, value.to_bytes(8, "big"))


def flt(ident, value):
    return element(ident, struct.pack(">d", value))


def webm(samples, seconds):
    ebml = element(b"\x1a\x45\xdf\xa3",
                   uint(b"\x42\x86", 1) + uint(b"\x42\xf7", 1) + uint(b"\x42\xf2", 4) +
                   uint(b"\x42\xf3", 8) + element(b"\x42\x82", b"webm") +
                   uint(b"\x42\x87", 2) + uint(b"\x42\x85", 2))
    info = element(b"\x15\x49\xa9\x66",
                   uint(b"\x2a\xd7\xb1", 1000000) + flt(b"\x44\x89", seconds * 1000.0) +
                   element(b"\x4d\x80", b"ondrel-test") + element(b"\x57\x41", b"ondrel-test"))
    audio = element(b"\xe1", flt(b"\xb5", float(RATE)) + uint(b"\x9f", 1) + uint(b"\x62\x64", 16))
    track = element(b"\xae", uint(b"\xd7", 1) + uint(b"\x73\xc5", 1) + uint(b"\x83", 2) +
                    element(b"\x86", b"A_PCM/INT/LIT") + audio)
    tracks = element(b"\x16\x54\xae\x6b", track)
    # One cluster per second, each holding that second of samples in 0.1 s blocks.
    clusters = []
    per_block = RATE // 10 * 2
    for second in range(int(seconds)):
        blocks = b""
        for tenth in range(10):
            start = (second * RATE * 2) + tenth * per_block
            data = samples[start:start + per_block]
            header = bytes([0x81]) + struct.pack(">h", tenth * 100) + bytes([0x80])
            blocks += element(b"\xa3", header + data)
        clusters.append(element(b"\x1f\x43\xb6\x75", uint(b"\xe7", second * 1000) + blocks))
    # Cues name each cluster's position relative to the segment's data.
    head = info + tracks
    cues_size_guess = len(element(b"\x1c\x53\xbb\x6b", b"".join(
        element(b"\xbb", uint(b"\xb3", 0) + element(b"\xb7", uint(b"\xf7", 1) + uint(b"\xf1", 0)))
        for _ in clusters)))
    position = len(head) + cues_size_guess
    points = b""
    for second, cluster in enumerate(clusters):
        points += element(b"\xbb", uint(b"\xb3", second * 1000) +
                          element(b"\xb7", uint(b"\xf7", 1) + uint(b"\xf1", position)))
        position += len(cluster)
    cues = element(b"\x1c\x53\xbb\x6b", points)
    segment = element(b"\x18\x53\x80\x67", head + cues + b"".join(clusters))
    return ebml + segment


class GstMiniObject(ctypes.Structure):
    _fields_ = [("type", ctypes.c_size_t), ("refcount", ctypes.c_int),
                ("lockstate", ctypes.c_int), ("flags", ctypes.c_uint),
                ("copy", ctypes.c_void_p), ("dispose", ctypes.c_void_p),
                ("free", ctypes.c_void_p), ("priv_uint", ctypes.c_uint),
                ("priv_pointer", ctypes.c_void_p)]


class GstMessageHead(ctypes.Structure):
    # The start of a GstMessage: its mini object, then the message type.
    _fields_ = [("mini_object", GstMiniObject), ("type", ctypes.c_int)]


def video_webm(path, seconds):
    gst = ctypes.CDLL("libgstreamer-1.0.so.0")
    gst.gst_parse_launch.restype = ctypes.c_void_p
    gst.gst_parse_launch.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    gst.gst_element_set_state.argtypes = [ctypes.c_void_p, ctypes.c_int]
    gst.gst_element_get_bus.restype = ctypes.c_void_p
    gst.gst_element_get_bus.argtypes = [ctypes.c_void_p]
    gst.gst_bus_timed_pop_filtered.restype = ctypes.c_void_p
    gst.gst_bus_timed_pop_filtered.argtypes = [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_int]
    gst.gst_mini_object_unref.argtypes = [ctypes.c_void_p]
    gst.gst_object_unref.argtypes = [ctypes.c_void_p]
    gst.gst_init(None, None)
    frames = int(seconds * 10)
    description = (
        "videotestsrc num-buffers=%d pattern=smpte ! video/x-raw,width=64,height=48,framerate=10/1 "
        "! vp8enc keyframe-max-dist=10 deadline=1 ! webmmux ! filesink location=\"%s\""
        % (frames, path)).encode()
    error = ctypes.c_void_p()
    pipeline = gst.gst_parse_launch(description, ctypes.byref(error))
    if not pipeline or error.value:
        sys.exit("webcompat_media.py: GStreamer cannot encode VP8 into WebM "
                 "(gstreamer1.0-plugins-good is needed)")
    playing, null, eos, failed = 4, 1, 1 << 0, 1 << 1
    gst.gst_element_set_state(pipeline, playing)
    bus = gst.gst_element_get_bus(pipeline)
    message = gst.gst_bus_timed_pop_filtered(bus, 60 * 10**9, eos | failed)
    kind = GstMessageHead.from_address(message).type if message else 0
    if message:
        gst.gst_mini_object_unref(message)
    gst.gst_element_set_state(pipeline, null)
    gst.gst_object_unref(bus)
    gst.gst_object_unref(pipeline)
    if kind != eos:
        sys.exit("webcompat_media.py: the video could not be encoded")


def main():
    seconds = 4.0
    samples = tone(seconds)
    with open(sys.argv[1], "wb") as out:
        out.write(wav(samples))
    with open(sys.argv[2], "wb") as out:
        out.write(webm(samples, seconds))
    if len(sys.argv) > 3:
        video_webm(sys.argv[3], seconds)


if __name__ == "__main__":
    main()
