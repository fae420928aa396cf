"""What the zubpcm tool tests share: running the tool, sox and ffmpeg, reading
its WAV output, the test tone, the test case base, and the model of the
decoder's channel treatments (the down-mix, the 5.1 modes), written out here
in the library's fixed point and independent of its code.

Imported by test_zubpcm.py and test_hdmv_bluray.py, which sit beside it.
"""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest

TOOL = os.environ.get("ZUBPCM", "")
RATE = 48000
SECONDS = "0.1"  # 4800 sample frames: a few decode calls of 1024

# ---------------------------------------------------------------------------
# Running things
# ---------------------------------------------------------------------------


def run_tool(*args, stdin=None, check=False, env=None):
    proc = subprocess.run([TOOL, *map(str, args)], input=stdin, capture_output=True, timeout=60,
                          env=None if env is None else {**os.environ, **env})
    if check and proc.returncode != 0:
        raise AssertionError(
            "zubpcm %s failed (%d): %s" % (" ".join(map(str, args)), proc.returncode, proc.stderr.decode(errors="replace"))
        )
    return proc


def sox(*args):
    subprocess.run(["sox", "-V1", *map(str, args)], check=True, capture_output=True, timeout=60)


def ffmpeg(*args, stdin=None):
    proc = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *map(str, args)], input=stdin,
                          capture_output=True, check=True, timeout=60)
    return proc.stdout


# ---------------------------------------------------------------------------
# Reading the tool's WAV output
# ---------------------------------------------------------------------------


class Wav:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
            raise AssertionError("%s is not a RIFF WAVE file" % path)
        pos, self.data, self.mask = 12, None, None
        while pos + 8 <= len(data):
            cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
            body = data[pos + 8:pos + 8 + size]
            if cid == b"fmt ":
                self.tag, self.channels, self.rate, _, self.block_align, self.bits = struct.unpack_from("<HHIIHH", body)
                if self.tag == 0xFFFE:
                    self.mask = struct.unpack_from("<I", body, 20)[0]
                    self.subformat = struct.unpack_from("<H", body, 24)[0]
            elif cid == b"data":
                self.data = body
            pos += 8 + size + (size & 1)
        if self.data is None:
            raise AssertionError("%s has no data chunk" % path)

    def samples(self):
        return unpack_le(self.data, self.bits // 8)


def unpack_le(data, width):
    count = len(data) // width
    return list(struct.unpack("<%d%s" % (count, "h" if width == 2 else "i"), data[:count * width]))


# ---------------------------------------------------------------------------
# The channel treatments, independently
# ---------------------------------------------------------------------------


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


CENTRE_Q15 = 23170
CENTRE_Q31 = 0x5A9C7799
SIDE_Q31 = 0x3FFFFFFF


def down_mix(samples, channels, out_bits):
    """Stereo pairs from groups of 1 to 8 channels, in the library's fixed point."""
    out = []
    if channels == 1:
        for v in samples:
            out += [v, v]
        return out
    if channels == 2:
        return list(samples)
    for k in range(len(samples) // channels):
        x = samples[k * channels:(k + 1) * channels]
        if out_bits == 16:
            centre = lambda v: (v * CENTRE_Q15) >> 15  # Python's >> is the arithmetic (floor) shift
            side = lambda v: v >> 1
        else:
            centre = lambda v: (v * CENTRE_Q31) >> 31
            side = lambda v: (v * SIDE_Q31) >> 31
        c = centre(x[2])
        if channels == 3:
            left, right = x[0] + c, x[1] + c
        elif channels == 4:
            left, right = x[0] + c, x[1] + centre(x[3])
        elif channels == 5:
            left, right = x[0] + c + side(x[3]), x[1] + c + side(x[4])
        elif channels == 6:
            left, right = x[0] + c + side(x[4]), x[1] + c + side(x[5])
        else:
            left, right = x[0] + c + side(x[3]), x[1] + c + side(x[6])
        if out_bits == 16:
            left, right = clamp(left, -32768, 32767), clamp(right, -32768, 32767)
        else:  # every 32-bit sum saturates, three and four channels too
            left, right = clamp(left, -2**31, 2**31 - 1), clamp(right, -2**31, 2**31 - 1)
        out += [left, right]
    return out


def five_to_six(samples):
    out = []
    for k in range(len(samples) // 5):
        x = samples[5 * k:5 * k + 5]
        out += [x[0], x[1], x[2], 0, x[3], x[4]]
    return out


def fold_to_six(samples, channels):
    def f(v):
        return (v * CENTRE_Q15) >> 15

    def sym(v):
        return -32767 if v == -32768 else v

    out = []
    for k in range(len(samples) // channels):
        x = samples[k * channels:(k + 1) * channels]
        if channels == 8:
            out += [x[0], x[1], sym(x[2]), sym(x[3]), clamp(x[4] + f(x[6]), -32767, 32767),
                    clamp(x[5] + f(x[7]), -32767, 32767)]
        else:
            out += [x[0], x[1], sym(x[2]), sym(x[2]), clamp(x[3] + f(x[5]), -32767, 32767),
                    clamp(x[4] + f(x[6]), -32767, 32767)]
    return out


def treat(samples, channels, mode, out_bits):
    """The channel treatment the decoder's routing chooses, applied to converted samples."""
    if mode == "stereo" or out_bits == 32 or (mode == "six" and channels <= 4) or (mode == "multi" and channels <= 2):
        return down_mix(samples, channels, out_bits), 2
    if channels == 5:
        return five_to_six(samples), 6
    if mode == "multi" or channels == 6:
        return list(samples), channels
    return fold_to_six(samples, channels), 6


# ---------------------------------------------------------------------------
# Test tone and test case
# ---------------------------------------------------------------------------


def tone_args(channels):
    """A different partial per channel, near full scale, with noise on the last channel."""
    partials = ["sine %d" % (220 + 110 * c) for c in range(channels - 1)] + ["whitenoise"]
    return ["synth", SECONDS] + " ".join(partials).split() + ["gain", "-0.5"]


def first_difference(got, want):
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            return "sample %d: got %d, want %d" % (i, g, w)
    return "length: got %d samples, want %d" % (len(got), len(want))


class ToolTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zubpcm-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def decode(self, *args, stdin=None, env=None):
        """Runs zubpcm decode and fails with its message when it did not succeed."""
        proc = run_tool("decode", *args, stdin=stdin, env=env)
        self.assertEqual(proc.returncode, 0, "zubpcm decode %s: %s" % (" ".join(map(str, args)),
                                                                       proc.stderr.decode(errors="replace").strip()))
        return proc

    def assert_wav(self, wav, channels, bits, rate=RATE, mask=None):
        self.assertEqual((wav.channels, wav.bits, wav.rate), (channels, bits, rate))
        if mask is not None:
            self.assertEqual(wav.tag, 0xFFFE, "a channel mask needs WAVE_FORMAT_EXTENSIBLE")
            self.assertEqual(wav.mask, mask)

    def assert_samples(self, got, want):
        if got != want:
            self.fail(first_difference(got, want))
