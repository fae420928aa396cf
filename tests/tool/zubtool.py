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


def run_tool(*args, stdin=None, check=False, env=None, timeout=60):
    proc = subprocess.run([TOOL, *map(str, args)], input=stdin, capture_output=True, timeout=timeout,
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

    def is_float(self):
        """IEEE float data: format tag 3, plain or as the extensible subformat."""
        return self.tag == 3 or (self.tag == 0xFFFE and self.subformat == 3)

    def samples(self):
        """Integers, or floats for IEEE float data."""
        if self.is_float():
            count = len(self.data) // (self.bits // 8)
            return list(struct.unpack("<%d%s" % (count, "f" if self.bits == 32 else "d"), self.data))
        return unpack_le(self.data, self.bits // 8)


def unpack_le(data, width):
    count = len(data) // width
    return list(struct.unpack("<%d%s" % (count, "h" if width == 2 else "i"), data[:count * width]))


# ---------------------------------------------------------------------------
# The channel treatments, independently
# ---------------------------------------------------------------------------


CENTRE_Q15 = 23170
CENTRE_Q31 = 0x5A9C7799
SIDE_Q31 = 0x3FFFFFFF

# What each output channel of the channel treatments is made of, by input channel count: a sum of the input
# channels x0, x1, ... in the order the library reads them (the WAV order; HDMV 5.1, 7.0 and 7.1 already brought
# into it), each taken
# as it is, times the centre gain c, or times the side gain h; "0" is a silent channel. The model below
# computes these sums in the library's fixed point, the least-squares test measures the library's gains
# against them, and the README's channel table has the same rows (a test holds it to them).
DOWN_MIX = {  # left, right
    1: ("x0", "x0"),
    2: ("x0", "x1"),
    3: ("x0 + c*x2", "x1 + c*x2"),
    4: ("x0 + c*x2", "x1 + c*x3"),
    5: ("x0 + c*x2 + h*x3", "x1 + c*x2 + h*x4"),
    6: ("x0 + c*x2 + h*x4", "x1 + c*x2 + h*x5"),
    7: ("x0 + c*x2 + h*x5", "x1 + c*x2 + h*x6"),
    8: ("x0 + c*x2 + h*x6", "x1 + c*x2 + h*x7"),
}
DOWN_MIX_FIRST_PAIR = ("x0", "x1")  # 9 or more channels
FIVE_TO_SIX = ("x0", "x1", "x2", "0", "x3", "x4")
FOLD_TO_SIX = {
    7: ("x0", "x1", "x2", "x2", "x3 + c*x5", "x4 + c*x6"),
    8: ("x0", "x1", "x2", "x3", "x4 + c*x6", "x5 + c*x7"),
}


def down_mix_row(channels):
    return DOWN_MIX.get(channels, DOWN_MIX_FIRST_PAIR)


# The same treatments of seven and eight channels said by speaker name, as ffmpeg names the channels of its own
# decoding (7.0, 6.1 and 7.1 alike: the surround terms are the side pair), for tests that hold the rows above to
# real files without trusting their indices.
NAMED_DOWN_MIX = ("FL + c*FC + h*SL", "FR + c*FC + h*SR")
NAMED_FOLD_TO_SIX = {
    "7.0": ("FL", "FR", "FC", "FC", "BL + c*SL", "BR + c*SR"),
    "7.1": ("FL", "FR", "FC", "LFE", "BL + c*SL", "BR + c*SR"),
}

# The speakers of the WAV channel-mask bits, in bit order.
SPEAKERS = ("FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC", "BC", "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL",
            "TBC", "TBR")


def speakers(mask):
    """The names of a WAV channel mask's speakers, in the order of its channels."""
    return [name for bit, name in enumerate(SPEAKERS) if mask >> bit & 1]


def split_terms(expression):
    """The (gain, channel) terms of one output channel: "x1 + c*FC" gives [("1", "x1"), ("c", "FC")]."""
    out = []
    for term in expression.split("+"):
        term = term.strip()
        if term == "0":
            continue
        gain, _, channel = term.rpartition("*")
        out.append((gain or "1", channel))
    return out


def terms(expression):
    """The (gain, input channel) terms of one output channel: "x1 + c*x2" gives [("1", 1), ("c", 2)]."""
    out = []
    for gain, channel in split_terms(expression):
        if not channel.startswith("x"):
            raise ValueError("not a term of input channels: %r" % expression)
        out.append((gain, int(channel[1:])))
    return out


def by_index(row, names):
    """A row said by speaker name, said over x0, x1, ... of channels that carry these names in this order."""
    return tuple(" + ".join(("x%d" if g == "1" else g + "*x%d") % names.index(channel)
                            for g, channel in split_terms(expression)) or "0" for expression in row)


def gain_values(out_bits):
    """The gains as numbers, for the least-squares check."""
    if out_bits == 16:
        return {"1": 1.0, "c": CENTRE_Q15 / 2.0**15, "h": 0.5}
    return {"1": 1.0, "c": CENTRE_Q31 / 2.0**31, "h": SIDE_Q31 / 2.0**31}


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def apply_gain(gain, v, out_bits):
    """One term in the library's fixed point; Python's >> is the arithmetic (floor) shift."""
    if gain == "1":
        return v
    if out_bits == 16:
        return (v * CENTRE_Q15) >> 15 if gain == "c" else v >> 1
    return (v * (CENTRE_Q31 if gain == "c" else SIDE_Q31)) >> 31


def mix(row, x, out_bits):
    return [sum(apply_gain(g, x[i], out_bits) for g, i in terms(expression)) for expression in row]


def down_mix(samples, channels, out_bits, row=None):
    """Stereo pairs from groups of any channel count, in the library's fixed point (by the table's row for the
    count, or by another row for the same sums)."""
    row = row or down_mix_row(channels)
    full = 2**(out_bits - 1)  # every sum saturates, 32-bit three and four channels too
    out = []
    for k in range(len(samples) // channels):
        out += [clamp(v, -full, full - 1) for v in mix(row, samples[k * channels:(k + 1) * channels], out_bits)]
    return out


def five_to_six(samples):
    out = []
    for k in range(len(samples) // 5):
        out += mix(FIVE_TO_SIX, samples[5 * k:5 * k + 5], 16)
    return out


def fold_to_six(samples, channels, row=None):
    """The fold's own bounds: the front pair as it is, every other slot kept from -32768 (its sums
    clamped to -32767 ... 32767)."""
    row = row or FOLD_TO_SIX[channels]
    out = []
    for k in range(len(samples) // channels):
        values = mix(row, samples[k * channels:(k + 1) * channels], 16)
        out += values[:2] + [clamp(v, -32767, 32767) for v in values[2:]]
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
