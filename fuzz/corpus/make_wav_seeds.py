#!/usr/bin/env python3
"""Writes the small WAV seeds of the wav fuzzer (fuzz/corpus/wav/): one for
each sample format the reader decodes itself, a stereo one with an odd LIST
chunk before the data, one whose data size runs to the end, an MS ADPCM one
and an MP3-in-WAV one (when lame is installed). The fixtures of
tests/fixtures seed it too; these reach the formats they lack."""
import math
import os
import shutil
import struct
import subprocess
import tempfile

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wav")


def chunk(cid, body, size=None):
    out = cid + struct.pack("<I", len(body) if size is None else size) + body
    return out + (b"\0" if len(body) % 2 else b"")


def wav(fmt, data, extra=b"", data_size=None):
    body = chunk(b"fmt ", fmt) + extra + chunk(b"data", data, data_size)
    return b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body


def fmt(code, channels, rate, bits, align=None, tail=b""):
    align = align or channels * ((bits + 7) // 8)
    return struct.pack("<HHIIHH", code, channels, rate, rate * align, align, bits) + tail


def tone(n, rate=8000):
    return [math.sin(2 * math.pi * 440 * i / rate) * (0.9 if i % 400 < 40 else 0.2)
            for i in range(n)]


def main():
    os.makedirs(OUT, exist_ok=True)
    t = tone(300)
    seeds = {
        "pcm8_mono.wav": wav(fmt(1, 1, 8000, 8), bytes(int(128 + 127 * v) for v in t)),
        "pcm16_stereo_list.wav": wav(
            fmt(1, 2, 8000, 16),
            b"".join(struct.pack("<hh", int(32767 * v), int(-32767 * v)) for v in t),
            extra=chunk(b"LIST", b"INFOISFT\x05\0\0\0abcd\0", 17)),
        "pcm24_mono.wav": wav(fmt(1, 1, 8000, 24),
                              b"".join(struct.pack("<i", int(8388607 * v))[:3] for v in t)),
        "pcm32_mono_to_end.wav": wav(fmt(1, 1, 8000, 32),
                                     b"".join(struct.pack("<i", int(2147483647 * v)) for v in t),
                                     data_size=0xFFFFFFFF),
        "pcm12_mono.wav": wav(fmt(1, 1, 8000, 12),
                              b"".join(struct.pack("<h", int(32767 * v) & ~15) for v in t)),
        "float_stereo.wav": wav(fmt(3, 2, 8000, 32),
                                b"".join(struct.pack("<ff", v, -v) for v in t)),
    }
    # MS ADPCM: one block per channel layout, with the seven standard
    # coefficient pairs; the nibbles are arbitrary.
    coef = [(256, 0), (512, -256), (0, 0), (192, 64), (240, 0), (460, -208), (392, -232)]
    tail = struct.pack("<HHH", 32, 20, len(coef)) + b"".join(struct.pack("<hh", *c) for c in coef)
    block = struct.pack("<Bhhh", 0, 16, 100, -50) + bytes(range(9, 18))
    seeds["adpcm_mono.wav"] = wav(fmt(2, 1, 8000, 4, align=16, tail=tail), block * 3)
    if shutil.which("lame"):
        with tempfile.TemporaryDirectory() as tmp:
            raw = os.path.join(tmp, "t.raw")
            with open(raw, "wb") as f:
                f.write(b"".join(struct.pack("<h", int(20000 * v)) for v in tone(2400)))
            mp3 = os.path.join(tmp, "t.mp3")
            subprocess.run(["lame", "--quiet", "-r", "-s", "8", "--bitwidth", "16", "-m", "m",
                            "--signed", "--little-endian", "-b", "8", raw, mp3], check=True)
            with open(mp3, "rb") as f:
                seeds["mp3_in_wav.wav"] = wav(fmt(85, 1, 8000, 0, align=1), f.read())
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
