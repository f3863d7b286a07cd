"""Writes the speaker test sample: 1.5 s of a 660 Hz tone with soft edges,
raw 16-bit signed little-endian stereo PCM at 48000 Hz."""
import math
import struct
import sys

RATE = 48000
SECONDS = 1.5
FREQUENCY = 660.0
FADE = 0.05  # seconds of fade in and out, so the tone starts and ends without a click

frames = int(RATE * SECONDS)
out = bytearray()
for i in range(frames):
    t = i / RATE
    envelope = min(1.0, t / FADE, (SECONDS - t) / FADE)
    value = int(12000 * envelope * math.sin(2 * math.pi * FREQUENCY * t))
    out += struct.pack('<hh', value, value)
with open(sys.argv[1], 'wb') as f:
    f.write(out)
