#!/usr/bin/env python3
"""HDMV LPCM streams as Blu-ray carries them, end to end through zubpcm.

Each stream is made here by ffmpeg's own pcm_bluray encoder, muxed into an
M2TS file and taken out again as its packets (each begins with its 4-byte
header), which is what `zubpcm -f hdmv` reads; the M2TS file is decoded
straight as well, through the tool's demuxer. The tool's output is compared
sample for sample with ffmpeg's own decoding of the same M2TS file, after the
library's channel treatment computed here from ffmpeg's samples (the model in
zubtool.py). Every channel of a source carries a tone of its own, so a
channel taken from the wrong place shows.

In these streams a group of an odd channel count (mono, 3.0, L R S, 5.0, 7.0)
holds a padding sample after its last channel, and 5.1 is carried as
L R C Ls Rs LFE.

Run: ZUBPCM=path/to/zubpcm python3 test_hdmv_bluray.py [TestClass ...]
"""

import json
import os
import shutil
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from zubtool import TOOL, ToolTestCase, Wav, ffmpeg, run_tool, sox, tone_args, treat  # noqa: E402

# For each ffmpeg layout the encoder takes: its channel count, its channel
# assignment code in the header, and for each channel the library reads (in
# the order its treatments expect: the stream's order, but L R C LFE Ls Rs for
# six channels) the index of that channel in ffmpeg's decoded order.
#   7.0: ffmpeg FL FR FC BL BR SL SR; stream L R C Ls Rls Rrs Rs
#   7.1: ffmpeg FL FR FC LFE BL BR SL SR; stream L R C Ls Rls Rrs Rs LFE
LAYOUTS = {
    "mono": (1, 1, [0]),
    "stereo": (2, 3, [0, 1]),
    "3.0": (3, 4, [0, 1, 2]),
    "3.0(back)": (3, 5, [0, 1, 2]),  # L R S: the 2/1 assignment
    "5.0(side)": (5, 8, [0, 1, 2, 3, 4]),
    "5.1(side)": (6, 9, [0, 1, 2, 3, 4, 5]),
    "7.0": (7, 10, [0, 1, 2, 5, 3, 4, 6]),
    "7.1": (8, 11, [0, 1, 2, 6, 4, 5, 7, 3]),
}


