#!/usr/bin/env python3
"""Writes the seed corpora of the two fuzz targets, in their input layouts:
corpus_decode (fuzz_decode.cpp), one short real frame sequence for every codec
type and width the decoder reads, and corpus_sequence (fuzz_sequence.cpp),
settings, skips, resets and decode calls over one instance. Each sequence
has a frame long enough for the vector kernels' blocks."""
import math
import os
import struct
import sys

CODECS = [0x20050100, 0x20050200, 0x20050300, 0x20050400, 0x20050401, 0x20050500, 0x20050501,
          0x20050600, 0x20050601, 0x20050700, 0x20050701, 0x20050800, 0x20050801, 0x20210100]
BITS = [8, 16, 20, 24, 32, 64]
HDMV = 0x20210100


def tone(count, channels, peak=0.8):
    """Interleaved samples in [-peak, peak], one partial per channel."""
    return [peak * math.sin(2 * math.pi * (ch + 1) * k / 24)
            for k in range(count) for ch in range(channels)]


def encode(codec, bits, values):
    big = codec in (0x20050200, 0x20050801, HDMV) if bits == 16 else \
        codec in (0x20050601, HDMV) if bits == 24 else \
        codec in (0x20050401, 0x20050501, 0x20050701)
    out = bytearray()
    if bits == 20:
        ints = [int(v * 0x7FFFF) & 0xFFFFF for v in values]
        if len(ints) % 2:
            ints.append(0)
        for a, b in zip(ints[0::2], ints[1::2]):
            out += bytes([a >> 12, (a >> 4) & 0xFF, ((a & 0xF) << 4) | (b >> 16), (b >> 8) & 0xFF, b & 0xFF])
        return bytes(out)
    for v in values:
        if bits == 8:
            s = int(v * 127)
            out.append((s + 128) & 0xFF if codec == 0x20050300 else s & 0xFF)
        elif bits in (32, 64) and codec in (0x20050400, 0x20050401):
            out += struct.pack('>f' if big else '<f', v)
        elif bits == 64 or codec in (0x20050500, 0x20050501):
            out += struct.pack('>d' if big else '<d', v)
        else:
            width = bits // 8
            s = int(v * ((1 << (bits - 1)) - 1)) & ((1 << bits) - 1)
            out += s.to_bytes(width, 'big' if big else 'little')
    return bytes(out)


def hdmv_header(payload_len, channels, bits):
    code = {1: 1, 2: 3, 3: 4, 4: 6, 5: 8, 6: 9, 7: 10, 8: 11}[channels]
    bits_code = {16: 1, 20: 2, 24: 3}[bits]
    return struct.pack('>H', payload_len) + bytes([(code << 4) | 1, bits_code << 6])


def seed(codec, bits, channels, flags, capacity, frames):
    body = bytes([CODECS.index(codec), BITS.index(bits), channels, flags]) + struct.pack('<H', capacity)
    for frame in frames:
        body += struct.pack('<H', len(frame)) + frame
    return body


def write_decode(folder):
    os.makedirs(folder, exist_ok=True)
    count = 0
    for codec in CODECS:
        for bits in BITS:
            if codec == HDMV and bits not in (16, 20, 24):
                continue
            if bits == 20 and codec != HDMV:
                continue
            if bits == 64 and codec not in (0x20050500, 0x20050501):
                continue
            if bits == 32 and codec in (0x20050500, 0x20050501):
                continue
            for channels in (1, 2, 6):
                frames = []
                for n in (12, 7, 40):
                    payload = encode(codec, bits, tone(n, channels))
                    if codec == HDMV:
                        payload = hdmv_header(len(payload), channels, bits) + payload
                    frames.append(payload)
                flags = 1 if bits >= 24 else 0
                capacity = 4096 if channels != 6 else 96
                name = f'{codec:08x}-{bits}bit-{channels}ch'
                with open(os.path.join(folder, name), 'wb') as f:
                    f.write(seed(codec, bits, channels, flags, capacity, frames))
                count += 1
    # Channel modes: 5, 7 and 8 channels into six, and pass-through.
    for channels, mode_index in ((5, 1), (7, 1), (8, 1), (5, 2), (4, 2), (3, 3)):
        frames = [encode(0x20050100, 16, tone(10, channels))]
        with open(os.path.join(folder, f'mode{mode_index}-{channels}ch'), 'wb') as f:
            f.write(seed(0x20050100, 16, channels, mode_index << 2, 1000, frames))
        count += 1
    # HDMV LPCM with odd channel counts as Blu-ray carries them: a padding
    # sample closes every group, and the second frame ends inside a group.
    for channels, bits in ((1, 24), (3, 16), (5, 24), (7, 20)):
        values = tone(10, channels)
        padded = [v for k in range(10) for v in values[k * channels:(k + 1) * channels] + [0.5]]
        payload = encode(HDMV, bits, padded)
        frame = hdmv_header(len(payload), channels, bits) + payload
        with open(os.path.join(folder, f'{HDMV:08x}-{bits}bit-{channels}ch-padded'), 'wb') as f:
            f.write(seed(HDMV, bits, channels, 0, 4096, [frame, frame[:-5]]))
        count += 1
    print(f'{count} seeds in {folder}')


