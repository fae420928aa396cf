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
holds a padding sample after its last channel, and 5.1, 7.0 and 7.1 are
carried in an order of their own (L R C Ls Rs LFE; L R C Ls Lrs Rrs Rs, then
LFE), which the library brings into the WAV order: the order in which ffmpeg
decodes them too, so its decoding is compared as it is, channel by channel
under the names ffmpeg gives them.

20-bit streams are made from ffmpeg's 24-bit packets as a 20-bit disc track
is laid out: the header's bits code set to 2 and the low 4 bits of every
sample cleared, the value in the upper 20 bits of its 24-bit container.

Run: ZUBPCM=path/to/zubpcm python3 test_hdmv_bluray.py [TestClass ...]
"""

import json
import os
import shutil
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from zubtool import TOOL, ToolTestCase, Wav, ffmpeg, run_tool, sox, speakers, tone_args, treat  # noqa: E402

# For each ffmpeg layout the encoder takes: its channel count, its channel
# assignment code in the header, and the channels the library hands on, in
# its order, by the names ffmpeg gives them.
LAYOUTS = {
    "mono": (1, 1, "FC"),
    "stereo": (2, 3, "FL FR"),
    "3.0": (3, 4, "FL FR FC"),
    "3.0(back)": (3, 5, "FL FR BC"),  # L R S: the 2/1 assignment
    "5.0(side)": (5, 8, "FL FR FC SL SR"),
    "5.1(side)": (6, 9, "FL FR FC LFE SL SR"),  # from L R C Ls Rs LFE
    "7.0": (7, 10, "FL FR FC BL BR SL SR"),  # from L R C Ls Lrs Rrs Rs
    "7.1": (8, 11, "FL FR FC LFE BL BR SL SR"),  # from L R C Ls Lrs Rrs Rs LFE
}
BITS_CODE = {16: 1, 20: 2, 24: 3}


def bluray_packets(directory, layout, bits, rate):
    """An M2TS file of ffmpeg's pcm_bluray stream of a tone per channel, the
    stream's packets (their path and bytes), and ffmpeg's own decoding of it as
    full-scale 32-bit words in its channel order, with the names of its
    channels. 20 bits: the M2TS file and the decoding are of the 24-bit stream
    the 20-bit packets are made from."""
    channels = LAYOUTS[layout][0]
    source = os.path.join(directory, "source.wav")
    sox("-n", "-r", rate, "-c", channels, "-b", 24, source, *tone_args(channels))
    m2ts = os.path.join(directory, "stream.m2ts")
    # channelmap names the layout without mixing: channel i of the source is channel i of the layout.
    mapping = "|".join(str(c) for c in range(channels))
    ffmpeg("-i", source, "-af", "channelmap=map=%s:channel_layout=%s" % (mapping, layout), "-c:a", "pcm_bluray",
           "-sample_fmt", "s16" if bits == 16 else "s32", "-f", "mpegts", "-mpegts_m2ts_mode", "1", m2ts)
    packets = os.path.join(directory, "packets.hdmv")
    stream = ffmpeg("-i", m2ts, "-map", "0:a", "-c", "copy", "-f", "data", "-")
    if bits == 20:
        stream = twenty_bit(stream)
    with open(packets, "wb") as f:
        f.write(stream)
    decoded = os.path.join(directory, "ffmpeg.wav")
    ffmpeg("-i", m2ts, "-map", "0:a", "-c:a", "pcm_s32le", decoded)
    wav = Wav(decoded)
    return m2ts, packets, stream, wav.samples(), wav.mask


def twenty_bit(stream):
    """24-bit HDMV LPCM packets as 20-bit ones: bits code 2, the low 4 bits of every sample cleared."""
    out, pos = bytearray(), 0
    while pos < len(stream):
        size = struct.unpack_from(">H", stream, pos)[0]
        header = bytearray(stream[pos:pos + 4])
        if header[3] >> 6 != BITS_CODE[24]:
            raise AssertionError("not a 24-bit packet at byte %d" % pos)
        header[3] = header[3] & 0x3F | BITS_CODE[20] << 6
        payload = bytearray(stream[pos + 4:pos + 4 + size])
        payload[2::3] = bytes(b & 0xF0 for b in payload[2::3])
        out += header + payload
        pos += 4 + size
    return bytes(out)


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
        channels, code, names = LAYOUTS[layout]
        m2ts, src, stream, words, mask = bluray_packets(self.dir, layout, bits, rate)
        # ffmpeg's decoding names its channels as the library orders them.
        self.assertEqual(speakers(mask), names.split())

        # The packets as Blu-ray carries them: the header's channel code and
        # bits, and whole groups padded to an even sample count (20-bit
        # samples in 3 bytes), as many as the sample frames ffmpeg decodes.
        sizes, byte2, byte3 = packet_sizes(stream)
        self.assertEqual((byte2 >> 4, byte3 >> 6), (code, BITS_CODE[bits]))
        group_bytes = (channels + 1 if channels % 2 == 1 else channels) * (16 if bits == 16 else 24) // 8
        self.assertEqual([(size - 4) % group_bytes for size in sizes], [0] * len(sizes))
        frames = (sizes[0] - 4) // group_bytes
        sample_frames = len(words) // channels
        self.assertEqual(sum(size - 4 for size in sizes) // group_bytes, sample_frames)

        # The library's treatment of ffmpeg's samples as they are; 20-bit
        # output is 16-bit, --wide or not.
        out_bits = 32 if "--wide" in options and bits == 24 else 16
        mode = options[options.index("--channel-mode") + 1] if "--channel-mode" in options else "stereo"
        want, out_channels = treat(words if out_bits == 32 else [w >> 16 for w in words], channels, mode, out_bits)

        # The packets through the HDMV stream reader, and the M2TS file itself
        # (not made for 20 bits).
        for kind, source in (("packets", ["-f", "hdmv", src]), ("m2ts", [m2ts]))[:1 if bits == 20 else 2]:
            with self.subTest("%s from the %s" % (name, kind)):
                out = self.path("%s-%s.wav" % (name, kind))
                report = json.loads(self.decode("--json", *options, *source, out).stdout)
                self.assertEqual(report["input"]["codec_type"], "0x20210100")
                self.assertEqual(report["calls"], len(sizes))
                self.assertEqual(report["cut_calls"], 0)
                self.assertEqual(report["sample_frames"], sample_frames)
                self.assertAlmostEqual(report["audio_seconds"], sample_frames / rate, places=5)
                probe = json.loads(run_tool("probe", "--json", *source, check=True).stdout)
                self.assertEqual((probe["hdmv_header"]["bits"], probe["init"]["samples_per_channel"]), (bits, frames))
                self.assertEqual(probe["channels"]["mask"], mask)
                wav = Wav(out)
                self.assert_wav(wav, out_channels, out_bits, rate=rate)
                self.assert_samples(wav.samples(), want)

    def run_cases(self):
        for name, layout, bits, options in self.CASES:
            with self.subTest(name):
                self.check_stream(name, layout, bits, options)


class BlurayPadded(BlurayTestCase):
    """Odd channel counts: every group carries a padding sample, which is no audio; 7.0 comes as
    L R C Ls Lrs Rrs Rs and is read as FL FR FC BL BR SL SR."""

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
    """Stereo is read as it lies; 7.1 comes as L R C Ls Lrs Rrs Rs LFE and is read as FL FR FC LFE BL BR SL SR."""

    CASES = [
        ("stereo_16", "stereo", 16, []),
        ("stereo_24_wide", "stereo", 24, ["--wide"]),
        ("eight_16_six", "7.1", 16, ["--channel-mode", "six"]),
        ("eight_24", "7.1", 24, []),
        ("eight_16_multichannel", "7.1", 16, ["--channel-mode", "multi"]),
    ]

    def test_layouts(self):
        self.run_cases()


class BlurayTwentyBits(BlurayTestCase):
    """20-bit samples in 24-bit containers: the upper 16 bits of each, in every channel mode."""

    CASES = [
        ("mono_20", "mono", 20, []),
        ("stereo_20_wide", "stereo", 20, ["--wide"]),
        ("six_20_down_mix", "5.1(side)", 20, []),
        ("six_20_six", "5.1(side)", 20, ["--channel-mode", "six"]),
        ("seven_20_multichannel", "7.0", 20, ["--channel-mode", "multi"]),
        ("eight_20_down_mix", "7.1", 20, []),
        ("eight_20_six", "7.1", 20, ["--channel-mode", "six"]),
        ("eight_20_multichannel", "7.1", 20, ["--channel-mode", "multi"]),
    ]

    def test_layouts(self):
        self.run_cases()

    def test_higher_rate(self):
        self.check_stream("stereo_20_96k", "stereo", 20, [], rate=96000)


if __name__ == "__main__":
    missing = [name for name in ("sox", "ffmpeg") if shutil.which(name) is None]
    if not TOOL or not os.access(TOOL, os.X_OK) or missing:
        sys.exit("test_hdmv_bluray.py: needs ZUBPCM=<path to zubpcm> and sox, ffmpeg on PATH (missing: %s)"
                 % (", ".join(missing) or "ZUBPCM"))
    unittest.main(verbosity=2)
