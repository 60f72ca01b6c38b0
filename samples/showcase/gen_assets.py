#!/usr/bin/env python3
"""Writes the showcase's binary assets (textures, sounds, the loaded mesh) from code, so every byte of the
bundle is ours and can be made again: python3 samples/showcase/gen_assets.py"""
import math
import os
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, width, height, pixel):
    rows = b''.join(b'\x00' + b''.join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

    head = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', head) + chunk(b'IDAT', zlib.compress(rows, 9)) +
                chunk(b'IEND', b''))


def tone(path, seconds, freq, volume):
    rate = 22050
    frames = int(rate * seconds)
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b''.join(struct.pack('<h', int(volume * 32767 * math.sin(2 * math.pi * freq * i / rate)))
                               for i in range(frames)))


def gem(path):
    """An octahedron with flat normals: 8 faces of 3 vertices. Layout: "QGEM", vertex count, index count
    (uint32 each), then positions (3 floats a vertex), normals (3 floats), indices (uint32)."""
    tips = [(0, 1, 0), (0, -1, 0)]
    ring = [(1, 0, 0), (0, 0, 1), (-1, 0, 0), (0, 0, -1)]
    positions, normals = [], []
    for t in tips:
        for i in range(4):
            a, b = ring[i], ring[(i + 1) % 4]
            tri = [t, a, b] if t[1] > 0 else [t, b, a]
            cx, cy, cz = (sum(v[k] for v in tri) / 3 for k in range(3))
            n = math.sqrt(cx * cx + cy * cy + cz * cz)
            for v in tri:
                positions.extend(v)
                normals.extend((cx / n, cy / n, cz / n))
    count = len(positions) // 3
    indices = list(range(count))
    with open(path, 'wb') as f:
        f.write(b'QGEM' + struct.pack('<II', count, len(indices)))
        f.write(struct.pack('<%df' % len(positions), *positions))
        f.write(struct.pack('<%df' % len(normals), *normals))
        f.write(struct.pack('<%dI' % len(indices), *indices))


def main():
    # A 16x16 checker for the sprites, and the skeleton's page: two coloured 32x32 regions side by side.
    png(os.path.join(HERE, 'textures', 'checker.png'), 16, 16,
        lambda x, y: (240, 200, 40, 255) if (x // 4 + y // 4) % 2 else (40, 80, 200, 255))
    png(os.path.join(HERE, 'spine', 'hero.png'), 64, 32,
        lambda x, y: (200, 60, 60, 255) if x < 32 else (60, 160, 60, 255))
    tone(os.path.join(HERE, 'sounds', 'blip.wav'), 0.05, 880, 0.5)
    tone(os.path.join(HERE, 'sounds', 'music.wav'), 1.0, 220, 0.25)
    gem(os.path.join(HERE, 'meshes', 'gem.bin'))


if __name__ == '__main__':
    main()
