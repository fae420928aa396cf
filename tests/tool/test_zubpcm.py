#!/usr/bin/env python3
"""End-to-end tests of the zubpcm host tool.

Every input is a real file made here with sox or ffmpeg (plus a few byte
patterns written directly where no tool makes them: special float values,
damaged streams). The tool decodes it through the built
library, and its WAV output is compared sample by sample with an independent
conversion of the same input bytes:

  u8, s8, s16le/be          ffmpeg (byte as the high byte; 16-bit as it is)
  s24le/be, s32le/be        ffmpeg (to 16 bits it keeps the upper 16 bits
                            without rounding; to 32 bits a 24-bit value moves
                            to the top of the word)
  f32le/be, f64le/be        the reference below: ffmpeg rounds, the library
                            truncates x * 2^31 and saturates
  down-mix, 5.1 modes       the model in zubtool.py (fixed-point gains)
  HDMV LPCM                 streams from ffmpeg's pcm_bluray encoder; payload
                            samples compared through ffmpeg's s16be/s24be path

Run: ZUBPCM=path/to/zubpcm python3 test_zubpcm.py [TestClass ...]
"""

import json
import math
import os
import pty
import random
import re
import select
import shutil
import socket
import stat
import struct
import subprocess
import sys
import threading
import time
import tty
import unittest

from zubtool import (DOWN_MIX, FIVE_TO_SIX, FOLD_TO_SIX, NAMED_DOWN_MIX, NAMED_FOLD_TO_SIX, RATE, SECONDS, TOOL,
                     ToolTestCase, Wav, by_index, down_mix, down_mix_row, ffmpeg, fold_to_six, gain_values, run_tool,
                     sox, speakers, terms, tone_args, treat, unpack_le)

# ---------------------------------------------------------------------------
# Raw samples
# ---------------------------------------------------------------------------


def unpack(data, fmt):
    """The integer or float samples of raw bytes in a named format."""
    if fmt == "u8":
        return list(data)
    if fmt == "s8":
        return list(struct.unpack("%db" % len(data), data))
    order = "<" if fmt.endswith("le") else ">"
    kind = fmt[:-2]
    if kind == "s24":
        out = []
        for i in range(0, len(data) - 2, 3):
            b = data[i:i + 3] if order == "<" else data[i:i + 3][::-1]
            out.append(int.from_bytes(b, "little", signed=True))
        return out
    code, width = {"s16": ("h", 2), "s32": ("i", 4), "f32": ("f", 4), "f64": ("d", 8)}[kind]
    count = len(data) // width
    return list(struct.unpack("%s%d%s" % (order, count, code), data[:count * width]))


def pack(values, fmt):
    if fmt == "u8":
        return bytes(values)
    if fmt == "s8":
        return struct.pack("%db" % len(values), *values)
    order = "<" if fmt.endswith("le") else ">"
    kind = fmt[:-2]
    if kind == "s24":
        return b"".join(int(v).to_bytes(3, "little" if order == "<" else "big", signed=True) for v in values)
    code = {"s16": "h", "s32": "i", "f32": "f", "f64": "d"}[kind]
    return struct.pack("%s%d%s" % (order, len(values), code), *values)


# ---------------------------------------------------------------------------
# Independent references
# ---------------------------------------------------------------------------