SEQUENCE_CODECS = [HDMV, 0x20050100, 0x20050200, 0x20050300, 0x20050400, 0x20050401, 0x20050500,
                   0x20050501, 0x20050600, 0x20050601, 0x20050700, 0x20050701, 0x20050800, 0x20050801]
SEQUENCE_BITS = [16, 24, 20, 8, 32, 64, 0, 3]
MODES = [0, 0x2, 0x4, 0x6]  # stereo, six channels, multichannel, both


def decode_step(capacity, frame):
    return bytes([0]) + struct.pack('<HH', capacity, len(frame)) + frame


def settings_step(wide, mode):
    return bytes([1]) + struct.pack('<II', wide, mode)


def hdmv_step(capacity, channels, bits, payload):
    header = hdmv_header(len(payload), channels, bits)
    return bytes([4]) + struct.pack('<H', capacity) + header[2:4] + struct.pack('<H', len(payload)) + payload


def write_sequence(folder):
    """Each seed: Init, then settings, decode calls at a roomy and at a tight
    capacity, a skip, a reset, and settings changed halfway."""
    os.makedirs(folder, exist_ok=True)
    count = 0
    cases = [(HDMV, bits, ch) for bits in (16, 20, 24) for ch in (2, 6, 8)]
    cases += [(codec, bits, ch) for codec, bits in ((0x20050100, 16), (0x20050100, 24), (0x20050200, 16),
                                                     (0x20050300, 8), (0x20050400, 32), (0x20050401, 32),
                                                     (0x20050500, 64), (0x20050501, 64), (0x20050601, 24),
                                                     (0x20050700, 32), (0x20050701, 32))
              for ch in (1, 2, 5, 6, 8)]
    for codec, bits, channels in cases:
        frames = [encode(codec, bits, tone(n, channels)) for n in (24, 9)]
        if codec == HDMV:
            first = hdmv_header(len(frames[0]), channels, bits) + frames[0]
            steps = [hdmv_step(8192, channels, bits, frame) for frame in frames]
            tight = hdmv_step(30, channels, bits, frames[0])
        else:
            first = frames[0]
            steps = [decode_step(8192, frame) for frame in frames]
            tight = decode_step(30, frames[0])
        wide = 1 if bits >= 24 else 0
        for mode in MODES[:2]:
            body = bytes([SEQUENCE_CODECS.index(codec), SEQUENCE_BITS.index(bits), channels])
            body += struct.pack('<H', len(first)) + first
            body += settings_step(wide, mode) + steps[0] + tight + bytes([2]) + steps[1]
            body += bytes([3]) + settings_step(1 - wide, MODES[(MODES.index(mode) + 1) % 4]) + steps[0]
            name = f'{codec:08x}-{bits}bit-{channels}ch-mode{mode:x}'
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(body)
            count += 1
    print(f'{count} seeds in {folder}')


if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    write_decode(os.path.join(here, 'corpus_decode'))
    write_sequence(os.path.join(here, 'corpus_sequence'))