def bluray_packets(directory, layout, bits, rate):
    """An M2TS file of ffmpeg's pcm_bluray stream of a tone per channel, the
    stream's packets (their path and bytes), and ffmpeg's own decoding of it as
    full-scale 32-bit words in its channel order."""
    channels = LAYOUTS[layout][0]
    source = os.path.join(directory, "source.wav")
    sox("-n", "-r", rate, "-c", channels, "-b", 24, source, *tone_args(channels))
    m2ts = os.path.join(directory, "stream.m2ts")
    # channelmap names the layout without mixing: channel i of the source is channel i of the layout.
    mapping = "|".join(str(c) for c in range(channels))
    ffmpeg("-i", source, "-af", "channelmap=map=%s:channel_layout=%s" % (mapping, layout), "-c:a", "pcm_bluray",
           "-sample_fmt", "s16" if bits == 16 else "s32", "-f", "mpegts", "-mpegts_m2ts_mode", "1", m2ts)
    packets = os.path.join(directory, "packets.hdmv")
    ffmpeg("-i", m2ts, "-map", "0:a", "-c", "copy", "-f", "data", packets)
    decoded = ffmpeg("-i", m2ts, "-map", "0:a", "-f", "s32le", "-c:a", "pcm_s32le", "-")
    words = list(struct.unpack("<%di" % (len(decoded) // 4), decoded))
    with open(packets, "rb") as f:
        return m2ts, packets, f.read(), words


def packet_sizes(stream):
    """The size of each packet, its 4-byte header included, and the header bytes 2 and 3 of the first."""
    sizes, pos = [], 0
    while pos < len(stream):
        sizes.append(4 + struct.unpack_from(">H", stream, pos)[0])
        pos += sizes[-1]
    return sizes, stream[2], stream[3]


class BlurayTestCase(ToolTestCase):
    # (name, ffmpeg layout, bits, zubpcm options)
    CASES = []

    def check_stream(self, name, layout, bits, options, rate=48000):
        channels, code, order = LAYOUTS[layout]
        m2ts, src, stream, words = bluray_packets(self.dir, layout, bits, rate)

        # The packets as Blu-ray carries them: the header's channel code and
        # bits, and whole groups padded to an even sample count, as many as
        # the sample frames ffmpeg decodes from them.
        sizes, byte2, byte3 = packet_sizes(stream)
        self.assertEqual((byte2 >> 4, byte3 >> 6), (code, 1 if bits == 16 else 3))
        group_bytes = (channels + 1 if channels % 2 == 1 else channels) * bits // 8
        self.assertEqual([(size - 4) % group_bytes for size in sizes], [0] * len(sizes))
        frames = (sizes[0] - 4) // group_bytes
        sample_frames = len(words) // channels
        self.assertEqual(sum(size - 4 for size in sizes) // group_bytes, sample_frames)

        out_bits = 32 if "--wide" in options and bits == 24 else 16
        mode = options[options.index("--channel-mode") + 1] if "--channel-mode" in options else "stereo"
        ordered = [words[f * channels + order[c]] for f in range(sample_frames) for c in range(channels)]
        samples = ordered if out_bits == 32 else [w >> 16 for w in ordered]
        want, out_channels = treat(samples, channels, mode, out_bits)

        # The packets through the HDMV stream reader, and the M2TS file itself.
        for kind, source in (("packets", ["-f", "hdmv", src]), ("m2ts", [m2ts])):
            with self.subTest("%s from the %s" % (name, kind)):
                out = self.path("%s-%s.wav" % (name, kind))
                report = json.loads(self.decode("--json", *options, *source, out).stdout)
                self.assertEqual(report["input"]["codec_type"], "0x20210100")
                self.assertEqual(report["calls"], len(sizes))
                self.assertEqual(report["cut_calls"], 0)
                self.assertEqual(report["sample_frames"], sample_frames)
                self.assertAlmostEqual(report["audio_seconds"], sample_frames / rate, places=5)
                probe = json.loads(run_tool("probe", "--json", *source, check=True).stdout)
                self.assertEqual(probe["init"]["samples_per_channel"], frames)
                wav = Wav(out)
                self.assert_wav(wav, out_channels, out_bits, rate=rate)
                self.assert_samples(wav.samples(), want)

    def run_cases(self):
        for name, layout, bits, options in self.CASES:
            with self.subTest(name):
                self.check_stream(name, layout, bits, options)


class BlurayPadded(BlurayTestCase):
    """Odd channel counts: every group carries a padding sample, which is no audio."""

    CASES = [
        ("mono_16", "mono", 16, []),
        ("mono_24", "mono", 24, []),
        ("mono_24_wide", "mono", 24, ["--wide"]),
        ("mono_16_multichannel", "mono", 16, ["--channel-mode", "multi"]),
        ("three_16", "3.0", 16, []),
        ("three_24_multichannel", "3.0", 24, ["--channel-mode", "multi"]),
        ("l_r_s_16", "3.0(back)", 16, []),
        ("l_r_s_24_wide", "3.0(back)", 24, ["--wide"]),
        ("five_16", "5.0(side)", 16, []),
        ("five_24_six", "5.0(side)", 24, ["--channel-mode", "six"]),
        ("five_16_multichannel", "5.0(side)", 16, ["--channel-mode", "multi"]),
        ("seven_16", "7.0", 16, []),
        ("seven_24_six", "7.0", 24, ["--channel-mode", "six"]),
        ("seven_16_multichannel", "7.0", 16, ["--channel-mode", "multi"]),
        ("seven_24_wide", "7.0", 24, ["--wide"]),
    ]

    def test_layouts(self):
        self.run_cases()

    def test_higher_rate(self):
        self.check_stream("mono_24_96k", "mono", 24, [], rate=96000)


class BluraySixChannels(BlurayTestCase):
    """5.1 comes as L R C Ls Rs LFE and is read as L R C LFE Ls Rs."""

    CASES = [
        ("down_mix_16", "5.1(side)", 16, []),
        ("down_mix_24", "5.1(side)", 24, []),
        ("down_mix_24_wide", "5.1(side)", 24, ["--wide"]),
        ("six_16", "5.1(side)", 16, ["--channel-mode", "six"]),
        ("six_24", "5.1(side)", 24, ["--channel-mode", "six"]),
        ("multichannel_16", "5.1(side)", 16, ["--channel-mode", "multi"]),
    ]

    def test_layouts(self):
        self.run_cases()


class BlurayEvenCounts(BlurayTestCase):
    """Stereo and 7.1 are read as they lie, as before."""

    CASES = [
        ("stereo_16", "stereo", 16, []),
        ("stereo_24_wide", "stereo", 24, ["--wide"]),
        ("eight_16_six", "7.1", 16, ["--channel-mode", "six"]),
        ("eight_24", "7.1", 24, []),
        ("eight_16_multichannel", "7.1", 16, ["--channel-mode", "multi"]),
    ]

    def test_layouts(self):
        self.run_cases()


if __name__ == "__main__":
    missing = [name for name in ("sox", "ffmpeg") if shutil.which(name) is None]
    if not TOOL or not os.access(TOOL, os.X_OK) or missing:
        sys.exit("test_hdmv_bluray.py: needs ZUBPCM=<path to zubpcm> and sox, ffmpeg on PATH (missing: %s)"
                 % (", ".join(missing) or "ZUBPCM"))
    unittest.main(verbosity=2)