def ffmpeg_convert(raw, fmt, channels, out_bits):
    """ffmpeg's conversion of raw samples to s16le or s32le, channels kept."""
    out_fmt = "s16le" if out_bits == 16 else "s32le"
    data = ffmpeg("-f", fmt, "-ar", RATE, "-ac", channels, "-i", "-", "-f", out_fmt, "-c:a", "pcm_" + out_fmt, "-",
                  stdin=raw)
    return unpack_le(data, out_bits // 8)


def full_scale_word(x):
    """A float sample as a full-scale word: x * 2^31 truncated toward zero, NaN 0, saturated."""
    if math.isnan(x):
        return 0
    p = x * 2147483648.0
    if p >= 2147483648.0:
        return 0x7FFFFFFF
    if p <= -2147483649.0:
        return -0x80000000
    return max(-0x80000000, min(0x7FFFFFFF, math.trunc(p)))


def float_reference(raw, fmt, out_bits):
    words = [full_scale_word(x) for x in unpack(raw, fmt)]
    return words if out_bits == 32 else [w >> 16 for w in words]


# ---------------------------------------------------------------------------
# Test data
# ---------------------------------------------------------------------------

# sox encodings of the raw formats.
SOX_ENCODING = {
    "u8": ["-e", "unsigned-integer", "-b", "8"],
    "s8": ["-e", "signed-integer", "-b", "8"],
    "s16": ["-e", "signed-integer", "-b", "16"],
    "s24": ["-e", "signed-integer", "-b", "24"],
    "s32": ["-e", "signed-integer", "-b", "32"],
    "f32": ["-e", "floating-point", "-b", "32"],
    "f64": ["-e", "floating-point", "-b", "64"],
}

# Values where float conversion is easy to get wrong: full scale and beyond,
# infinities, NaN, the smallest steps and truncation toward zero.
FLOAT_SPECIALS = [1.0, -1.0, 0.5, -0.5, 2.0, -2.0, 1.0e10, -1.0e10, float("inf"), float("-inf"), float("nan"),
                  2.0**-31, 1.5 * 2.0**-31, -1.5 * 2.0**-31, 0.99999994, -0.99999994, 1.0e-40, 0.0, -0.0,
                  0.9999999995, 3.0e38, -3.0e38]


def make_raw(directory, fmt, channels, name="in.raw"):
    """sox-made raw samples of a format; float formats also carry the special values."""
    path = os.path.join(directory, name)
    kind = fmt if fmt in ("u8", "s8") else fmt[:-2]
    order = [] if fmt in ("u8", "s8") else (["-L"] if fmt.endswith("le") else ["-B"])
    sox("-n", "-r", RATE, "-c", channels, *SOX_ENCODING[kind], *order, "-t", "raw", path, *tone_args(channels))
    if kind in ("f32", "f64"):
        specials = FLOAT_SPECIALS * channels
        with open(path, "ab") as f:
            f.write(pack(specials[:len(specials) // channels * channels], fmt))
    with open(path, "rb") as f:
        return path, f.read()


# ---------------------------------------------------------------------------
# Formats
# ---------------------------------------------------------------------------

# (name, -f format, channels, --wide, which reference)
RAW_CASES = [
    ("u8", "u8", 2, False, "ffmpeg"),
    ("s8", "s8", 2, False, "ffmpeg"),
    ("s16le", "s16le", 2, False, "ffmpeg"),
    ("s16be", "s16be", 2, False, "ffmpeg"),
    ("s24le", "s24le", 2, False, "ffmpeg"),
    ("s24be", "s24be", 2, False, "ffmpeg"),
    ("s24le_wide", "s24le", 2, True, "ffmpeg"),
    ("s24be_wide", "s24be", 2, True, "ffmpeg"),
    ("s32le", "s32le", 2, False, "ffmpeg"),
    ("s32be", "s32be", 2, False, "ffmpeg"),
    ("s32le_wide", "s32le", 2, True, "ffmpeg"),
    ("s32be_wide", "s32be", 2, True, "ffmpeg"),
    ("f32le", "f32le", 2, False, "float"),
    ("f32be", "f32be", 2, False, "float"),
    ("f32le_wide", "f32le", 2, True, "float"),
    ("f32be_wide", "f32be", 2, True, "float"),
    ("f64le", "f64le", 2, False, "float"),
    ("f64be", "f64be", 2, False, "float"),
    ("f64le_wide", "f64le", 2, True, "float"),
    ("f64be_wide", "f64be", 2, True, "float"),
    ("s16le_mono", "s16le", 1, False, "ffmpeg"),
    ("u8_mono", "u8", 1, False, "ffmpeg"),
    ("s24le_mono_wide", "s24le", 1, True, "ffmpeg"),
    ("f32le_mono", "f32le", 1, False, "float"),
]


def converted(raw, fmt, channels, out_bits, reference):
    if reference == "float":
        return float_reference(raw, fmt, out_bits)
    return ffmpeg_convert(raw, fmt, channels, out_bits)


class RawFormats(ToolTestCase):
    """Each raw format, decoded to WAV, equals its conversion sample by sample."""

    def test_raw_formats(self):
        for name, fmt, channels, wide, reference in RAW_CASES:
            with self.subTest(name):
                src, raw = make_raw(self.dir, fmt, channels)
                out = self.path(name + ".wav")
                self.decode("-f", fmt, "--rate", RATE, "--channels", channels, *(["--wide"] if wide else []), src, out)
                bits = 32 if wide and fmt not in ("u8", "s8", "s16le", "s16be") else 16
                wav = Wav(out)
                self.assert_wav(wav, 2, bits)
                want, _ = treat(converted(raw, fmt, channels, bits, reference), channels, "stereo", bits)
                self.assert_samples(wav.samples(), want)

    def test_wide_has_no_effect_below_24_bits(self):
        src, raw = make_raw(self.dir, "s16le", 2)
        out = self.path("out.wav")
        self.decode("-f", "s16le", "--rate", RATE, "--channels", 2, "--wide", src, out)
        wav = Wav(out)
        self.assert_wav(wav, 2, 16)
        self.assert_samples(wav.samples(), unpack(raw, "s16le"))

    def test_raw_output_holds_the_wav_samples(self):
        for fmt, wide, out_format in (("s16be", False, "s16le"), ("s24le", True, "s32le")):
            with self.subTest(out_format):
                src, raw = make_raw(self.dir, fmt, 2)
                wide_args = ["--wide"] if wide else []
                self.decode("-y", "-f", fmt, "--rate", RATE, "--channels", 2, *wide_args, src, self.path("a.wav"))
                self.decode("-y", "-f", fmt, "--rate", RATE, "--channels", 2, *wide_args, "-F", out_format, src,
                            self.path("a.raw"))
                with open(self.path("a.raw"), "rb") as f:
                    self.assertEqual(f.read(), Wav(self.path("a.wav")).data)


# (name, how to make the file, its sample format as the tool should read it, channels)
SOUND_FILE_CASES = [
    ("wav_u8", ["sox", "-b", "8", "-e", "unsigned-integer"], "in.wav", "u8", 2),
    ("wav_s16", ["sox", "-b", "16"], "in.wav", "s16le", 2),
    ("wav_s24", ["sox", "-b", "24"], "in.wav", "s24le", 2),
    ("wav_s32", ["sox", "-b", "32", "-e", "signed-integer"], "in.wav", "s32le", 2),
    ("wav_f32", ["sox", "-b", "32", "-e", "floating-point"], "in.wav", "f32le", 2),
    ("wav_f64", ["sox", "-b", "64", "-e", "floating-point"], "in.wav", "f64le", 2),
    ("aiff_s8", ["sox", "-b", "8", "-e", "signed-integer"], "in.aiff", "s8", 2),
    ("aiff_s16", ["sox", "-b", "16"], "in.aiff", "s16be", 2),
    ("aiff_s24", ["sox", "-b", "24"], "in.aiff", "s24be", 2),
    ("aiff_s32", ["sox", "-b", "32"], "in.aiff", "s32be", 2),
    ("aifc_f32", ["ffmpeg", "pcm_f32be"], "in.aifc", "f32be", 2),
    ("aifc_sowt", ["ffmpeg", "pcm_s16le"], "in.aifc", "s16le", 2),
    ("caf_s24be", ["ffmpeg", "pcm_s24be"], "in.caf", "s24be", 2),
    ("caf_f64le", ["ffmpeg", "pcm_f64le"], "in.caf", "f64le", 2),
    ("w64_s24", ["sox", "-b", "24"], "in.w64", "s24le", 2),
    ("rf64_s16", ["ffmpeg", "pcm_s16le", "-rf64", "always"], "in.wav", "s16le", 2),
    ("wav_s16_mono", ["sox", "-b", "16"], "in.wav", "s16le", 1),
    ("au_s8", ["sox", "-b", "8", "-e", "signed-integer"], "in.au", "s8", 2),
    ("au_s16", ["sox", "-b", "16"], "in.au", "s16be", 2),
    ("au_s24", ["sox", "-b", "24"], "in.au", "s24be", 2),
    ("au_f32", ["sox", "-b", "32", "-e", "floating-point"], "in.au", "f32be", 2),
]
# Formats read from a stream as they arrive; the others are copied to TMPDIR first.
STREAMED_FORMATS = ("wav_", "aiff_", "aifc_", "au_")


def make_sound_file(directory, maker, name, channels):
    path = os.path.join(directory, name)
    if maker[0] == "sox":
        sox("-n", "-r", RATE, "-c", channels, *maker[1:], path, *tone_args(channels))
    else:
        source = os.path.join(directory, "source.wav")
        sox("-n", "-r", RATE, "-c", channels, "-b", "24", source, *tone_args(channels))
        ffmpeg("-i", source, "-c:a", maker[1], *maker[2:], path)
    return path


class SoundFiles(ToolTestCase):
    """Sound files are read in their own encoding; the output equals the conversion of their sample bytes."""

    def test_sound_files(self):
        for name, maker, file_name, fmt, channels in SOUND_FILE_CASES:
            with self.subTest(name):
                src = make_sound_file(self.dir, maker, file_name, channels)
                # The file's sample bytes as they are, through ffmpeg's stream copy.
                raw = ffmpeg("-i", src, "-f", fmt, "-c:a", "copy", "-")
                out = self.path(name + ".wav")
                proc = self.decode("--json", src, out)
                report = json.loads(proc.stdout)
                self.assertEqual(report["input"]["format"], fmt)
                wav = Wav(out)
                self.assert_wav(wav, 2, 16)
                reference = "float" if fmt.startswith("f") else "ffmpeg"
                want, _ = treat(converted(raw, fmt, channels, 16, reference), channels, "stereo", 16)
                self.assert_samples(wav.samples(), want)


# ---------------------------------------------------------------------------
# Channels
# ---------------------------------------------------------------------------

MASK_51 = 0x3F

# (name, input channels, sample format of the WAV input, --channel-mode, --wide)
CHANNEL_CASES = [
    ("down_mix_3", 3, "s16le", "stereo", False),
    ("down_mix_4", 4, "s16le", "stereo", False),
    ("down_mix_5", 5, "s16le", "stereo", False),
    ("down_mix_6", 6, "s16le", "stereo", False),
    ("down_mix_7", 7, "s16le", "stereo", False),
    ("down_mix_8", 8, "s16le", "stereo", False),
    ("down_mix_6_from_24_bit", 6, "s24le", "stereo", False),
    ("down_mix_3_wide", 3, "s24le", "stereo", True),
    ("down_mix_6_wide", 6, "s24le", "stereo", True),
    ("down_mix_5_float_wide", 5, "f32le", "stereo", True),
    ("six_keeps_down_mix_of_4", 4, "s16le", "six", False),
    ("six_expands_5", 5, "s16le", "six", False),
    ("six_passes_6", 6, "s16le", "six", False),
    ("six_folds_7", 7, "s16le", "six", False),
    ("six_folds_8", 8, "s16le", "six", False),
    ("six_wide_is_down_mixed", 6, "s24le", "six", True),
    ("multi_passes_3", 3, "s16le", "multi", False),
    ("multi_passes_4", 4, "s16le", "multi", False),
    ("multi_expands_5", 5, "s24le", "multi", False),
    ("multi_passes_7", 7, "s16le", "multi", False),
    ("multi_keeps_stereo", 2, "s16le", "multi", False),
]


class Channels(ToolTestCase):
    """Down-mix and the multichannel modes: the WAV's channel count and mask, and every sample."""

    def test_channel_treatments(self):
        for name, channels, fmt, mode, wide in CHANNEL_CASES:
            with self.subTest(name):
                src, raw = make_raw(self.dir, fmt, channels)
                out = self.path(name + ".wav")
                self.decode("-f", fmt, "--rate", RATE, "--channels", channels, "--channel-mode", mode,
                            *(["--wide"] if wide else []), src, out)
                bits = 32 if wide else 16
                reference = "float" if fmt.startswith("f") else "ffmpeg"
                want, out_channels = treat(converted(raw, fmt, channels, bits, reference), channels, mode, bits)
                wav = Wav(out)
                self.assert_wav(wav, out_channels, bits, mask=MASK_51 if out_channels == 6 else None)
                self.assert_samples(wav.samples(), want)

    def test_six_channels_read_as_5_1(self):
        src = self.path("in.wav")
        sox("-n", "-r", RATE, "-c", 5, "-b", 16, src, *tone_args(5))
        out = self.path("out.wav")
        self.decode("--channel-mode", "six", src, out)
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=channels,channel_layout",
                                "-of", "json", out], capture_output=True, check=True)
        stream = json.loads(probe.stdout)["streams"][0]
        self.assertEqual((stream["channels"], stream["channel_layout"]), (6, "5.1"))

    def test_demo_stream(self):
        """A 6-channel 24-bit tone WAV down-mixed to a 16-bit stereo WAV, as scripts/demo.sh does."""
        src = self.path("tone51.wav")
        sox("-n", "-r", RATE, "-c", 6, "-b", 24, src, "synth", "0.5", "sine", 440, "sine", 554, "sine", 659,
            "sine", 55, "sine", 330, "sine", 392, "gain", "-3")
        out = self.path("stereo.wav")
        proc = self.decode(src, out)
        self.assertIn("down-mix of 6 channels to stereo", proc.stderr.decode())
        raw = ffmpeg("-i", src, "-f", "s24le", "-c:a", "copy", "-")
        wav = Wav(out)
        self.assert_wav(wav, 2, 16)
        self.assert_samples(wav.samples(), down_mix(ffmpeg_convert(raw, "s24le", 6, 16), 6, 16))


# ---------------------------------------------------------------------------
# Channel gains, measured
# ---------------------------------------------------------------------------


def solve(matrix, vector):
    """x with matrix x = vector, by Gaussian elimination with partial pivoting."""
    n = len(vector)
    rows = [list(matrix[i]) + [vector[i]] for i in range(n)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(rows[r][col]))
        rows[col], rows[pivot] = rows[pivot], rows[col]
        for r in range(col + 1, n):
            factor = rows[r][col] / rows[col][col]
            for c in range(col, n + 1):
                rows[r][c] -= factor * rows[col][c]
    x = [0.0] * n
    for r in range(n - 1, -1, -1):
        x[r] = (rows[r][n] - sum(rows[r][c] * x[c] for c in range(r + 1, n))) / rows[r][r]
    return x


def least_squares_gains(inputs, outputs, channels, out_channels):
    """For each output channel, the gain of every input channel (and an offset, which takes the mean of
    the fixed point's rounding down) that fits the output best, and the RMS of what the fit leaves."""
    frames = len(inputs) // channels
    rows = [inputs[f * channels:(f + 1) * channels] + [1.0] for f in range(frames)]
    n = channels + 1
    normal = [[sum(r[i] * r[j] for r in rows) for j in range(n)] for i in range(n)]
    fits = []
    for o in range(out_channels):
        y = outputs[o::out_channels]
        gains = solve(normal, [sum(r[i] * v for r, v in zip(rows, y)) for i in range(n)])
        residual = math.sqrt(sum((v - sum(g * x for g, x in zip(gains, r))) ** 2 for r, v in zip(rows, y)) / frames)
        fits.append((gains[:channels], residual))
    return fits


# (name, input channels, -f, --channel-mode, --wide, what each output channel is made of)
GAIN_CASES = (
    [("down_mix_%d" % ch, ch, "s16le", "stereo", False, down_mix_row(ch)) for ch in (*DOWN_MIX, 9)]
    + [("down_mix_%d_wide" % ch, ch, "s24le", "stereo", True, down_mix_row(ch)) for ch in DOWN_MIX]
    + [("five_to_six", 5, "s16le", "six", False, FIVE_TO_SIX),
       ("five_to_six_multi", 5, "s16le", "multi", False, FIVE_TO_SIX)]
    + [("fold_%d" % ch, ch, "s16le", "six", False, row) for ch, row in FOLD_TO_SIX.items()]
)


class ChannelGains(ToolTestCase):
    """Each output channel's gains, measured by least squares over independent noise in every input
    channel, are the ones of the channel tables (zubtool.py), and the README's tables say the same."""

    FRAMES = 2400

    def test_measured_gains(self):
        rng = random.Random(25)
        for name, channels, fmt, mode, wide, row in GAIN_CASES:
            with self.subTest(name):
                # Loud enough that the fit is sharp, quiet enough that no sum clips.
                bits = 32 if wide else 16
                limit = (1 << (23 if fmt == "s24le" else 15)) // 4
                values = [rng.randint(-limit, limit) for _ in range(self.FRAMES * channels)]
                proc = run_tool("decode", "-q", "-f", fmt, "--rate", RATE, "--channels", channels, "--channel-mode",
                                mode, *(["--wide"] if wide else []), "-F", "s%dle" % bits, "-", "-",
                                stdin=pack(values, fmt), check=True)
                outputs = unpack_le(proc.stdout, bits // 8)
                self.assertEqual(len(outputs), self.FRAMES * len(row))
                scale = 256 if wide else 1  # 24-bit samples go to the top of the 32-bit word
                fits = least_squares_gains([v * scale for v in values], outputs, channels, len(row))
                gain = gain_values(bits)
                for o, (expression, (measured, residual)) in enumerate(zip(row, fits)):
                    want = [0.0] * channels
                    for g, i in terms(expression):
                        want[i] += gain[g]
                    for i in range(channels):
                        self.assertAlmostEqual(measured[i], want[i], delta=1e-4,
                                               msg="output %d (%s): gain of x%d" % (o, expression, i))
                    self.assertLess(residual, 1.0, "output %d (%s) is no sum of its inputs" % (o, expression))

    def readme_rows(self, header):
        """The rows of the README table that begins with `header`: its cells, backticks taken off."""
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")) as f:
            lines = f.read().splitlines()
        self.assertIn(header, lines, "the README's channel table")
        rows = []
        for line in lines[lines.index(header) + 2:]:
            if not line.startswith("|"):
                break
            rows.append([cell.strip().replace("`", "") for cell in line.strip("|").split("|")])
        return rows

    def test_readme_tables_say_the_same(self):
        rows = self.readme_rows("| input channels | default order | left | right |")
        self.assertEqual({r[0]: tuple(r[2:]) for r in rows},
                         {**{str(ch): row for ch, row in DOWN_MIX.items()}, "9 or more": down_mix_row(9)})
        # The default order: what the tool reads an input that names no layout as.
        for count, order, _, _ in rows[2:-1]:
            with self.subTest(count):
                report = json.loads(run_tool("probe", "--json", "-f", "s16le", "--rate", RATE, "--channels", count, "-",
                                             stdin=bytes(4 * int(count)), check=True).stdout)
                self.assertRegex(report["channels"]["description"], r"\(%s\)$" % re.escape(order))
        # The rest of what the library does to channels, said in words: the gains as the library holds
        # them, the order it expects, how narrow output is made, and why ffmpeg -ac 2 differs.
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")) as f:
            readme = " ".join(f.read().split())
        for words in ("Q15 23170", "Q31 0x5A9C7799", "1/2", "leave out `x3` (the LFE)", "back channels",
                      "clamped to the output's range", "The order the library expects is the WAV order",
                      "L R C LFE Ls Rs", "upper 16 bits", "truncated toward zero", "Compared with `ffmpeg -ac 2`",
                      "AU (Sun/NeXT"):
            self.assertIn(words, readme)
        treatments = {r[0]: tuple(cell.strip() for cell in r[2].split(",")) for r in
                      self.readme_rows("| treatment | when | output channels |")[:3]}
        self.assertEqual(treatments, {"five to six": FIVE_TO_SIX, "fold of seven": FOLD_TO_SIX[7],
                                      "fold of eight": FOLD_TO_SIX[8]})


# ---------------------------------------------------------------------------
# Seven and eight channels as files carry them, by speaker name
# ---------------------------------------------------------------------------

# (name, container, ffmpeg layout, codec, --channel-mode, --wide); "pcm_bluray:s16" is ffmpeg's Blu-ray encoder from
# that sample format, in an .m2ts file. Matroska says no layout: ffmpeg names seven channels there 6.1
# (FL FR FC LFE BC SL SR), eight 7.1.
NAMED_CASES = [
    ("wav_7.1_s16", "wav", "7.1", "pcm_s16le", "stereo", False),
    ("wav_7.1_s24", "wav", "7.1", "pcm_s24le", "stereo", False),
    ("wav_7.1_s24_wide", "wav", "7.1", "pcm_s24le", "stereo", True),
    ("wav_7.1_f32", "wav", "7.1", "pcm_f32le", "stereo", False),
    ("wav_7.0_s16", "wav", "7.0", "pcm_s16le", "stereo", False),
    ("wav_7.0_s24", "wav", "7.0", "pcm_s24le", "stereo", False),
    ("wav_7.0_f32_wide", "wav", "7.0", "pcm_f32le", "stereo", True),
    ("wav_6.1_s16", "wav", "6.1", "pcm_s16le", "stereo", False),
    ("mkv_7.1_s16", "mkv", "7.1", "pcm_s16le", "stereo", False),
    ("mkv_7.1_s24_wide", "mkv", "7.1", "pcm_s24le", "stereo", True),
    ("mkv_7.1_f32", "mkv", "7.1", "pcm_f32le", "stereo", False),
    ("mkv_7.0_s16", "mkv", "7.0", "pcm_s16le", "stereo", False),
    ("mkv_7.0_s24", "mkv", "7.0", "pcm_s24le", "stereo", False),
    ("mkv_7.0_f32_wide", "mkv", "7.0", "pcm_f32le", "stereo", True),
    ("wav_7.1_s16_fold", "wav", "7.1", "pcm_s16le", "six", False),
    ("mkv_7.1_f32_fold", "mkv", "7.1", "pcm_f32le", "six", False),
    ("m2ts_7.1_16_kept", "m2ts", "7.1", "pcm_bluray:s16", "multi", False),
    ("m2ts_7.1_24_fold", "m2ts", "7.1", "pcm_bluray:s32", "six", False),
    ("m2ts_7.1_24_down_mix", "m2ts", "7.1", "pcm_bluray:s32", "stereo", False),
    ("m2ts_7.0_24_kept", "m2ts", "7.0", "pcm_bluray:s32", "multi", False),
    ("m2ts_7.0_16_fold", "m2ts", "7.0", "pcm_bluray:s16", "six", False),
    ("m2ts_7.0_16_down_mix", "m2ts", "7.0", "pcm_bluray:s16", "stereo", False),
]
# How ffmpeg's decoding of each codec is taken, whole: 24-bit samples at the top of a 32-bit word.
REFERENCE_CODEC = {"pcm_s16le": "pcm_s16le", "pcm_s24le": "pcm_s32le", "pcm_f32le": "pcm_f32le",
                   "pcm_bluray:s16": "pcm_s16le", "pcm_bluray:s32": "pcm_s32le"}


class NamedChannels(ToolTestCase):
    """7.0, 6.1 and 7.1 files made by ffmpeg, decoded by the tool, against ffmpeg's own decoding of the same file
    taken channel by channel under the names ffmpeg gives them: the down-mix is FL + c*FC + h*SL and
    FR + c*FC + h*SR, the fold to 5.1 FL FR FC LFE BL+c*SL BR+c*SR (the fold of seven has FC in the LFE slot), and
    multichannel output is ffmpeg's decoding as it is, under ffmpeg's mask."""

    def test_named_channels(self):
        sources = {}
        for name, container, layout, codec, mode, wide in NAMED_CASES:
            with self.subTest(name):
                channels = 8 if layout == "7.1" else 7
                if channels not in sources:
                    sources[channels] = self.path("source-%d.wav" % channels)
                    sox("-n", "-r", RATE, "-c", channels, "-b", 24, sources[channels], *tone_args(channels),
                        "gain", "-9")
                src = self.path("%s.%s" % (name, container))
                encoder, _, sample_fmt = codec.partition(":")
                mapping = "|".join(str(c) for c in range(channels))
                ffmpeg("-i", sources[channels], "-af", "channelmap=map=%s:channel_layout=%s" % (mapping, layout),
                       "-c:a", encoder, *(["-sample_fmt", sample_fmt, *M2TS] if sample_fmt else []), src)
                out = self.path(name + ".out.wav")
                self.decode("--channel-mode", mode, *(["--wide"] if wide else []), src, out)

                # ffmpeg's decoding, as the samples the library converts to: 16-bit, or the full-scale word.
                ffmpeg_wav = self.path(name + ".ffmpeg.wav")
                ffmpeg("-i", src, "-c:a", REFERENCE_CODEC[codec], ffmpeg_wav)
                reference = Wav(ffmpeg_wav)
                bits = 32 if wide else 16
                words = reference.samples()
                if reference.is_float():
                    words = [full_scale_word(x) for x in words]
                samples = words if reference.bits == 16 or bits == 32 else [w >> 16 for w in words]
                names = speakers(reference.mask)
                self.assertEqual(len(names), channels)

                wav = Wav(out)
                if mode == "stereo":
                    self.assert_wav(wav, 2, bits)
                    want = down_mix(samples, channels, bits, by_index(NAMED_DOWN_MIX, names))
                elif mode == "six":
                    self.assert_wav(wav, 6, bits, mask=0x3F)
                    want = fold_to_six(samples, channels, by_index(NAMED_FOLD_TO_SIX[layout], names))
                else:
                    self.assert_wav(wav, channels, bits, mask=reference.mask)
                    want = samples
                self.assert_samples(wav.samples(), want)


# ---------------------------------------------------------------------------
# HDMV LPCM
# ---------------------------------------------------------------------------

HDMV_RATE_CODE = {48000: 1, 96000: 4, 192000: 5}
HDMV_CHANNEL_CODE = {1: 1, 2: 3, 4: 7, 6: 9, 8: 11}
HDMV_BITS_CODE = {16: 1, 20: 2, 24: 3}


def hdmv_frame(payload, channels, rate, bits):
    header = struct.pack(">HBB", len(payload), HDMV_CHANNEL_CODE[channels] << 4 | HDMV_RATE_CODE[rate],
                         HDMV_BITS_CODE[bits] << 6)
    return header + payload


def hdmv_payloads(stream):
    """The payloads of a frame stream, in order."""
    out, pos = [], 0
    while pos < len(stream):
        size = struct.unpack_from(">H", stream, pos)[0]
        out.append(stream[pos + 4:pos + 4 + size])
        pos += 4 + size
    return out


def bluray_stream(directory, channels, bits, rate):
    """An HDMV LPCM frame stream from ffmpeg's pcm_bluray encoder."""
    source = os.path.join(directory, "bluray-source.wav")
    sox("-n", "-r", rate, "-c", channels, "-b", 24, source, *tone_args(channels))
    layout = {2: "stereo", 6: "5.1(side)", 8: "7.1"}[channels]
    path = os.path.join(directory, "in.hdmv")
    ffmpeg("-i", source, "-map", "0:a", "-af", "aformat=channel_layouts=%s" % layout, "-sample_fmt",
           "s16" if bits == 16 else "s32", "-c:a", "pcm_bluray", "-f", "data", path)
    with open(path, "rb") as f:
        return path, f.read()


class Hdmv(ToolTestCase):
    """HDMV LPCM frame streams: frames split by their headers, the rate from the first one."""

    def test_bluray_streams(self):
        # (name, channels, bits, rate, decoder options)
        cases = [
            ("stereo_16_48k", 2, 16, 48000, []),
            ("stereo_24_96k", 2, 24, 96000, []),
            ("stereo_24_192k_wide", 2, 24, 192000, ["--wide"]),
            ("surround_6_24_down_mix", 6, 24, 48000, []),
            ("surround_8_16_fold", 8, 16, 48000, ["--channel-mode", "six"]),
        ]
        for name, channels, bits, rate, options in cases:
            with self.subTest(name):
                src, stream = bluray_stream(self.dir, channels, bits, rate)
                payload = b"".join(hdmv_payloads(stream))
                out = self.path(name + ".wav")
                proc = self.decode("-f", "hdmv", "--json", *options, src, out)
                report = json.loads(proc.stdout)
                self.assertEqual(report["calls"], len(hdmv_payloads(stream)))
                out_bits = 32 if "--wide" in options else 16
                mode = options[1] if "--channel-mode" in options else "stereo"
                fmt = "s16be" if bits == 16 else "s24be"
                samples = ffmpeg_convert(payload, fmt, channels, out_bits)
                if channels in WAV_FROM_HDMV:  # the stream's own order, read in WAV order
                    samples = reorder(samples, channels, WAV_FROM_HDMV[channels])
                want, out_channels = treat(samples, channels, mode, out_bits)
                wav = Wav(out)
                self.assert_wav(wav, out_channels, out_bits, rate=rate)
                self.assert_samples(wav.samples(), want)

    def test_probe_decodes_the_header(self):
        src, stream = bluray_stream(self.dir, 6, 24, 96000)
        proc = run_tool("probe", "-f", "hdmv", "--json", src, check=True)
        report = json.loads(proc.stdout)
        payload = len(hdmv_payloads(stream)[0])
        self.assertEqual(report["hdmv_header"], {"payload_bytes": payload, "channel_code": 9, "channels": 6,
                                                 "frequency_code": 4, "rate": 96000, "bits_code": 3, "bits": 24})
        self.assertEqual(report["init"]["status"], 0)
        self.assertEqual((report["init"]["rate"], report["init"]["channels"], report["init"]["bits"]), (96000, 2, 16))
        self.assertEqual(report["init"]["samples_per_channel"], payload // 3 // 6)
        self.assertEqual((report["input"]["channels"], report["input"]["bits"]), (6, 24))
        text = run_tool("probe", "-f", "hdmv", src, check=True).stdout.decode()
        self.assertRegex(text, r"channel assignment 9 \(6 channels\); sampling frequency 4 \(96000 Hz\); bits 3")


# ---------------------------------------------------------------------------
# Containers, through libavformat
# ---------------------------------------------------------------------------

M2TS = ["-f", "mpegts", "-mpegts_m2ts_mode", "1"]

# (name, file name, ffmpeg codec, muxer options, channels, bits of the source, the codec tag it must carry)
CONTAINER_CASES = [
    ("m2ts_hdmv_stereo_16", "in.m2ts", "pcm_bluray", M2TS, 2, 16, None),
    ("m2ts_hdmv_5.1_24", "in.m2ts", "pcm_bluray", M2TS, 6, 24, None),
    ("m2ts_hdmv_7.1_24", "in.m2ts", "pcm_bluray", M2TS, 8, 24, None),
    ("mpegts_hdmv_stereo_24", "in.ts", "pcm_bluray", M2TS, 2, 24, None),  # 188-byte packets: see make_container
    ("mov_twos", "in.mov", "pcm_s16be", [], 2, 16, "twos"),
    ("mov_sowt", "in.mov", "pcm_s16le", [], 2, 16, "sowt"),
    ("mov_in24", "in.mov", "pcm_s24be", [], 2, 24, "in24"),
    ("mov_in32", "in.mov", "pcm_s32be", [], 2, 24, "in32"),
    ("mov_fl32", "in.mov", "pcm_f32be", [], 2, 24, "fl32"),
    ("mov_fl64", "in.mov", "pcm_f64be", [], 2, 24, "fl64"),
    ("mkv_int_lit_16", "in.mkv", "pcm_s16le", [], 2, 16, None),
    ("mkv_int_lit_24_5.1", "in.mkv", "pcm_s24le", [], 6, 24, None),
    ("mkv_int_big_16", "in.mkv", "pcm_s16be", [], 2, 16, None),
    ("mkv_int_big_32", "in.mkv", "pcm_s32be", [], 2, 24, None),
    ("mkv_float_32", "in.mkv", "pcm_f32le", [], 2, 24, None),
    ("mkv_float_64", "in.mkv", "pcm_f64le", [], 2, 24, None),
]

HDMV_LAYOUT = {2: "stereo", 6: "5.1", 8: "7.1"}
# The stream slot of each channel in WAV order: HDMV 5.1 holds L R C Ls Rs LFE (WAV: L R C LFE Ls Rs), 7.1
# L R C Ls Lrs Rrs Rs LFE (WAV: L R C LFE Lrs Rrs Ls Rs).
WAV_FROM_HDMV = {6: [0, 1, 2, 5, 3, 4], 8: [0, 1, 2, 7, 4, 5, 3, 6]}


def ffprobe(*args):
    proc = subprocess.run(["ffprobe", "-v", "error", *map(str, args)], capture_output=True, check=True, timeout=60)
    return proc.stdout.decode()


def packet_sizes(path):
    """The sizes of the first audio stream's packets, as libavformat demuxes them."""
    return [int(line.split(",")[0]) for line in ffprobe("-select_streams", "a:0", "-show_entries", "packet=size",
                                                         "-of", "csv=p=0", path).split()]


def reorder(samples, channels, order):
    out = []
    for k in range(len(samples) // channels):
        group = samples[k * channels:(k + 1) * channels]
        out += [group[i] for i in order]
    return out


def make_container(directory, name, codec, muxer, channels, bits):
    source = os.path.join(directory, "container-source.wav")
    sox("-n", "-r", RATE, "-c", channels, "-b", 24, source, *tone_args(channels))
    path = os.path.join(directory, name)
    layout = ["-af", "aformat=channel_layouts=%s" % HDMV_LAYOUT[channels]] if codec == "pcm_bluray" else []
    sample_fmt = ["-sample_fmt", "s16" if bits == 16 else "s32"] if codec == "pcm_bluray" else []
    ffmpeg("-i", source, "-map", "0:a", *layout, *sample_fmt, "-c:a", codec, *muxer, path)
    if name.endswith(".ts"):
        # Plain MPEG-TS: the Blu-ray file's 192-byte packets without their 4-byte time stamps. (ffmpeg marks
        # HDMV LPCM as such only in m2ts mode; the program map keeps the mark.)
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(b"".join(data[i + 4:i + 192] for i in range(0, len(data), 192)))
    return path


class Containers(ToolTestCase):
    """Containers demuxed as an extractor would: each packet one decode call at its own size, every sample checked."""

    def test_containers(self):
        for name, file_name, codec, muxer, channels, bits, tag in CONTAINER_CASES:
            with self.subTest(name):
                src = make_container(self.dir, file_name, codec, muxer, channels, bits)
                if tag:
                    self.assertEqual(ffprobe("-show_entries", "stream=codec_tag_string", "-of", "csv=p=0", src).strip(),
                                     tag)
                mode = "stereo" if channels == 2 else "multi"
                out = self.path(name + ".wav")
                report = json.loads(self.decode("-y", "--json", "--call-sizes", "--channel-mode", mode, src,
                                                out).stdout)
                self.assertEqual(report["input"]["stream"], 0)
                self.assertEqual(report["input"]["codec_id"], codec)
                self.assertEqual(report["call_bytes"], packet_sizes(src), "one decode call per packet, at its size")
                wav = Wav(out)
                if codec == "pcm_bluray":
                    stream = ffmpeg("-i", src, "-map", "0:a", "-c:a", "copy", "-f", "data", "-")
                    frames = hdmv_payloads(stream)
                    self.assertEqual([len(f) + 4 for f in frames], report["call_bytes"])
                    fmt = "s16be" if bits == 16 else "s24be"
                    converted_samples = ffmpeg_convert(b"".join(frames), fmt, channels, 16)
                    if channels in WAV_FROM_HDMV:  # the library hands HDMV 5.1 and 7.1 on in WAV order
                        converted_samples = reorder(converted_samples, channels, WAV_FROM_HDMV[channels])
                    want, out_channels = treat(converted_samples, channels, mode, 16)
                    self.assertEqual(report["input"]["format"], "hdmv")
                else:
                    fmt = codec[4:]
                    raw = ffmpeg("-i", src, "-f", fmt, "-c:a", "copy", "-")
                    reference = "float" if fmt.startswith("f") else "ffmpeg"
                    want, out_channels = treat(converted(raw, fmt, channels, 16, reference), channels, mode, 16)
                    self.assertEqual(report["input"]["format"], fmt)
                self.assert_wav(wav, out_channels, 16)
                self.assert_samples(wav.samples(), want)
                # Through a pipe: the same calls and the same samples.
                with open(src, "rb") as f:
                    piped = json.loads(self.decode("-y", "--json", "--call-sizes", "--channel-mode", mode, "-",
                                                   self.path("piped.wav"), stdin=f.read()).stdout)
                self.assertEqual(piped["call_bytes"], report["call_bytes"])
                self.assertEqual(Wav(self.path("piped.wav")).data, wav.data)

    def test_demux_reads_a_sound_file_through_libavformat(self):
        src = self.path("in.wav")
        sox("-n", "-r", RATE, "-c", 2, "-b", 24, src, *tone_args(2))
        self.decode(src, self.path("libsndfile.wav"))
        report = json.loads(self.decode("--demux", "--json", "--call-sizes", src, self.path("libavformat.wav")).stdout)
        self.assertEqual((report["input"]["container"], report["input"]["codec_id"]), ("wav", "pcm_s24le"))
        self.assertEqual(report["call_bytes"], packet_sizes(src))
        self.assertEqual(Wav(self.path("libavformat.wav")).data, Wav(self.path("libsndfile.wav")).data)

    def test_probe_names_container_stream_and_codec(self):
        src = make_container(self.dir, "in.m2ts", "pcm_bluray", M2TS, 6, 24)
        report = json.loads(run_tool("probe", "--json", src, check=True).stdout)
        self.assertEqual((report["input"]["container"], report["input"]["stream"], report["input"]["codec_id"],
                          report["input"]["codec_type"], report["input"]["format"]),
                         ("mpegts", 0, "pcm_bluray", "0x20210100", "hdmv"))
        self.assertEqual(report["hdmv_header"]["channel_code"], 9)
        self.assertEqual((report["channels"]["layout"], report["channels"]["mask"]), ("5.1(side)", 0x60F))
        text = run_tool("probe", src, check=True).stdout.decode()
        self.assertRegex(text, r"mpegts stream #0 \(pcm_bluray\), hdmv: 6 channels at 48000 Hz \(codec type 0x20210100")
        self.assertRegex(text, r"channels +6: 5\.1\(side\), HDMV channel assignment 9, mask 0x60F \(FL FR FC LFE SL SR\)")

    def test_refusals(self):
        wav = self.path("tone.wav")
        sox("-n", "-r", RATE, "-c", 2, "-b", 16, wav, *tone_args(2))
        ffmpeg("-f", "lavfi", "-i", "testsrc=d=0.1:s=64x48", "-c:v", "mpeg4", self.path("video.mp4"))
        ffmpeg("-i", wav, "-c:a", "aac", self.path("aac.mp4"))
        ffmpeg("-i", wav, "-c:a", "pcm_alaw", self.path("alaw.mov"))
        ffmpeg("-i", wav, "-c:a", "s302m", "-strict", "-2", "-f", "mpegts", self.path("s302m.ts"))
        ffmpeg("-f", "lavfi", "-i", "testsrc=d=0.1:s=64x48", "-i", wav, "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4",
               "-c:a", "pcm_s16le", self.path("both.mov"))
        cases = [
            ("no_audio", [], "video.mp4", 1, r"no audio stream in the mov,mp4,[^ ]* container \(stream #0 \(video, mpeg4\)\)"),
            ("not_pcm", [], "aac.mp4", 1, r"stream #0 \(audio, aac\) is not PCM audio"),
            ("pcm_without_a_type", [], "alaw.mov", 1, r"stream #0 \(audio, pcm_alaw\): the body has no codec type for pcm_alaw"),
            ("smpte_302m_in_mpegts", [], "s302m.ts", 1, r"stream #0 \(audio, s302m\): the body has no codec type for s302m"),
            ("stream_out_of_range", ["--stream", 5], "both.mov", 1, r"no stream #5: the mov,mp4,[^ ]* container has 2 stream"),
            ("stream_not_audio", ["--stream", 0], "both.mov", 1, r"stream #0 \(video, mpeg4\) is not audio"),
            ("frame_bytes", ["--frame-bytes", 4096], "both.mov", 2, r"--frame-bytes does not apply to a container"),
            ("stream_for_raw", ["--stream", 1, "-f", "s16le", "--rate", RATE, "--channels", 2], "tone.wav", 2,
             r"--demux and --stream are for containers"),
        ]
        for name, options, source, status, message in cases:
            with self.subTest(name):
                out = self.path("out.wav")
                proc = run_tool("decode", *options, self.path(source), out)
                stderr = proc.stderr.decode()
                self.assertEqual(proc.returncode, status, stderr)
                self.assertRegex(stderr, r"^zubpcm: .*" + message)
                self.assertEqual(len(stderr.strip().splitlines()), 1, "one line: " + stderr)
                self.assertFalse(os.path.exists(out))
                self.assertEqual(temporary_files(self.dir), [])
        # The audio stream of the same file, found without --stream and with it.
        for options in ([], ["--stream", 1]):
            report = json.loads(self.decode("-y", "--json", *options, self.path("both.mov"), self.path("out.wav")).stdout)
            self.assertEqual((report["input"]["stream"], report["input"]["codec_id"]), (1, "pcm_s16le"))


# ---------------------------------------------------------------------------
# HDMV parameter changes in the middle of a stream
# ---------------------------------------------------------------------------


class ParameterChanges(ToolTestCase):
    """A change of the HDMV header's channels, rate or bits mid-stream is met as a framework meets it: a new
    instance from the changed frame, one warning, the right sample counts; or a clean stop where the output
    cannot hold the rest, and exit 1 under --strict."""

    def clip(self, name, channels, seconds):
        """An .m2ts clip of ffmpeg's pcm_bluray, its packets (for -f hdmv) and ffmpeg's 16-bit samples of it."""
        source = self.path(name + ".wav")
        sox("-n", "-r", RATE, "-c", channels, "-b", 16, source, "synth", seconds,
            *" ".join("sine %d" % (200 + 150 * c) for c in range(channels)).split(), "gain", "-12")
        m2ts = self.path(name + ".m2ts")
        ffmpeg("-i", source, "-af", "aformat=channel_layouts=%s" % HDMV_LAYOUT[channels], "-c:a", "pcm_bluray",
               "-sample_fmt", "s16", "-f", "mpegts", "-mpegts_m2ts_mode", "1", m2ts)
        packets = ffmpeg("-i", m2ts, "-map", "0:a", "-c", "copy", "-f", "data", "-")
        decoded = unpack(ffmpeg("-i", m2ts, "-f", "s16le", "-c:a", "pcm_s16le", "-"), "s16le")
        with open(m2ts, "rb") as f:
            return f.read(), packets, decoded

    def setUp(self):
        super().setUp()
        self.stereo = self.clip("stereo", 2, 1)
        self.surround = self.clip("surround", 6, 0.5)

    def test_concatenated_clips(self):
        for order, clips in (("stereo_then_5.1", (self.stereo, self.surround)),
                             ("5.1_then_stereo", (self.surround, self.stereo))):
            want = down_mix(clips[0][2], 2 if clips[0] is self.stereo else 6, 16) + \
                down_mix(clips[1][2], 2 if clips[1] is self.stereo else 6, 16)
            changed_at = len(clips[0][2]) // (2 if clips[0] is self.stereo else 6)
            for how, data, options in (("m2ts", clips[0][0] + clips[1][0], []),
                                       ("hdmv", clips[0][1] + clips[1][1], ["-f", "hdmv"])):
                with self.subTest(order=order, input=how):
                    src = self.path("joined." + how)
                    with open(src, "wb") as f:
                        f.write(data)
                    out = self.path("out.wav")
                    proc = self.decode("-y", "--json", *options, src, out)
                    report = json.loads(proc.stdout)
                    self.assertEqual(report["sample_frames"], len(want) // 2)
                    self.assert_samples(Wav(out).samples(), want)
                    self.assertEqual((report["output_sample_frames"], report["parameter_changes"]),
                                     (len(want) // 2, 1))
                    stderr = proc.stderr.decode()
                    self.assertEqual(len(stderr.splitlines()), 1, stderr)
                    self.assertRegex(stderr, r"^zubpcm: warning: .*joined\.%s: the HDMV stream changes at %s "
                                             r"\(decode call \d+\) from \d channels, 16 bits, 48000 Hz to \d channels, "
                                             r"16 bits, 48000 Hz; a new instance decodes the rest\n$" %
                                     (how, re.escape("00:00:01.000" if changed_at == RATE else "00:00:00.500")))
                    # Six-channel output cannot hold a stereo part (nor stereo a six-channel one): a clean stop.
                    os.unlink(out)
                    for mode in ("six", "strict"):
                        args = ["--strict"] if mode == "strict" else ["--channel-mode", "six"]
                        proc = run_tool("decode", *args, *options, src, out)
                        stderr = proc.stderr.decode()
                        self.assertEqual(proc.returncode, 1, stderr)
                        self.assertEqual(len(stderr.splitlines()), 1, stderr)
                        self.assertRegex(stderr, r"^zubpcm: .*the HDMV stream changes at .*(--strict\)|cannot hold "
                                                 r"the rest; no OUT written)\n$")
                        self.assertFalse(os.path.exists(out))
                        self.assertEqual(temporary_files(self.dir), [])

    def test_one_packet_that_says_stereo_inside_5_1(self):
        """Packet 5 of a 5.1 .m2ts says stereo: it is decoded as stereo, as ffmpeg decodes it, and said."""
        data = bytearray(self.surround[0])
        header = self.surround[1][:4]
        at = [m.start() for m in re.finditer(re.escape(header), data)]
        data[at[4] + 2] = data[at[4] + 2] & 0x0F | 3 << 4  # channel assignment 3: stereo
        src = self.path("mutated.m2ts")
        with open(src, "wb") as f:
            f.write(data)
        ffmpeg_frames = len(ffmpeg("-i", src, "-ac", "2", "-f", "s16le", "-c:a", "pcm_s16le", "-")) // 4
        proc = self.decode("--null", "--json", src)
        report = json.loads(proc.stdout)
        self.assertEqual(report["sample_frames"], ffmpeg_frames)
        self.assertEqual(report["parameter_changes"], 2)
        self.assertEqual(proc.stderr.decode().count("the HDMV stream changes"), 2, proc.stderr)


# ---------------------------------------------------------------------------
# Channel masks
# ---------------------------------------------------------------------------



def mask_bits(mask):
    return [1 << i for i in range(32) if mask >> i & 1]


# (name, how the input is made, ffmpeg layout, --channel-mode, the mask the output must carry)
#   wav:  a WAV file ffmpeg writes with that layout's mask
#   raw:  raw s16le samples, which say nothing of their layout
#   hdmv: HDMV LPCM from ffmpeg's Blu-ray encoder, in an .m2ts file
MASK_CASES = [
    ("wav_5.1_six", "wav", "5.1", "six", 0x3F),
    ("wav_5.1_side_multi", "wav", "5.1(side)", "multi", 0x60F),
    ("wav_3.0_multi", "wav", "3.0", "multi", 0x7),
    ("wav_quad_multi", "wav", "quad", "multi", 0x33),
    ("wav_4.0_multi", "wav", "4.0", "multi", 0x107),
    ("wav_5.0_six", "wav", "5.0", "six", 0x3F),
    ("wav_5.0_side_six", "wav", "5.0(side)", "six", 0x60F),
    ("wav_7.1_multi", "wav", "7.1", "multi", 0x63F),
    ("wav_7.1_folded", "wav", "7.1", "six", 0x3F),
    ("wav_7.1_wide_folded", "wav", "7.1(wide)", "six", 0),  # the fold reads side pairs where these are front
    ("raw_6_six", "raw", "5.1", "six", 0x3F),
    ("hdmv_3.0_multi", "hdmv", "3.0", "multi", 0x7),
    ("hdmv_3.0_back_multi", "hdmv", "3.0(back)", "multi", 0x103),
    ("hdmv_4.0_multi", "hdmv", "4.0", "multi", 0x107),
    ("hdmv_quad_multi", "hdmv", "quad", "multi", 0x603),  # Blu-ray's 2/2 surrounds are a side pair
    ("hdmv_5.0_six", "hdmv", "5.0", "six", 0x60F),
    ("hdmv_5.1_six", "hdmv", "5.1", "six", 0x60F),  # FL FR FC LFE SL SR, as ffmpeg names HDMV 5.1
    ("hdmv_5.1_multi", "hdmv", "5.1", "multi", 0x60F),
    ("hdmv_7.0_multi", "hdmv", "7.0", "multi", 0x637),  # carried as L R C Ls Lrs Rrs Rs, handed on in WAV order
    ("hdmv_7.1_multi", "hdmv", "7.1", "multi", 0x63F),
    ("hdmv_7.1_folded", "hdmv", "7.1", "six", 0x3F),
]


class ChannelMasks(ToolTestCase):
    """The WAV mask says where the channels are: checked against ffmpeg's own decoding of the same input."""

    def make(self, kind, layout):
        channels = int(ffprobe("-f", "lavfi", "-i", "anullsrc=cl=%s:d=0.01" % layout, "-show_entries",
                               "stream=channels", "-of", "csv=p=0").strip())
        source = self.path("source.wav")
        sox("-n", "-r", RATE, "-c", channels, "-b", 16, source, *tone_args(channels))
        path = self.path("in." + kind)
        common = ["-i", source, "-map", "0:a", "-af", "aformat=channel_layouts=%s" % layout]
        if kind == "wav":
            ffmpeg(*common, "-c:a", "pcm_s16le", path)
            return path, [], channels
        if kind == "raw":
            ffmpeg(*common, "-f", "s16le", "-c:a", "pcm_s16le", path)
            return path, ["-f", "s16le", "--rate", RATE, "--channels", channels], channels
        path = self.path("in.m2ts")
        ffmpeg(*common, "-sample_fmt", "s16", "-c:a", "pcm_bluray", *M2TS, path)
        return path, [], channels

    def test_masks(self):
        for name, kind, layout, mode, mask in MASK_CASES:
            with self.subTest(name):
                src, options, channels = self.make(kind, layout)
                out = self.path(name + ".wav")
                report = json.loads(self.decode("--json", "--channel-mode", mode, *options, src, out).stdout)
                wav = Wav(out)
                self.assertEqual(wav.tag, 0xFFFE)
                self.assertEqual(wav.mask, mask, "mask 0x%X, want 0x%X" % (wav.mask, mask))
                self.assertEqual(report["output"]["channel_mask"], mask)
                if wav.channels != channels:
                    continue  # a treatment mixed the channels; only its layout is checked
                # ffmpeg's decoding of the same input, in its layout's order (the mask's bit order).
                decoded = self.path("ffmpeg.wav")
                raw_options = ["-f", "s16le", "-ar", RATE, "-ch_layout", layout] if kind == "raw" else []
                ffmpeg("-y", *raw_options, "-i", src, "-c:a", "pcm_s16le", decoded)
                reference = Wav(decoded)
                theirs = {bit: j for j, bit in enumerate(mask_bits(reference.mask or 0))}
                ours, got = wav.samples(), reference.samples()
                # Each channel where ffmpeg puts the speaker of the same name (a side pair called back, or
                # the other way round, fails).
                for i, bit in enumerate(mask_bits(mask)):
                    j = theirs.get(bit)
                    self.assertIsNotNone(j, "ffmpeg's layout has no channel at bit 0x%X" % bit)
                    self.assertEqual(ours[i::channels], got[j::channels], "channel %d (bit 0x%X)" % (i + 1, bit))


class Probe(ToolTestCase):
    """probe says what soxi and ffprobe say: length, sample frames, file size, channels and their layout."""

    def test_probe_length_and_layout(self):
        wav = self.path("in.wav")
        sox("-n", "-r", RATE, "-c", 6, "-b", 24, wav, "synth", "1.25", "sine", 440, "sine", 550, "sine", 660,
            "sine", 55, "sine", 330, "sine", 392, "gain", "-9")
        mov = self.path("in.mov")
        ffmpeg("-i", wav, "-c:a", "pcm_s24be", mov)
        m2ts = self.path("in.m2ts")
        ffmpeg("-i", wav, "-af", "aformat=channel_layouts=7.1", "-sample_fmt", "s32", "-c:a", "pcm_bluray", *M2TS, m2ts)
        soxi = subprocess.run(["soxi", "-s", wav], capture_output=True, check=True).stdout.decode().strip()
        # (file, sample frames, duration, layout name, mask)
        cases = [
            (wav, int(soxi), "00:00:01.250", None, 0x3F),
            (mov, 60000, "00:00:01.250", "5.1", 0x3F),
            (m2ts, None, None, "7.1", 0x63F),  # MPEG-TS lengths are estimates from the time stamps
        ]
        for path, frames, duration, layout, mask in cases:
            with self.subTest(os.path.basename(path)):
                report = json.loads(run_tool("probe", "--json", path, check=True).stdout)
                length, channels = report["length"], report["channels"]
                self.assertEqual(length["file_bytes"], os.path.getsize(path))
                if frames is not None:
                    self.assertEqual((length["sample_frames"], length["duration"]), (frames, duration))
                else:
                    estimate = float(ffprobe("-show_entries", "format=duration", "-of", "csv=p=0", path))
                    self.assertAlmostEqual(length["seconds"], estimate, delta=0.01)
                self.assertEqual((channels["count"], channels["layout"], channels["mask"]),
                                 (6 if path != m2ts else 8, layout, mask))
                text = run_tool("probe", path, check=True).stdout.decode()
                self.assertRegex(text, r"length +%s, \d+ sample frames, %d bytes" % (
                    re.escape(length["duration"]), os.path.getsize(path)))
                self.assertRegex(text, r"channels +%d: .*mask %s" % (channels["count"], "0x%X" % mask if mask else "0"))


# ---------------------------------------------------------------------------
# Bad input and bad usage
# ---------------------------------------------------------------------------


class BadInput(ToolTestCase):
    """Each bad input: one clear line naming the file, the exit status, and no OUT left behind."""

    def setUp(self):
        super().setUp()
        self.s16, _ = make_raw(self.dir, "s16le", 2, "tone.raw")
        self.wav = self.path("tone.wav")
        sox("-n", "-r", RATE, "-c", 2, "-b", 16, self.wav, *tone_args(2))
        with open(self.path("notes.txt"), "w") as f:
            f.write("these are not samples\n" * 40)
        self.flac = self.path("tone.flac")
        sox(self.wav, self.flac)
        self.alaw = self.path("alaw.wav")
        ffmpeg("-i", self.wav, "-c:a", "pcm_alaw", self.alaw)
        frame = hdmv_frame(b"\x01\x02" * 480, 2, 48000, 16)
        self.hdmv_bytes = frame * 3
        self.write("good.hdmv", self.hdmv_bytes)
        self.write("short-header.hdmv", frame * 2 + frame[:2])
        self.write("short-payload.hdmv", frame * 2 + frame[:500])
        self.write("bits-code-0.hdmv", frame[:3] + b"\x00" + frame[4:])
        self.write("rate-code-2.hdmv", frame[:2] + b"\x32" + frame[3:])
        self.write("channel-code-2.hdmv", frame[:2] + b"\x21" + frame[3:])
        rng = random.Random(7)
        self.write("ff-ff.bin", b"\xff\xff" + bytes(rng.randrange(256) for _ in range(3000)))
        ffmpeg("-i", self.wav, "-c:a", "pcm_s16be", self.path("whole.mov"))
        with open(self.path("whole.mov"), "rb") as f:
            mp4 = f.read()
        self.write("cut.mov", mp4[:len(mp4) // 2])  # the index (moov) comes after the samples
        # sox writes a float Wave64 file with a fact chunk at byte 80; its 64-bit size is set to wrap.
        sox("-n", "-r", 8000, "-e", "floating-point", self.path("tiny.w64"), "synth", "0.001", "sine", 440)
        with open(self.path("tiny.w64"), "rb") as f:
            w64 = bytearray(f.read())
        self.assertEqual(w64[80:84], b"fact")
        for name, size in (("wrap-0.w64", 2**64 - 7), ("wrap-back.w64", 2**64 - 40)):
            struct.pack_into("<Q", w64, 80 + 16, size)
            self.write(name, bytes(w64))

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    CASES = [
        # (name, arguments before IN OUT, IN, exit status, message)
        ("missing_file", [], "missing.wav", 1, r"missing\.wav: cannot open: No such file or directory"),
        ("directory", [], ".", 1, r"zubpcm-test-\w+: is a directory"),
        ("not_a_sound_file", [], "notes.txt", 1,
         r"notes\.txt: not a sound file or container \(libsndfile does not read it as a sound file; "
         r"libavformat: it reads as text\); for raw"),
        # libmpg123's own notes stay off standard error, and nothing says "possibly a pipe".
        ("begins_ff_ff", [], "ff-ff.bin", 1, r"ff-ff\.bin: not a sound file or container \(libsndfile does not read "
                                              r"it as a sound file; libavformat: [^()]+\); for raw samples"),
        ("demux_blames_libavformat", ["--demux"], "notes.txt", 1, r"notes\.txt: libavformat cannot read it: \w"),
        ("mov_without_its_index", [], "cut.mov", 1, r"cut\.mov: .*libavformat: moov atom not found\)"),
        # A Wave64 chunk size that wraps the walk to 0 or back to an earlier chunk: an error, not a hang.
        ("w64_size_wraps_to_0", [], "wrap-0.w64", 1, r"wrap-0\.w64: bad W64 chunk size: 'fact' at byte 80 says "
                                                     r"18446744073709551609 bytes"),
        ("w64_size_wraps_back", [], "wrap-back.w64", 1, r"wrap-back\.w64: bad W64 chunk size: 'fact' at byte 80"),
        ("flac_is_not_pcm", [], "tone.flac", 1, r"tone\.flac: not PCM: FLAC .* compressed"),
        ("alaw_is_not_pcm", [], "alaw.wav", 1, r"alaw\.wav: not PCM: .*A-Law"),
        ("hdmv_bits_code_0", ["-f", "hdmv"], "bits-code-0.hdmv", 1,
         r"bits-code-0\.hdmv: HDMV frame 1: bits-per-sample code 0 is reserved \(unsupported sample width\)"),
        ("hdmv_rate_code_2", ["-f", "hdmv"], "rate-code-2.hdmv", 1,
         r"rate-code-2\.hdmv: HDMV frame 1: sampling frequency code 2 is reserved"),
        ("hdmv_channel_code_2", ["-f", "hdmv"], "channel-code-2.hdmv", 1,
         r"channel-code-2\.hdmv: HDMV frame 1: channel assignment code 2 is reserved"),
        ("hdmv_truncated_header", ["-f", "hdmv"], "short-header.hdmv", 1,
         r"short-header\.hdmv: truncated HDMV header: frame 3 at byte 1928 has 2 of its 4 header bytes"),
        ("hdmv_truncated_payload", ["-f", "hdmv"], "short-payload.hdmv", 1,
         r"short-payload\.hdmv: truncated HDMV payload: frame 3 at byte 1928 announces 960 payload bytes, 496 remain"),
        ("hdmv_empty", ["-f", "hdmv"], "empty.hdmv", 1, r"empty\.hdmv: empty: no HDMV LPCM frame"),
        ("raw_without_rate", ["-f", "s16le", "--channels", "2"], "tone.raw", 2,
         r"tone\.raw: raw s16le input needs --rate and --channels"),
        ("raw_without_channels", ["-f", "s24be", "--rate", "48000"], "tone.raw", 2,
         r"tone\.raw: raw s24be input needs --rate and --channels"),
        ("unknown_format", ["-f", "s20le"], "tone.raw", 2, r"--format: s20le not in"),
        ("rate_for_a_sound_file", ["--rate", "44100"], "tone.wav", 2, r"--rate and --channels are for raw input"),
        ("frame_bytes_below_a_sample_frame", ["-f", "s24le", "--rate", "48000", "--channels", "2",
                                              "--frame-bytes", "5"], "tone.raw", 2,
         r"--frame-bytes 5 holds no whole sample frame of 6 bytes"),
        ("frame_bytes_for_hdmv", ["-f", "hdmv", "--frame-bytes", "100"], "good.hdmv", 2,
         r"--frame-bytes does not apply to -f hdmv"),
        ("raw_output_of_the_wrong_width", ["-f", "s24le", "--rate", "48000", "--channels", "2", "--wide",
                                           "-F", "s16le"], "tone.raw", 2, r"32-bit samples for this input; use -F s32le"),
        ("missing_library", ["--library", "no-such-library.so"], "tone.wav", 1,
         r"cannot load the library no-such-library\.so"),
    ]

    def test_bad_inputs(self):
        self.write("empty.hdmv", b"")
        for name, options, source, status, message in self.CASES:
            with self.subTest(name):
                out = self.path("out.wav")
                proc = run_tool("decode", *options, self.path(source) if source != "." else self.dir, out, timeout=20)
                stderr = proc.stderr.decode()
                self.assertEqual(proc.returncode, status, stderr)
                self.assertRegex(stderr, r"^zubpcm: .*" + message)
                self.assertEqual(len(stderr.strip().splitlines()), 1, "one line: " + stderr)
                self.assertFalse(os.path.exists(out), "OUT was left behind")
                self.assertEqual([f for f in os.listdir(self.dir) if "zubpcm" in f], [], "a temporary file was left")
                # Under --json the same error is also a JSON object on standard output.
                proc = run_tool("decode", "--json", *options, self.path(source) if source != "." else self.dir, out)
                self.assertEqual(proc.returncode, status)
                self.assertEqual(proc.stderr.decode(), stderr)
                error = json.loads(proc.stdout)
                self.assertEqual(sorted(error), ["error", "exit", "file"])
                self.assertEqual(error["exit"], status)
                self.assertIn(error["error"], stderr)
                if status == 1 and error["file"] is not None:
                    self.assertEqual(stderr, "zubpcm: %s: %s\n" % (error["file"], error["error"]))
                self.assertFalse(os.path.exists(out))

    def test_wrapping_w64_sizes_stop_probe_too(self):
        for name in ("wrap-0.w64", "wrap-back.w64"):
            with self.subTest(name):
                proc = run_tool("probe", self.path(name), timeout=20)
                self.assertEqual((proc.returncode, proc.stdout), (1, b""))
                self.assertRegex(proc.stderr.decode(), r"^zubpcm: .*: bad W64 chunk size: [^\n]+\n$")

    def test_json_error_goes_beside_the_audio(self):
        """With OUT on standard output, the error object goes to standard error, as the report does."""
        proc = run_tool("decode", "--json", self.path("missing.wav"), "-")
        self.assertEqual((proc.returncode, proc.stdout), (1, b""))
        lines = proc.stderr.decode().splitlines()
        self.assertEqual(json.loads(lines[1]), {"error": "cannot open: No such file or directory",
                                                "file": self.path("missing.wav"), "exit": 1})

    def test_failure_midway_keeps_the_old_out(self):
        """Two frames decode before the third is found truncated: OUT keeps what it held."""
        out = self.path("out.wav")
        self.write("out.wav", b"the earlier output")
        proc = run_tool("decode", "-y", "-f", "hdmv", self.path("short-payload.hdmv"), out)
        self.assertEqual(proc.returncode, 1)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"the earlier output")
        self.assertEqual([f for f in os.listdir(self.dir) if "zubpcm" in f], [])

    def test_success_replaces_out(self):
        out = self.path("out.wav")
        self.write("out.wav", b"the earlier output")
        self.decode("-y", "-f", "hdmv", self.path("good.hdmv"), out)
        self.assert_wav(Wav(out), 2, 16)
        self.assertEqual([f for f in os.listdir(self.dir) if "zubpcm" in f], [])

    def test_probe_of_a_reserved_header_shows_the_fields(self):
        proc = run_tool("probe", "-f", "hdmv", self.path("bits-code-0.hdmv"))
        self.assertEqual(proc.returncode, 1)
        self.assertIn("bits 0 (0 bits)", proc.stdout.decode())
        self.assertIn("Init refused the stream", proc.stderr.decode())
        proc = run_tool("probe", "--json", "-f", "hdmv", self.path("bits-code-0.hdmv"))
        self.assertEqual(proc.returncode, 1)
        report = json.loads(proc.stdout)  # one object: the report, with the refusal in it
        self.assertEqual(report["hdmv_header"]["bits_code"], 0)
        self.assertEqual((report["file"], report["exit"]), (self.path("bits-code-0.hdmv"), 1))
        self.assertIn("Init refused the stream", report["error"])


# ---------------------------------------------------------------------------
# Reads that lose nothing silently
# ---------------------------------------------------------------------------


def full_scale_counts(samples, channels, bits):
    """Per channel, the samples at full scale (the clip count's definition)."""
    limit = 2**(bits - 1) - 1
    return [sum(1 for v in samples[ch::channels] if abs(v) >= limit) for ch in range(channels)]


class Reads(ToolTestCase):
    """Every format reads the same through a pipe; a short input and clipping are said, not hidden."""

    def test_every_sound_file_format_through_standard_input(self):
        for name, maker, file_name, fmt, channels in SOUND_FILE_CASES:
            with self.subTest(name):
                src = make_sound_file(self.dir, maker, file_name, channels)
                by_path = json.loads(self.decode("-y", "--json", src, self.path("by-path.wav")).stdout)
                spool = self.path("spool")
                os.makedirs(spool, exist_ok=True)
                # A streamed format needs no TMPDIR at all.
                tmpdir = self.path("no-such-directory") if name.startswith(STREAMED_FORMATS) else spool
                with open(src, "rb") as f:
                    piped = self.decode("-y", "--json", "-", self.path("piped.wav"), stdin=f.read(),
                                        env={"TMPDIR": tmpdir})
                self.assertEqual(piped.stderr, b"", "no warning for a whole file")
                self.assertEqual(os.listdir(spool), [], "the copy of standard input was left behind")
                report = json.loads(piped.stdout)
                for key in ("sample_frames", "announced_sample_frames", "calls"):
                    self.assertEqual(report[key], by_path[key], key)
                self.assertEqual({k: v for k, v in report["input"].items() if k != "path"},
                                 {k: v for k, v in by_path["input"].items() if k != "path"})
                self.assertEqual(by_path["sample_frames"], 4800)
                self.assert_samples(Wav(self.path("piped.wav")).samples(), Wav(self.path("by-path.wav")).samples())

    def probe_report(self, src, stdin=None, env=None):
        return run_tool("probe", "--json", src, stdin=stdin, env=env, check=True).stdout

    # (name, how to make the WAV file, channels)
    WAV_STREAM_CASES = [
        ("pcm_16", ["sox", "-b", "16"], 2),
        ("pcm_u8", ["sox", "-b", "8", "-e", "unsigned-integer"], 2),
        ("wavex_24_six_channels", ["sox", "-b", "24"], 6),
        ("float_32", ["sox", "-b", "32", "-e", "floating-point"], 2),
        ("float_64", ["ffmpeg", "pcm_f64le"], 2),
        ("s32_5.1_side", ["ffmpeg", "pcm_s32le", "-af", "aformat=channel_layouts=5.1(side)"], 6),
    ]

    def test_wav_on_a_pipe_is_read_as_it_arrives(self):
        """A WAV file on standard input goes to no temporary file, as ffmpeg and sox read one: the same
        calls, samples and mask as from the file itself, with no TMPDIR to write to."""
        cases = []
        for name, maker, channels in self.WAV_STREAM_CASES:
            with open(make_sound_file(self.dir, maker, name + ".wav", channels), "rb") as f:
                cases.append((name, f.read()))
        # ffmpeg's WAV on a pipe: unknown sizes (0xFFFFFFFF) and a LIST chunk before the data.
        sox("-n", "-r", RATE, "-c", 6, "-b", 16, self.path("six.wav"), *tone_args(6))
        cases.append(("ffmpeg_pipe", ffmpeg("-i", self.path("six.wav"), "-af", "aformat=channel_layouts=5.1(side)",
                                            "-c:a", "pcm_s16le", "-f", "wav", "-")))
        self.assertEqual(cases[-1][1][4:8], b"\xff\xff\xff\xff")
        # A chunk after the data, which is no audio.
        data = cases[0][1] + b"LIST" + struct.pack("<I", 400) + bytes(range(200)) * 2
        cases.append(("chunk_after_the_data", data[:4] + struct.pack("<I", len(data) - 8) + data[8:]))
        no_tmpdir = {"TMPDIR": self.path("no-such-directory")}
        for name, data in cases:
            with self.subTest(name):
                src = self.path("stream.wav")
                with open(src, "wb") as f:
                    f.write(data)
                options = ["-y", "--json", "--call-sizes", "--channel-mode", "multi"]
                by_path = json.loads(self.decode(*options, src, self.path("by-path.wav")).stdout)
                proc = self.decode(*options, "-", self.path("piped.wav"), stdin=data, env=no_tmpdir)
                self.assertEqual(proc.stderr, b"")
                piped = json.loads(proc.stdout)
                for key in ("calls", "call_bytes", "sample_frames", "announced_sample_frames", "levels"):
                    self.assertEqual(piped[key], by_path[key], key)
                self.assertEqual({k: v for k, v in piped["input"].items() if k != "path"},
                                 {k: v for k, v in by_path["input"].items() if k != "path"})
                got, want = Wav(self.path("piped.wav")), Wav(self.path("by-path.wav"))
                self.assertEqual((got.mask, got.data), (want.mask, want.data))
                # probe describes the channels alike.
                piped = json.loads(self.probe_report("-", stdin=data, env=no_tmpdir))
                by_path = json.loads(self.probe_report(src))
                self.assertEqual(piped["channels"], by_path["channels"])

    def test_wav_the_stream_reader_does_not_take_goes_to_the_temporary_file(self):
        """A-law samples, or a header longer than the stream reader reads: copied to TMPDIR, bytes already
        read included, and read or refused as from the file itself."""
        wav = self.path("tone.wav")
        sox("-n", "-r", RATE, "-c", 2, "-b", 16, wav, *tone_args(2))
        ffmpeg("-i", wav, "-c:a", "pcm_alaw", self.path("alaw.wav"))
        with open(wav, "rb") as f:
            data = f.read()
        junk = b"JUNK" + struct.pack("<I", 2 << 20) + bytes(2 << 20)  # before the fmt chunk, 2 MiB long
        long_header = data[:4] + struct.pack("<I", len(data) - 8 + len(junk)) + data[8:12] + junk + data[12:]
        with open(self.path("long-header.wav"), "wb") as f:
            f.write(long_header)
        spool = self.path("spool")
        os.mkdir(spool)
        for name in ("long-header.wav", "alaw.wav"):
            with self.subTest(name):
                with open(self.path(name), "rb") as f:
                    piped = run_tool("decode", "-q", "-y", "-", self.path("piped.wav"), stdin=f.read(),
                                     env={"TMPDIR": spool})
                by_path = run_tool("decode", "-q", "-y", self.path(name), self.path("by-path.wav"))
                self.assertEqual((piped.returncode, piped.stderr.replace(b"standard input", b"IN")),
                                 (by_path.returncode, by_path.stderr.replace(self.path(name).encode(), b"IN")))
                self.assertEqual(os.listdir(spool), [])
                if by_path.returncode == 0:
                    self.assertEqual(Wav(self.path("piped.wav")).data, Wav(self.path("by-path.wav")).data)
                    self.assertEqual(len(Wav(self.path("piped.wav")).data), 4800 * 4)

    # (name, how to make the file, the file name)
    SHORT_CASES = [
        ("wav", ["sox", "-b", "16"], "in.wav"),
        ("aiff", ["sox", "-b", "16"], "in.aiff"),
        ("w64", ["sox", "-b", "24"], "in.w64"),
        ("rf64", ["ffmpeg", "pcm_s16le", "-rf64", "always"], "in.wav"),
        ("au", ["sox", "-b", "16"], "in.au"),  # AU's data size
        ("caf", ["sox", "-b", "16"], "in.caf"),  # CAF's data chunk, also where libavformat reads the file
    ]

    def test_input_shorter_than_announced(self):
        """1.000 s announced, 0.347 s there (and two bytes of a sample frame): said, and --strict fails."""
        for name, maker, file_name in self.SHORT_CASES:
            with self.subTest(name):
                source = os.path.join(self.dir, "source.wav")
                sox("-n", "-r", RATE, "-c", 2, "-b", "24", source, "synth", 1, "sine", 440, "sine", 660)
                whole = self.path(file_name)
                if maker[0] == "sox":
                    sox(source, *maker[1:], whole)
                else:
                    ffmpeg("-i", source, "-c:a", maker[1], *maker[2:], whole)
                probe = json.loads(self.decode("-y", "--json", whole, self.path("whole.wav")).stdout)
                self.assertEqual((probe["sample_frames"], probe["announced_sample_frames"]), (RATE, RATE))
                with open(whole, "rb") as f:
                    data = f.read()
                block = 4 if "16" in " ".join(maker) else 6
                header = len(data) - RATE * block  # the data chunk comes last
                kept = 16656
                short = self.path("short-" + file_name)
                with open(short, "wb") as f:
                    f.write(data[:header + kept * block + 2])
                for how, args, stdin in (("path", [short], None), ("standard input", ["-"], data[:header + kept * block + 2])):
                    out = self.path("out.wav")
                    proc = self.decode("-y", "--json", *args, out, stdin=stdin)
                    report = json.loads(proc.stdout)
                    self.assertEqual((report["sample_frames"], report["announced_sample_frames"]), (kept, RATE), how)
                    self.assertRegex(proc.stderr.decode(), r"warning: .*announced 48000 sample frames \(00:00:01\.000\), "
                                                           r"read 16656 \(00:00:00\.347\): the input ends early\n")
                    self.assertEqual(len(Wav(out).samples()), 2 * kept)
                    os.unlink(out)
                    proc = run_tool("decode", "--strict", *args, out, stdin=stdin)
                    stderr = proc.stderr.decode()
                    self.assertEqual(proc.returncode, 1, stderr)
                    self.assertRegex(stderr, r"^zubpcm: .*announced 48000 sample frames .*read 16656 .*\(--strict\)\n$")
                    self.assertFalse(os.path.exists(out), "--strict left OUT behind")
                    self.assertEqual(temporary_files(self.dir), [])

    def test_container_shorter_than_announced(self):
        """A Matroska or QuickTime file cut to a third: its duration is announced, the shortfall said."""
        source = self.path("source.wav")
        sox("-n", "-r", RATE, "-c", 2, "-b", 16, source, "synth", 1, "sine", 440, "sine", 660, "gain", "-3")
        for name, options in (("in.mkv", []), ("in.mov", ["-movflags", "+faststart"])):  # the sample table first
            with self.subTest(name):
                whole = self.path(name)
                ffmpeg("-i", source, "-c:a", "pcm_s16le", *options, whole)
                with open(whole, "rb") as f:
                    data = f.read()
                short = self.path("short-" + name)
                with open(short, "wb") as f:
                    f.write(data[:len(data) // 3])
                report = json.loads(self.decode("--null", "--json", short).stdout)
                self.assertEqual(report["announced_sample_frames"], RATE)
                self.assertLess(report["sample_frames"], RATE // 2)
                proc = run_tool("decode", "--strict", short, self.path("out.wav"))
                self.assertEqual(proc.returncode, 1)
                self.assertRegex(proc.stderr.decode(), r"^zubpcm: .*: announced 48000 sample frames \(00:00:01\.000\), "
                                                       r"read %d .*\(--strict\)\n$" % report["sample_frames"])
                self.assertFalse(os.path.exists(self.path("out.wav")))
                self.assertEqual(json.loads(self.decode("--null", "--json", whole).stdout)["announced_sample_frames"],
                                 RATE)

    def test_quicktime_sample_table_has_no_slack(self):
        """QuickTime counts sample frames exactly: 45 missing are a shortfall, and --strict fails."""
        source = self.path("source.wav")
        sox("-n", "-r", RATE, "-c", 2, "-b", 16, source, "synth", 1, "sine", 440, "gain", "-3")
        whole = self.path("in.mov")
        ffmpeg("-i", source, "-c:a", "pcm_s16le", "-movflags", "+faststart", whole)
        with open(whole, "rb") as f:
            data = f.read()
        short = self.path("short.mov")
        with open(short, "wb") as f:
            f.write(data[:-45 * 4])  # the samples come last
        proc = self.decode("--null", "--json", short)
        report = json.loads(proc.stdout)
        self.assertEqual((report["announced_sample_frames"], report["sample_frames"]), (RATE, RATE - 45))
        self.assertRegex(proc.stderr.decode(), r"warning: .*read 47955 .*the input ends early")
        proc = run_tool("decode", "--strict", short, self.path("out.wav"))
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertFalse(os.path.exists(self.path("out.wav")))

    def test_strict_holds_back_the_end_of_a_stream_output(self):
        """Raw output to a pipe: the end of a short input is found before its last data is written, so the
        reader of --strict's output never gets the whole of it as if it were complete."""
        source = self.path("source.wav")
        sox("-n", "-r", RATE, "-c", 2, "-b", 16, source, "synth", 1, "sine", 440, "gain", "-3")
        with open(source, "rb") as f:
            data = f.read()
        short = data[:len(data) - RATE * 4 + 16656 * 4]
        for how, args, stdin in (("path", [self.path("short.wav")], None), ("pipe", ["-"], short)):
            with self.subTest(how):
                with open(self.path("short.wav"), "wb") as f:
                    f.write(short)
                proc = run_tool("decode", "--strict", "-F", "s16le", *args, "-", stdin=stdin)
                self.assertEqual(proc.returncode, 1, proc.stderr)
                self.assertLess(len(proc.stdout), 16656 * 4, "all the data was written before the exit 1")
                self.assertEqual(proc.stdout, short[len(short) - 16656 * 4:][:len(proc.stdout)])
                whole = run_tool("decode", "-F", "s16le", *args, "-", stdin=stdin)
                self.assertEqual((whole.returncode, len(whole.stdout)), (0, 16656 * 4), "without --strict: all of it")

    def test_nan_and_infinite_inputs_are_counted(self):
        values = [0.5, float("nan"), float("inf"), -float("inf"), 0.25, float("nan")] * 100
        for fmt in ("f32le", "f64be"):
            with self.subTest(fmt):
                proc = self.decode("--json", "--null", "-f", fmt, "--rate", RATE, "--channels", 2, "-",
                                   stdin=pack(values, fmt))
                report = json.loads(proc.stdout)
                self.assertEqual((report["nan_samples"], report["infinite_samples"]), (200, 200))
                self.assertRegex(proc.stderr.decode(), r"warning: standard input: 200 NaN and 200 infinite input samples")

    def test_clip_count(self):
        """A loud 5.1 file's stereo down-mix clips; the count per channel and in total is reported and warned of."""
        src = self.path("loud.wav")
        sox("-n", "-r", RATE, "-c", 6, "-b", 16, src, "synth", 1, "sine", 440, "sine", 554, "sine", 659, "sine", 55,
            "sine", 330, "sine", 392, "gain", "-3")
        raw = ffmpeg("-i", src, "-f", "s16le", "-c:a", "copy", "-")
        for mode, wide, fmt in (("stereo", False, "s16le"), ("six", False, "s16le")):
            with self.subTest(mode):
                bits = 32 if wide else 16
                want, channels = treat(unpack(raw, fmt), 6, mode, bits)
                counts = full_scale_counts(want, channels, bits)
                proc = self.decode("-y", "--json", "--channel-mode", mode, src, self.path("out.wav"))
                report = json.loads(proc.stdout)
                self.assertEqual([level["clipped"] for level in report["levels"]], counts)
                self.assertEqual(report["clipped_samples"], sum(counts))
                if sum(counts):
                    self.assertEqual(proc.stderr.decode().count("\n"), 1, "one line")
                    self.assertRegex(proc.stderr.decode(),
                                     r"^zubpcm: warning: %d of %d output samples clipped at full scale \(channel 1: %d, "
                                     r"channel 2: %d.*\) in the output \(%s\)\n$" %
                                     (sum(counts), len(want), counts[0], counts[1], re.escape(report["output"]["layout"])))
                else:
                    self.assertEqual(proc.stderr, b"")
        self.assertGreater(sum(full_scale_counts(down_mix(unpack(raw, "s16le"), 6, 16), 2, 16)), 1000,
                           "the loud file clips when down-mixed")
        # A stereo file at full scale: the warning names the output, not "the stereo".
        stereo = self.path("square.wav")
        sox("-n", "-r", RATE, "-c", 2, "-b", 16, stereo, "synth", SECONDS, "square", 440, "square", 550)
        stderr = self.decode("-y", "-q", stereo, self.path("out.wav")).stderr
        self.assertEqual(stderr, b"", "-q silences warnings")
        stderr = self.decode("-y", "--json", stereo, self.path("out.wav")).stderr.decode()
        self.assertRegex(stderr, r"^zubpcm: warning: \d+ of 9600 output samples clipped at full scale \(channel 1: \d+, "
                                 r"channel 2: \d+\) in the output \(stereo\)\n$")

    def test_clip_count_at_32_bits(self):
        src, raw = make_raw(self.dir, "f32le", 2)  # the special values include full scale and beyond
        want = float_reference(raw, "f32le", 32)
        report = json.loads(self.decode("--json", "--wide", "-f", "f32le", "--rate", RATE, "--channels", 2, src,
                                        self.path("out.wav")).stdout)
        self.assertEqual([level["clipped"] for level in report["levels"]], full_scale_counts(want, 2, 32))
        self.assertGreater(report["clipped_samples"], 0)


# ---------------------------------------------------------------------------
# Streams: read as they arrive, in bounded memory and TMPDIR
# ---------------------------------------------------------------------------


def limited_files(max_bytes):
    """For preexec_fn: no file the tool writes grows past max_bytes (a full disk, cheaply), and the
    signal that limit raises is ignored, so that the write fails instead."""
    def apply():
        import resource
        import signal
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (max_bytes, max_bytes))
    return apply


def wav_header(channels, bits, rate=RATE, data_bytes=0xFFFFFFFF):
    """A WAV header as a writer of a stream of unknown length writes it."""
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits)
    return (b"RIFF" + struct.pack("<I", 0xFFFFFFFF if data_bytes == 0xFFFFFFFF else 36 + data_bytes) + b"WAVE" +
            b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", data_bytes))


def feed(proc, chunks):
    """Writes chunks into the tool's standard input until they end or the tool stops reading; returns the
    bytes written."""
    written = 0
    try:
        for chunk in chunks:
            proc.stdin.write(chunk)
            written += len(chunk)
        proc.stdin.close()
    except (BrokenPipeError, ValueError):
        pass
    return written


class Streams(ToolTestCase):
    """Pipes and devices are read as they arrive; only a format that seeks goes to TMPDIR, up to a limit."""

    # Runs the tool as a child of a small process and writes the child's peak resident size (KiB) to a
    # file, so that the test's own memory (which a child shares until it runs the tool) is not counted.
    PEAK = ("import os, sys\n"
            "pid = os.fork()\n"
            "if pid == 0:\n"
            "    os.execv(sys.argv[2], sys.argv[2:])\n"
            "_, status, usage = os.wait4(pid, 0)\n"
            "open(sys.argv[1], 'w').write(str(usage.ru_maxrss))\n"
            "sys.exit(os.waitstatus_to_exitcode(status))\n")

    def run_with_input(self, args, chunks, env=None):
        """The tool with `chunks` piped in as they are made; returns (exit status, stdout bytes, stderr,
        bytes written into it, peak resident KiB)."""
        peak = self.path("peak")
        proc = subprocess.Popen([sys.executable, "-c", self.PEAK, peak, TOOL, *map(str, args)], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env={**os.environ, **(env or {})})
        out = []
        reader = threading.Thread(target=lambda: out.append(proc.stdout.read()))
        reader.start()
        written = feed(proc, chunks)
        try:
            proc.stdin.close()
        except BrokenPipeError:
            pass
        proc.wait()
        reader.join()
        stderr = proc.stderr.read().decode(errors="replace")
        proc.stdout.close()
        proc.stderr.close()
        with open(peak) as f:
            peak_kib = int(f.read())
        return proc.returncode, out[0], stderr, written, peak_kib

    def test_probe_of_a_device_returns_at_once(self):
        """probe /dev/zero stops after libavformat's probe, writing nothing to TMPDIR."""
        spool = self.path("spool")
        os.mkdir(spool)
        start = time.monotonic()
        proc = subprocess.run([TOOL, "probe", "/dev/zero"], capture_output=True, timeout=30,
                              env={**os.environ, "TMPDIR": spool}, preexec_fn=limited_files(64 << 20))
        self.assertLess(time.monotonic() - start, 10)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertRegex(proc.stderr.decode(), r"^zubpcm: /dev/zero: not a sound file or container [^\n]*\n$")
        self.assertEqual(os.listdir(spool), [])

    def test_probe_of_a_pipe_reads_only_the_header(self):
        """A WAV stream that goes on for 200 MB: probe answers after its header and first frame."""
        block = bytes(1 << 20)
        status, out, stderr, written, _ = self.run_with_input(
            ["probe", "--json", "-"], [wav_header(2, 16)] + [block] * 200, env={"TMPDIR": self.path("none")})
        self.assertEqual(status, 0, stderr)
        self.assertEqual(json.loads(out)["input"]["channels"], 2)
        self.assertLess(written, 50 << 20, "probe read far more than the header")

    def test_ten_minutes_of_5_1_through_a_pipe(self):
        """600 s of 48 kHz 16-bit 5.1 (about 346 MB) made as it is piped in and decoded to raw stereo on a
        pipe: no TMPDIR (it does not exist), and the resident size of a 60 s stream."""
        block = bytes(range(256)) * (6 * 2 * 1024 * 16 // 256)  # whole sample frames
        peaks = {}
        for seconds in (60, 600):
            frames = seconds * RATE
            count, rest = divmod(frames * 12, len(block))
            chunks = [wav_header(6, 16, data_bytes=frames * 12)] + [block] * count + [block[:rest]]
            status, out, stderr, _, peaks[seconds] = self.run_with_input(
                ["decode", "-q", "-F", "s16le", "-", "-"], chunks, env={"TMPDIR": self.path("none")})
            self.assertEqual(status, 0, stderr)
            self.assertEqual(len(out), frames * 4)
        print("\n5.1 through a pipe, peak resident size: %d KiB for 60 s, %d KiB for 600 s; TMPDIR unused" %
              (peaks[60], peaks[600]), file=sys.stderr)
        self.assertLess(peaks[600], peaks[60] + 8 * 1024, "memory grows with the stream's length")
        if not (os.environ.get("ASAN_OPTIONS") or os.environ.get("TSAN_OPTIONS")):  # sanitizers take more
            self.assertLess(peaks[600], 64 * 1024)

    def test_device_with_a_duration_decodes_that_long(self):
        proc = self.decode("--json", "-f", "s16le", "--rate", RATE, "--channels", 2, "-t", 2, "/dev/zero",
                           self.path("out.wav"))
        report = json.loads(proc.stdout)
        self.assertEqual((report["sample_frames"], report["output_sample_frames"]), (2 * RATE, 2 * RATE))
        self.assertEqual(len(Wav(self.path("out.wav")).data), 2 * RATE * 4)

    def test_interrupt_finishes_the_output(self):
        """A device without -t is read until an interrupt, which ends the input: OUT holds what came before,
        and the tool says so."""
        out = self.path("out.wav")
        proc = subprocess.Popen([TOOL, "decode", "-f", "s16le", "--rate", str(RATE), "--channels", "2",
                                 "/dev/zero", out], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The interrupt comes once the decode is under way: its temporary file holds samples.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not any(
                os.path.getsize(self.path(f)) > 1 << 20 for f in temporary_files(self.dir)):
            time.sleep(0.05)
        proc.send_signal(2)
        _, stderr = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 1, stderr)
        self.assertRegex(stderr.decode(), r"^zubpcm: warning: interrupted: OUT holds the (\d+) sample frames")
        frames = int(re.search(rb"holds the (\d+)", stderr).group(1))
        self.assertGreater(frames, 0)
        self.assertEqual(len(Wav(out).data), frames * 4)

    def test_containers_on_a_pipe(self):
        """MPEG-TS and Matroska are read from the pipe by libavformat, with no TMPDIR; QuickTime, whose index
        may come last, goes to TMPDIR up to --spool-limit, and past it the tool stops in one line."""
        source = self.path("source.wav")
        sox("-n", "-r", RATE, "-c", 2, "-b", 16, source, *tone_args(2))
        ts = make_container(self.dir, "in.m2ts", "pcm_bluray", ["-f", "mpegts", "-mpegts_m2ts_mode", "1"], 2, 16)
        mkv = self.path("in.mkv")
        ffmpeg("-i", source, "-c:a", "pcm_s16le", mkv)
        mov = self.path("in.mov")
        ffmpeg("-i", source, "-c:a", "pcm_s16be", mov)
        for name, path, tmpdir in (("m2ts", ts, None), ("mkv", mkv, None), ("mov", mov, self.path("spool"))):
            with self.subTest(name):
                os.makedirs(self.path("spool"), exist_ok=True)
                with open(path, "rb") as f:
                    data = f.read()
                env = {"TMPDIR": tmpdir or self.path("none")}
                piped = json.loads(self.decode("--null", "--json", "-", stdin=data, env=env).stdout)
                by_path = json.loads(self.decode("--null", "--json", path).stdout)
                for key in ("sample_frames", "calls", "levels"):
                    self.assertEqual(piped[key], by_path[key], key)
                self.assertEqual(os.listdir(self.path("spool")), [])
        proc = run_tool("decode", "--null", "--spool-limit", "1K", "-", stdin=data)
        self.assertEqual(proc.returncode, 1)
        self.assertRegex(proc.stderr.decode(), r"^zubpcm: standard input: .*copied to TMPDIR .*longer than the spool "
                                               r"limit of 1024 bytes \(--spool-limit\)\n$")
        # A full TMPDIR is named as such.
        proc = subprocess.run([TOOL, "decode", "--null", "-"], input=data, capture_output=True, timeout=60,
                              preexec_fn=limited_files(4096))
        self.assertEqual(proc.returncode, 1)
        self.assertRegex(proc.stderr.decode(), r"^zubpcm: standard input: .*writing it to TMPDIR \([^)]*\) failed: "
                                               r"File too large\n$")


# ---------------------------------------------------------------------------
# Mutated files: no hang, no crash
# ---------------------------------------------------------------------------

# (file name, channels, how sox or ffmpeg makes it from a short tone)
MUTATION_SOURCES = [
    ("in.wav", 2, ["sox", "-b", "16"]),
    ("ex.wav", 6, ["sox", "-b", "24"]),  # WAVE_FORMAT_EXTENSIBLE
    ("rf.wav", 2, ["ffmpeg", "pcm_s16le", "-rf64", "always"]),
    ("in.w64", 2, ["sox", "-e", "floating-point"]),  # with a fact chunk
    ("in.aiff", 2, ["sox", "-b", "16"]),
    ("in.aifc", 2, ["ffmpeg", "pcm_f32be"]),
    ("in.caf", 2, ["sox", "-b", "16"]),
    ("in.au", 2, ["sox", "-b", "24"]),
    ("in.m2ts", 2, ["ffmpeg", "pcm_bluray", "-f", "mpegts", "-mpegts_m2ts_mode", "1"]),
]
# Chunk and atom tags whose size fields the length edits change.
CHUNK_TAGS = [b"RIFF", b"RF64", b"WAVE", b"fmt ", b"data", b"fact", b"ds64", b"riff", b"FORM", b"COMM", b"SSND",
              b"FVER", b"caff", b"desc", b"free", b".snd"]
SIZE_VALUES = [0, 1, 7, 0x7FFFFFFF, 0xFFFFFFF0, 0xFFFFFFFF]
SIZE_VALUES_64 = [2**64 - 1, 2**64 - 7, 2**64 - 40, 2**63, 24, 23]


def mutants(data, rng, count):
    """Mutants of a file: bit flips (most in its first 200 bytes, where the headers are), edits of the size
    next to each chunk tag (32-bit little- and big-endian, 64-bit as Wave64 and CAF keep them), and cuts."""
    out = []
    tags = [m.start() for tag in CHUNK_TAGS for m in re.finditer(re.escape(tag), data[:4096])]
    for at in tags:
        for value in SIZE_VALUES:
            for order in "<>":
                edit = bytearray(data)
                struct.pack_into(order + "I", edit, min(at + 4, len(data) - 4), value)
                out.append(bytes(edit))
        for value in SIZE_VALUES_64:
            for offset in (16, 4):  # Wave64's size after its 16-byte id, CAF's after its 4-byte type
                if at + offset + 8 <= len(data):
                    edit = bytearray(data)
                    struct.pack_into("<Q" if offset == 16 else ">Q", edit, at + offset, value)
                    out.append(bytes(edit))
    rng.shuffle(out)
    out = out[:count // 2]
    while len(out) < count:
        edit = bytearray(data)
        kind = rng.randrange(3)
        if kind < 2:
            for _ in range(rng.randrange(1, 4)):
                at = rng.randrange(min(len(data), 200)) if kind == 0 else rng.randrange(len(data))
                edit[at] ^= 1 << rng.randrange(8)
            out.append(bytes(edit))
        else:
            out.append(data[:rng.randrange(len(data))])
    return out


class Mutations(ToolTestCase):
    """Every sound-file format the tool reads (and an .m2ts), mutated: each mutant decoded and probed under
    a time limit ends in time with exit 0, or 1 and one line of the tool's own; no hang, no crash."""

    PER_FORMAT = 40
    TIME_LIMIT = 20  # seconds for one run: generous for the sanitizer builds

    def check(self, name, args, stdin=None):
        try:
            proc = subprocess.run([TOOL, *args], input=stdin, capture_output=True, timeout=self.TIME_LIMIT)
        except subprocess.TimeoutExpired:
            return "%s: %s hung" % (name, " ".join(args[:2]))
        stderr = proc.stderr.decode(errors="replace")
        lines = [line for line in stderr.splitlines() if not line.startswith("zubpcm: warning: ")]
        if proc.returncode not in (0, 1) or "Sanitizer" in stderr or "runtime error" in stderr:
            return "%s: %s ended with %d: %s" % (name, " ".join(args[:2]), proc.returncode, stderr[-500:])
        if proc.returncode == 1 and (len(lines) != 1 or not lines[0].startswith("zubpcm: ")):
            return "%s: %s failed without one line of its own: %r" % (name, " ".join(args[:2]), stderr[-500:])
        return None

    def test_mutants(self):
        import concurrent.futures
        rng = random.Random(25)
        jobs = []
        for file_name, channels, maker in MUTATION_SOURCES:
            path = self.path(file_name)
            source = self.path("source.wav")
            sox("-n", "-r", RATE, "-c", channels, "-b", 16, source, "synth", "0.01", "sine", 440, "gain", "-3")
            if maker[0] == "sox":
                sox(source, *maker[1:], path)
            else:
                ffmpeg("-i", source, "-c:a", maker[1], *maker[2:], path)
            with open(path, "rb") as f:
                data = f.read()
            for i, mutant in enumerate(mutants(data, rng, self.PER_FORMAT)):
                name = "%s mutant %d" % (file_name, i)
                mutant_path = self.path("m%d-%s" % (i, file_name))
                with open(mutant_path, "wb") as f:
                    f.write(mutant)
                jobs.append((name, ["decode", "--null", "-q", mutant_path], None))
                if i % 2 == 0:
                    jobs.append((name, ["probe", mutant_path], None))
                if i % 3 == 0:  # the stream readers
                    jobs.append((name + " on a pipe", ["decode", "--null", "-q", "-"], mutant))
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            failures = [f for f in pool.map(lambda job: self.check(*job), jobs) if f]
        self.assertEqual(failures, [], "%d of %d runs" % (len(failures), len(jobs)))


# ---------------------------------------------------------------------------
# Outputs
# ---------------------------------------------------------------------------


def temporary_files(directory):
    return [f for f in os.listdir(directory) if "zubpcm" in f]


class Outputs(ToolTestCase):
    """OUT never destroys data: not the input, not an existing file without -y, never a node renamed over."""

    def setUp(self):
        super().setUp()
        self.src = self.path("in.wav")
        sox("-n", "-r", RATE, "-c", 2, "-b", 16, self.src, *tone_args(2))
        with open(self.src, "rb") as f:
            self.src_bytes = f.read()
        reference = os.path.join(self.dir, "reference.wav")
        self.decode(self.src, reference)
        with open(reference, "rb") as f:
            self.want_wav = f.read()
        self.want_raw = Wav(reference).data
        os.unlink(reference)

    def assert_refused(self, proc, message, status=1):
        stderr = proc.stderr.decode()
        self.assertEqual(proc.returncode, status, stderr)
        self.assertRegex(stderr, r"^zubpcm: .*" + message)
        self.assertEqual(len(stderr.strip().splitlines()), 1, "one line: " + stderr)
        self.assertEqual(temporary_files(self.dir), [], "a temporary file was left")

    def assert_source_intact(self):
        with open(self.src, "rb") as f:
            self.assertEqual(f.read(), self.src_bytes, "the input was written over")

    def test_out_that_is_the_input_is_refused(self):
        os.link(self.src, self.path("hard.wav"))
        os.symlink("in.wav", self.path("soft.wav"))
        # (name, arguments, standard input, standard output)
        cases = [
            ("same_path", [self.src, self.src], None, None),
            ("same_path_with_y", ["-y", self.src, self.src], None, None),
            ("hard_link", ["-y", self.src, self.path("hard.wav")], None, None),
            ("symbolic_link", ["-y", self.src, self.path("soft.wav")], None, None),
            ("link_as_input", ["-y", self.path("soft.wav"), self.src], None, None),
            ("standard_input_is_out", ["-y", "-", self.src], "in", None),
            ("standard_output_is_the_input", [self.src, "-"], None, "in"),
            ("both_standard_streams_one_file", ["-", "-"], "in", "in"),
        ]
        for name, args, stdin_from, stdout_to in cases:
            with self.subTest(name):
                with open(self.src, "rb") as stdin, open(self.src, "ab") as stdout:
                    proc = subprocess.run([TOOL, "decode", *args], stdin=stdin if stdin_from else subprocess.DEVNULL,
                                          stdout=stdout if stdout_to else subprocess.PIPE, stderr=subprocess.PIPE,
                                          timeout=60)
                self.assert_refused(proc, r"is the input .*writing it would destroy what is read")
                self.assert_source_intact()

    def test_existing_file_is_replaced_only_with_y(self):
        out = self.path("out.wav")
        for options in ([], ["-n"], ["--no-overwrite"]):
            with self.subTest(" ".join(options) or "default"):
                with open(out, "wb") as f:
                    f.write(b"keep me")
                proc = run_tool("decode", *options, self.src, out)
                self.assert_refused(proc, re.escape(out) + r": already exists; give -y \(--overwrite\) to replace it$")
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"keep me")
        os.chmod(out, 0o640)
        for option in ("-y", "--overwrite"):
            with self.subTest(option):
                self.decode(option, self.src, out)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), self.want_wav)
                self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o640, "the replaced file keeps its mode")
                self.assertEqual(temporary_files(self.dir), [])
        self.assert_refused(run_tool("decode", "-y", "-n", self.src, out), r"excludes", status=2)

    def test_replaced_file_keeps_its_identity(self):
        """-y writes the new content into the existing file: every hard link sees it, and its inode, owner and
        mode stay; a longer old file is cut to the new length."""
        out, other = self.path("out.wav"), self.path("other-name.wav")
        with open(out, "wb") as f:
            f.write(b"old content " * 10000)
        os.link(out, other)
        os.chmod(out, 0o604)
        owner = (os.getuid(), 12345) if os.getuid() == 0 else (os.getuid(), os.getgid())
        os.chown(out, *owner)
        before = os.stat(out)
        self.decode("-y", self.src, out)
        for name in (out, other):
            with open(name, "rb") as f:
                self.assertEqual(f.read(), self.want_wav, name)
        after = os.stat(out)
        self.assertEqual((after.st_ino, after.st_nlink, stat.S_IMODE(after.st_mode), after.st_uid, after.st_gid),
                         (before.st_ino, 2, 0o604, *owner))
        self.assertEqual(temporary_files(self.dir), [])
        # A file of one name is replaced whole (renamed over), with its mode, owner and group.
        os.unlink(other)
        os.chmod(out, 0o640)
        self.decode("-y", "-f", "s16le", "--rate", RATE, "--channels", 2, self.src, out)
        after = os.stat(out)
        self.assertEqual((stat.S_IMODE(after.st_mode), after.st_uid, after.st_gid), (0o640, *owner))
        self.assertEqual(temporary_files(self.dir), [])

    def test_unwritable_out_names_its_directory(self):
        locked = self.path("locked")
        os.mkdir(locked, 0o555)
        cases = [("missing_directory", self.path("no-such-dir/out.wav"), r"no-such-dir/out\.wav: cannot create a file "
                                                                          r"in the directory .*no-such-dir/: No such file")]
        if os.getuid() != 0:  # root writes into a read-only directory anyway
            cases.append(("read_only_directory", os.path.join(locked, "out.wav"),
                          r"locked/out\.wav: cannot create a file in the directory .*locked/: Permission denied"))
        for name, out, message in cases:
            with self.subTest(name):
                self.assert_refused(run_tool("decode", self.src, out), message)

    def test_full_tmpdir_is_named(self):
        """A WAV file for a device is finished in TMPDIR first: a full TMPDIR says so, not a write error on
        the device."""
        proc = subprocess.run([TOOL, "decode", self.src, "/dev/null"], capture_output=True, timeout=60,
                              env={**os.environ, "TMPDIR": self.dir}, preexec_fn=limited_files(4096))
        self.assertEqual(proc.returncode, 1)
        self.assertRegex(proc.stderr.decode(), r"^zubpcm: /dev/null: write error in TMPDIR \(%s\): File too large\n$"
                         % re.escape(self.dir))
        self.assertEqual(temporary_files(self.dir), [])

    def test_tone_keeps_an_existing_file_too(self):
        out = self.path("tone.raw")
        with open(out, "wb") as f:
            f.write(b"keep me")
        self.assert_refused(run_tool("tone", out, "--seconds", "0.01"), r"already exists")
        run_tool("tone", "-y", out, "--seconds", "0.01", check=True)
        self.assertEqual(os.path.getsize(out), 2 * 2 * 480)

    def test_symbolic_link_out_writes_its_target(self):
        os.mkdir(self.path("sub"))
        os.symlink("sub/new.wav", self.path("to-new.wav"))          # a target that does not exist yet
        os.symlink(self.path("sub/old.wav"), self.path("to-old.wav"))  # an absolute link to an existing file
        os.symlink("to-old.wav", self.path("to-link.wav"))           # a link to a link
        with open(self.path("sub/old.wav"), "wb") as f:
            f.write(b"keep me")
        self.assert_refused(run_tool("decode", self.src, self.path("to-old.wav")), r"to-old\.wav: already exists")
        for link, target, options in (("to-new.wav", "sub/new.wav", []), ("to-old.wav", "sub/old.wav", ["-y"]),
                                      ("to-link.wav", "sub/old.wav", ["-y"])):
            with self.subTest(link):
                self.decode(*options, self.src, self.path(link))
                self.assertTrue(os.path.islink(self.path(link)), "the link was replaced")
                with open(self.path(target), "rb") as f:
                    self.assertEqual(f.read(), self.want_wav)
                self.assertEqual(temporary_files(self.dir) + temporary_files(self.path("sub")), [])

    def run_into(self, out, read_side, *options):
        """Runs a decode into OUT while `read_side()` collects what arrives; returns (process, bytes)."""
        proc = subprocess.Popen([TOOL, "decode", "-q", *options, self.src, out], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        got = read_side(proc)
        _, stderr = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0, stderr.decode(errors="replace"))
        return got

    def test_fifo_out_is_written_in_place(self):
        fifo = self.path("out.fifo")
        for fmt, want in (("wav", self.want_wav), ("s16le", self.want_raw)):
            with self.subTest(fmt):
                os.mkfifo(fifo)
                # Opened without waiting for a writer; a FIFO renamed over would leave it without one.
                reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)

                def drain(proc):
                    chunks = []
                    while True:
                        try:
                            chunk = os.read(reader, 65536)
                        except BlockingIOError:
                            chunk = None
                        if chunk:
                            chunks.append(chunk)
                        elif proc.poll() is not None:
                            break
                        else:
                            time.sleep(0.005)
                    return b"".join(chunks)

                try:
                    got = self.run_into(fifo, drain, "-F", fmt)
                finally:
                    os.close(reader)
                self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO was replaced")
                self.assertEqual(got, want)
                os.unlink(fifo)
                self.assertEqual(temporary_files(self.dir), [])

    def test_character_device_out_is_written_in_place(self):
        master, slave = pty.openpty()
        tty.setraw(slave)  # no newline translation: the bytes as written
        device = os.ttyname(slave)

        def drain(proc):
            chunks = []
            while True:
                ready, _, _ = select.select([master], [], [], 0.05)
                if ready:
                    chunks.append(os.read(master, 65536))
                elif proc.poll() is not None:
                    break
            return b"".join(chunks)

        try:
            got = self.run_into(device, drain, "-F", "s16le")
            self.assertTrue(stat.S_ISCHR(os.stat(device).st_mode))
        finally:
            os.close(slave)
            os.close(master)
        self.assertEqual(got, self.want_raw)

    @unittest.skipUnless(os.geteuid() == 0, "making a device node needs root")
    def test_null_device_node_stays_a_device(self):
        node = self.path("null")
        os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 3))  # the null device's numbers
        for fmt in ("wav", "s16le"):
            with self.subTest(fmt):
                self.decode("-F", fmt, self.src, node)
                self.assertTrue(stat.S_ISCHR(os.lstat(node).st_mode), "the device node was replaced")
                self.assertEqual(os.stat(node).st_rdev, os.makedev(1, 3))
                self.assertEqual(temporary_files(self.dir), [])

    def test_socket_out_is_connected_and_written(self):
        path = self.path("out.sock")
        for fmt, want in (("wav", self.want_wav), ("s16le", self.want_raw)):
            with self.subTest(fmt):
                server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                server.bind(path)
                server.listen(1)
                server.settimeout(60)
                received = []

                def serve():
                    connection, _ = server.accept()
                    with connection:
                        while True:
                            chunk = connection.recv(65536)
                            if not chunk:
                                break
                            received.append(chunk)

                thread = threading.Thread(target=serve)
                thread.start()
                try:
                    self.run_into(path, lambda proc: None, "-F", fmt)
                finally:
                    thread.join(timeout=60)
                    server.close()
                self.assertTrue(stat.S_ISSOCK(os.lstat(path).st_mode), "the socket was replaced")
                self.assertEqual(b"".join(received), want)
                os.unlink(path)

    def test_wav_output_past_the_riff_limit_is_rf64(self):
        """A WAV file whose sizes a RIFF header cannot hold (past 4 GiB) is RF64 at its real length; below that
        the header is as it always was. ZUBPCM_TEST_RIFF_LIMIT lowers the limit, so no 4 GiB file is made."""
        six = self.path("six.wav")
        sox("-n", "-r", RATE, "-c", 6, "-b", 16, six, *tone_args(6))
        for name, args, channels, tag in (("stereo", [self.src], 2, 1),
                                           ("5.1", ["--channel-mode", "six", six], 6, 0xFFFE)):
            with self.subTest(name):
                plain, big = self.path("plain.wav"), self.path("big.wav")
                self.decode("-y", *args, plain)
                self.decode("-y", *args, big, env={"ZUBPCM_TEST_RIFF_LIMIT": "10000"})
                with open(plain, "rb") as f:
                    old = f.read()
                with open(big, "rb") as f:
                    new = f.read()
                # The ordinary header: WAVE_FORMAT_PCM for stereo, EXTENSIBLE for more, no JUNK chunk.
                fmt_size = 16 if tag == 1 else 40
                self.assertEqual((old[:4], old[12:16], struct.unpack_from("<IH", old, 16)), (b"RIFF", b"fmt ", (fmt_size, tag)))
                data_at = old.index(b"data", 20 + fmt_size)  # after a fact chunk, for EXTENSIBLE
                data = old[data_at + 8:]
                self.assertEqual(len(data), 4800 * channels * 2)
                # RF64: the ds64 chunk with the real sizes, the same fmt chunk, the same samples.
                self.assertEqual((new[:4], new[4:8], new[8:16]), (b"RF64", b"\xff" * 4, b"WAVEds64"))
                riff_bytes, data_bytes, frames = struct.unpack_from("<QQQ", new, 20)
                self.assertEqual((riff_bytes, data_bytes, frames), (len(new) - 8, len(data), 4800))
                self.assertEqual(new[48:48 + data_at - 12], old[12:data_at])
                self.assertEqual(new[36 + data_at:44 + data_at], b"data\xff\xff\xff\xff")
                self.assertEqual(new[-len(data):], data)
                probe = json.loads(ffprobe("-show_entries", "stream=channels,duration_ts", "-of", "json", big))
                self.assertEqual(probe["streams"][0]["channels"], channels)
                self.assertEqual(int(probe["streams"][0]["duration_ts"]), 4800)

    def test_null_sink_writes_nothing(self):
        before = sorted(os.listdir(self.dir))
        report = json.loads(self.decode("--null", "--json", self.src).stdout)
        self.assertEqual(sorted(os.listdir(self.dir)), before)
        self.assertEqual((report["output"]["path"], report["output"]["format"]), (None, "null"))
        self.assertEqual(report["bytes_out"], len(self.want_raw))
        out = self.path("out.wav")
        with_file = json.loads(self.decode("--json", self.src, out).stdout)
        self.assertEqual(report["levels"], with_file["levels"])
        self.assertIn("-> nothing (--null)", self.decode("--null", self.src).stderr.decode())
        self.assert_refused(run_tool("decode", "--null", self.src, self.path("other.wav")),
                            r"--null: writes nothing; leave OUT out", status=2)
        self.assertFalse(os.path.exists(self.path("other.wav")))


# ---------------------------------------------------------------------------
# The command line
# ---------------------------------------------------------------------------


class CommandLine(ToolTestCase):
    """Help, version, usage errors, the report, streams through - and the decoder's settings."""

    def test_help_and_version(self):
        for args in (["--help"], ["decode", "--help"], ["probe", "--help"]):
            with self.subTest(" ".join(args)):
                proc = run_tool(*args)
                self.assertEqual(proc.returncode, 0)
                self.assertIn("Usage: zubpcm", proc.stdout.decode())
        # The top-level help names the containers and every sound-file format, AU among them.
        text = " ".join(run_tool("--help").stdout.decode().split())
        for word in ("containers", ".m2ts", "MPEG-TS", "QuickTime", "Matroska", "AU", "AIFF", "CAF", "W64", "RF64"):
            self.assertIn(word, text)
        proc = run_tool("--version")
        self.assertEqual(proc.returncode, 0)
        self.assertRegex(proc.stdout.decode(), r"^zubpcm \d+\.\d+\.\d+ \(loads libwrapzubpcmcalbody")

    def test_usage_errors(self):
        for args, message in (([], "A subcommand is required"), (["play", "x"], "unknown command play"),
                              (["decode", "in.wav"], "OUT is required"),
                              (["decode", "--channel-mode", "seven", "a", "b"], "--channel-mode: seven not in"),
                              (["decode", "--rate", "-5", "-f", "s16le", "a", "b"], "--rate"),
                              (["decode", "--skip-frame", "0", "a", "b"], "--skip-frame")):
            with self.subTest(" ".join(args)):
                proc = run_tool(*args)
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertIn(message, proc.stderr.decode())

    def test_json_summary(self):
        src = self.path("in.wav")
        sox("-n", "-r", RATE, "-c", 6, "-b", 24, src, *tone_args(6), "gain", "-9")  # quiet enough not to clip
        out = self.path("out.wav")
        proc = self.decode("--json", "--frame-bytes", 5400, src, out)
        report = json.loads(proc.stdout)
        self.assertEqual(proc.stderr, b"", "--json replaces the text summary")
        self.assertEqual((report["sample_frames"], report["announced_sample_frames"], report["clipped_samples"]),
                         (4800, 4800, 0))
        frames = -(-4800 * 18 // 5400)
        self.assertEqual(report["input"], {"path": src, "container": "WAVEX (Microsoft)", "format": "s24le",
                                           "codec_type": "0x20050100", "rate": RATE, "channels": 6, "bits": 24})
        self.assertEqual(report["output"], {"path": out, "format": "wav", "channels": 2, "bits": 16,
                                            "layout": "down-mix of 6 channels to stereo"})
        self.assertEqual(report["settings"], {"wide": False, "channel_mode": "stereo", "frame_bytes": 5400,
                                              "capacity": None})
        self.assertEqual((report["calls"], report["skipped_calls"], report["cut_calls"], report["refused_calls"]),
                         (frames, 0, 0, 0))
        self.assertEqual((report["bytes_in"], report["bytes_out"]), (4800 * 18, 4800 * 4))
        self.assertAlmostEqual(report["audio_seconds"], 0.1)
        self.assertGreater(report["speed"], 0)
        samples = Wav(out).samples()
        for ch, level in enumerate(report["levels"]):
            values = samples[ch::2]
            peak = 20 * math.log10(max(abs(v) for v in values) / 32768)
            rms = 20 * math.log10(math.sqrt(sum(v * v for v in values) / len(values)) / 32768)
            self.assertEqual(level["channel"], ch + 1)
            self.assertAlmostEqual(level["peak_dbfs"], peak, places=3)
            self.assertAlmostEqual(level["rms_dbfs"], rms, places=3)
            self.assertEqual(level["clipped"], 0)

    def test_text_summary_and_quiet(self):
        src, _ = make_raw(self.dir, "s16le", 2)
        args = ["-f", "s16le", "--rate", RATE, "--channels", 2, src, self.path("out.wav")]
        text = self.decode(*args).stderr.decode()
        for line in (r"calls +5 decode calls: 0 skipped, 0 cut at the capacity, 0 refused", r"bytes +19200 in, 19200 out",
                     r"samples +4800 sample frames read \(00:00:00\.100\)\n",
                     r"level +channel 2: peak -?\d+\.\d\d dBFS, RMS -\d+\.\d\d dBFS, 0 clipped",
                     r"clipped +0 of 9600 output samples at full scale",
                     r"time +\d+\.\d\d\d s for 00:00:00\.100 of audio \(\d+\.\dx real time\)"):
            self.assertRegex(text, line)
        self.assertEqual(self.decode("--quiet", "-y", *args).stderr, b"")

    def test_silence_has_no_level(self):
        src = self.path("silence.wav")
        sox("-D", "-n", "-r", RATE, "-c", 2, "-b", 16, src, "trim", 0, SECONDS)  # -D: no dither noise
        report = json.loads(self.decode("--json", src, self.path("out.wav")).stdout)
        self.assertEqual(report["levels"][0], {"channel": 1, "peak_dbfs": None, "rms_dbfs": None, "clipped": 0})

    def test_streams_through_standard_input_and_output(self):
        src = self.path("in.wav")
        sox("-n", "-r", RATE, "-c", 2, "-b", 24, src, *tone_args(2))
        self.decode(src, self.path("file.wav"))
        with open(src, "rb") as f:
            data = f.read()
        piped = self.decode("--json", "-", "-", stdin=data)
        self.assertEqual(piped.stdout[:4], b"RIFF")
        self.assertEqual(json.loads(piped.stderr)["bytes_out"], 4800 * 4, "the report goes to standard error")
        with open(self.path("piped.wav"), "wb") as f:
            f.write(piped.stdout)
        self.assertEqual(Wav(self.path("piped.wav")).data, Wav(self.path("file.wav")).data)
        raw = ffmpeg("-i", src, "-f", "s24le", "-c:a", "copy", "-")
        streamed = self.decode("-q", "-f", "s24le", "--rate", RATE, "--channels", 2, "-F", "s16le", "-", "-", stdin=raw)
        self.assertEqual(streamed.stdout, Wav(self.path("file.wav")).data)

    def test_capacity_cuts_every_frame(self):
        src, raw = make_raw(self.dir, "s16le", 2)
        out = self.path("out.wav")
        report = json.loads(self.decode("--json", "-f", "s16le", "--rate", RATE, "--channels", 2, "--capacity", 1000,
                                        src, out).stdout)
        self.assertEqual((report["calls"], report["cut_calls"], report["bytes_out"]), (5, 5, 5000))
        samples = unpack(raw, "s16le")
        want = []
        for start in range(0, len(samples), 2048):
            want += samples[start:start + 500]
        self.assert_samples(Wav(out).samples(), want)

    def test_eight_bit_cut_is_counted(self):
        src, raw = make_raw(self.dir, "u8", 2)
        report = json.loads(self.decode("--json", "-f", "u8", "--rate", RATE, "--channels", 2, "--capacity", 1000,
                                        src, self.path("out.wav")).stdout)
        self.assertEqual((report["cut_calls"], report["bytes_out"]), (5, 5000))

    def test_skipped_frames_leave_no_output(self):
        src, raw = make_raw(self.dir, "s16le", 2)
        out = self.path("out.wav")
        report = json.loads(self.decode("--json", "-f", "s16le", "--rate", RATE, "--channels", 2, "--skip-frame", "2,4",
                                        src, out).stdout)
        self.assertEqual((report["calls"], report["skipped_calls"]), (5, 2))
        samples = unpack(raw, "s16le")
        want = samples[0:2048] + samples[4096:6144] + samples[8192:]
        self.assert_samples(Wav(out).samples(), want)

    def test_frame_bytes_round_down_to_sample_frames(self):
        src, raw = make_raw(self.dir, "s24le", 2)
        report = json.loads(self.decode("--json", "-f", "s24le", "--rate", RATE, "--channels", 2, "--frame-bytes",
                                        1000, src, self.path("out.wav")).stdout)
        self.assertEqual(report["settings"]["frame_bytes"], 996)
        self.assertEqual(report["calls"], -(-len(raw) // 996))

    def test_probe_of_raw_input(self):
        src, _ = make_raw(self.dir, "s24be", 6)
        proc = run_tool("probe", "-f", "s24be", "--rate", 44100, "--channels", 6, "--channel-mode", "six", src,
                        check=True)
        text = proc.stdout.decode()
        self.assertIn("Init          status 0 for a first frame of 18432 bytes: 44100 Hz, 2 channels, 16 bits, "
                      "1024 samples per channel", text)
        self.assertIn("instance      6 input channels, 24 bits per sample", text)
        self.assertIn("output        16-bit, 6 channels: 6 channels passed through", text)

    def test_tone_decodes_to_its_own_samples(self):
        tone = self.path("tone.raw")
        run_tool("tone", tone, "-f", "s16be", "--channels", 3, "--seconds", "0.05", check=True)
        with open(tone, "rb") as f:
            samples = unpack(f.read(), "s16be")
        self.assertEqual(len(samples), 3 * 2400)
        self.assertEqual(max(samples[0::3]), 16384)
        out = self.path("out.wav")
        self.decode("-f", "s16be", "--rate", RATE, "--channels", 3, "--channel-mode", "multi", tone, out)
        self.assert_samples(Wav(out).samples(), samples)

    def test_messages_say_what_is_wrong(self):
        """Each usage error in one line that names the real problem (and a readable number)."""
        src, _ = make_raw(self.dir, "s16le", 2)
        m2ts = make_container(self.dir, "in.m2ts", "pcm_bluray", ["-f", "mpegts", "-mpegts_m2ts_mode", "1"], 2, 16)
        raw = ["-f", "s16le", "--rate", RATE, "--channels", 2]
        for name, args, message in (
                ("skip_frame_0", ["decode", "--skip-frame", "0", *raw, src, self.path("o.wav")],
                 r"--skip-frame: '0' is no frame number: frames are counted from 1"),
                ("rate_abc", ["decode", "-f", "s16le", "--rate", "abc", "--channels", 2, src, self.path("o.wav")],
                 r"--rate: 'abc' is not a whole number"),
                ("time_abc", ["decode", "-ss", "1:2:3:4", *raw, src, self.path("o.wav")], r"--ss: '1:2:3:4' is no time"),
                ("container_with_rate", ["decode", "--rate", 44100, m2ts, self.path("o.wav")],
                 r"is read as a sound file or container, which gives its own")):
            with self.subTest(name):
                proc = run_tool(*args)
                stderr = proc.stderr.decode()
                self.assertEqual(proc.returncode, 2, stderr)
                self.assertRegex(stderr, message)
                self.assertEqual(len(stderr.splitlines()), 1, stderr)
                self.assertLess(len(stderr), 300, "a readable line")

    def test_input_is_checked_before_an_existing_out(self):
        out = self.path("out.wav")
        with open(out, "wb") as f:
            f.write(b"keep me")
        proc = run_tool("decode", self.path("missing.wav"), out)
        self.assertEqual(proc.returncode, 1)
        self.assertRegex(proc.stderr.decode(), r"missing\.wav: cannot open")

    def test_nothing_dropped_without_a_line(self):
        """A capacity cut, --call-sizes without --json, and --wide sending six channels to the down-mix."""
        src, _ = make_raw(self.dir, "s24le", 6)
        raw = ["-f", "s24le", "--rate", RATE, "--channels", 6]
        proc = self.decode("--null", "--capacity", 1000, *raw, src)
        self.assertRegex(proc.stderr.decode(), r"^zubpcm: warning: --capacity 1000 cut the output of 5 of 5 decode "
                                               r"calls: \d+ output bytes lost\n")
        text = self.decode("--null", "--call-sizes", *raw, src).stderr.decode()
        self.assertRegex(text, r"\n  sizes    18432 18432 18432 18432 12672\n")
        proc = self.decode("--null", "--wide", "--channel-mode", "six", *raw, src)
        self.assertRegex(proc.stderr.decode(), r"^zubpcm: warning: --wide: 32-bit output is always the stereo "
                                               r"down-mix; the 6 channels are not kept")
        self.assertNotIn("--wide", self.decode("--null", "--wide", *raw, src).stderr.decode(),
                         "the default stereo mode asked for the down-mix")

    def test_verbose_traces_each_call(self):
        src, _ = make_raw(self.dir, "s16le", 2)
        stderr = self.decode("-v", "-q", "-f", "s16le", "--rate", RATE, "--channels", 2, "--null", src).stderr.decode()
        lines = stderr.splitlines()
        self.assertEqual(len(lines), 5, stderr)
        self.assertRegex(lines[0], r"^zubpcm: call 1: 4096 bytes in, status 0, result 0x[0-9A-F]{8}, 4096 bytes out$")
        self.assertRegex(lines[4], r"^zubpcm: call 5: 2816 bytes in, .* 2816 bytes out$")

    def test_json_counts_the_output(self):
        src, _ = make_raw(self.dir, "s16le", 2)
        report = json.loads(self.decode("--json", "--null", "-f", "s16le", "--rate", RATE, "--channels", 2,
                                        "--ss", "0.05", src).stdout)
        self.assertEqual((report["output_sample_frames"], report["output_seconds"]), (2400, 0.05))

    def test_probe_of_several_files(self):
        wav = self.path("in.wav")
        sox("-n", "-r", RATE, "-c", 2, "-b", 16, wav, *tone_args(2))
        m2ts = make_container(self.dir, "in.m2ts", "pcm_bluray", ["-f", "mpegts", "-mpegts_m2ts_mode", "1"], 6, 16)
        missing = self.path("missing.wav")
        proc = run_tool("probe", wav, missing, m2ts)
        self.assertEqual(proc.returncode, 1)
        blocks = proc.stdout.decode().split("\n\n")
        self.assertEqual(len(blocks), 2, proc.stdout)
        self.assertTrue(blocks[0].startswith(wav + ": WAV"))
        self.assertTrue(blocks[1].startswith(m2ts + ": mpegts"))
        self.assertEqual(proc.stderr.decode(), "zubpcm: %s: cannot open: No such file or directory\n" % missing)
        proc = run_tool("probe", "--json", wav, missing, m2ts)
        reports = json.loads(proc.stdout)
        self.assertEqual([r.get("channels", {}).get("count") for r in reports], [2, None, 6])
        self.assertEqual(reports[1], {"error": "cannot open: No such file or directory", "file": missing, "exit": 1})

    def test_start_and_duration_as_ffmpeg_applies_them(self):
        """-ss and -t counted in sample frames against ffmpeg's -ss and -t on the same files: the same frames
        for a sound file, raw input and an .m2ts; Matroska within a tick of its millisecond timestamps."""
        source = self.path("source.wav")
        sox("-n", "-r", RATE, "-c", 2, "-b", 16, source, "synth", 1, "sine", 440, "sine", 660, "gain", "-3")
        raw = self.path("in.raw")
        with open(raw, "wb") as f:
            f.write(ffmpeg("-i", source, "-f", "s16le", "-"))
        m2ts = self.path("in.m2ts")
        ffmpeg("-i", source, "-c:a", "pcm_bluray", "-f", "mpegts", "-mpegts_m2ts_mode", "1", m2ts)
        mkv = self.path("in.mkv")
        ffmpeg("-i", source, "-c:a", "pcm_s16le", mkv)
        cases = [("wav", [source], ["-i", source], 0), ("raw", ["-f", "s16le", "--rate", RATE, "--channels", 2, raw],
                  ["-f", "s16le", "-ar", RATE, "-ac", 2, "-i", raw], 0),
                 ("m2ts", [m2ts], ["-i", m2ts], 0), ("mkv", [mkv], ["-i", mkv], 48)]
        for name, ours, theirs, slack in cases:
            for start, length in (("0.25", "0.5"), ("00:00:00.100", "0.0105"), ("0", "2")):
                with self.subTest(name=name, ss=start, t=length):
                    want = ffmpeg("-ss", start, "-t", length, *theirs, "-f", "s16le", "-c:a", "pcm_s16le", "-")
                    got = self.decode("-q", "-ss", start, "-t", length, "-F", "s16le", *ours[:-1], ours[-1], "-").stdout
                    self.assertLessEqual(abs(len(got) - len(want)), slack * 4, "sample frames")
                    if slack == 0:
                        self.assertEqual(got, want)

    def test_progress_bar_only_on_a_terminal_and_for_long_input(self):
        long_src = self.path("long.wav")
        sox("-n", "-r", 8000, "-c", 1, "-b", 16, long_src, "synth", 6, "sine", 300)
        short_src = self.path("short.wav")
        sox("-n", "-r", 8000, "-c", 1, "-b", 16, short_src, "synth", 1, "sine", 300)

        def stderr_on_terminal(*args):
            master, slave = pty.openpty()
            proc = subprocess.Popen([TOOL, "decode", *map(str, args)], stdout=subprocess.DEVNULL, stderr=slave)
            os.close(slave)
            chunks = []
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                chunks.append(chunk)
            proc.wait(timeout=60)
            os.close(master)
            self.assertEqual(proc.returncode, 0)
            return b"".join(chunks)

        self.assertRegex(stderr_on_terminal(long_src, self.path("a.wav")), rb"\r\[#*\.*\] +\d+%")
        self.assertNotIn(b"\r[", stderr_on_terminal(short_src, self.path("b.wav")))
        self.assertNotIn(b"\r[", stderr_on_terminal("--quiet", long_src, self.path("c.wav")))
        self.assertNotIn(b"\r", run_tool("decode", long_src, self.path("d.wav"), check=True).stderr)


if __name__ == "__main__":
    missing = [name for name in ("sox", "ffmpeg", "ffprobe") if shutil.which(name) is None]
    if not TOOL or not os.access(TOOL, os.X_OK) or missing:
        sys.exit("test_zubpcm.py: needs ZUBPCM=<path to zubpcm> and sox, ffmpeg, ffprobe on PATH (missing: %s)"
                 % (", ".join(missing) or "ZUBPCM"))
    unittest.main(verbosity=2)
