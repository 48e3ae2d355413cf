#!/usr/bin/env python3
"""Writes data/spam.wav, the sound played when spam has been removed: a short two-note
chime (16-bit mono PCM, 22050 Hz). The output is the same on every run."""

import math
import struct
import wave
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "data" / "spam.wav"
RATE = 22050
LENGTH = 0.75  # seconds

# (start in seconds, frequency in Hz, loudness): a falling third, like a door chime.
NOTES = [(0.0, 1318.5, 0.55), (0.16, 1046.5, 0.5)]


def note(t, frequency, loudness):
    """A bell-like tone: the fundamental and two soft partials, a 5 ms attack and an
    exponential decay."""
    attack = min(1.0, t / 0.005)
    decay = math.exp(-t * 7.0)
    tone = (math.sin(2 * math.pi * frequency * t) +
            0.35 * math.sin(2 * math.pi * 2 * frequency * t) * math.exp(-t * 6.0) +
            0.15 * math.sin(2 * math.pi * 3.01 * frequency * t) * math.exp(-t * 10.0))
    return loudness * attack * decay * tone / 1.5


def main():
    frames = bytearray()
    total = int(RATE * LENGTH)
    for i in range(total):
        t = i / RATE
        sample = sum(note(t - start, f, a) for start, f, a in NOTES if t >= start)
        fade = min(1.0, (total - i) / (0.02 * RATE))  # no click at the end
        frames += struct.pack("<h", int(max(-1.0, min(1.0, sample * fade)) * 32767))
    with wave.open(str(OUT), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    main()
