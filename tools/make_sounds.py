#!/usr/bin/env python3
"""Writes the game's music and sound effects (assets/sounds/*.wav, 16-bit mono
PCM at 16 kHz) from simple synthesis, so the sounds are reproducible."""
import math
import pathlib
import struct
import wave

RATE = 16000
OUT = pathlib.Path(__file__).resolve().parent.parent / "assets" / "sounds"


def note(freq, seconds, volume=0.4, decay=3.0, shape="sine"):
    n = int(seconds * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        phase = 2 * math.pi * freq * t
        if shape == "square":
            v = 1.0 if math.sin(phase) >= 0 else -1.0
        elif shape == "saw":
            v = 2.0 * ((freq * t) % 1.0) - 1.0
        else:
            v = math.sin(phase)
        env = math.exp(-decay * t) * min(1.0, i / 80.0)
        out.append(volume * env * v)
    return out


def sweep(f0, f1, seconds, volume=0.4):
    n = int(seconds * RATE)
    out, phase = [], 0.0
    for i in range(n):
        f = f0 + (f1 - f0) * i / n
        phase += 2 * math.pi * f / RATE
        out.append(volume * math.sin(phase) * (1 - i / n))
    return out


def mix(*tracks):
    n = max(len(t) for t in tracks)
    return [sum(t[i] for t in tracks if i < len(t)) for i in range(n)]


def seq(*parts):
    out = []
    for p in parts:
        out += p
    return out


def write(name, samples):
    OUT.mkdir(parents=True, exist_ok=True)
    with wave.open(str(OUT / name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32000)) for s in samples))


if __name__ == "__main__":
    # A slow minor arpeggio over a low drone: the haunted-town theme (loops).
    arp = [220.0, 261.6, 329.6, 392.0, 329.6, 261.6, 196.0, 246.9]
    melody = seq(*[note(f, 0.5, 0.25, 2.5) for f in arp * 2])
    drone = note(110.0, len(melody) / RATE, 0.12, 0.05)
    write("intro.wav", mix(melody, drone))
    write("system.wav", seq(note(880, 0.08, 0.4, 20), note(1320, 0.1, 0.4, 20)))
    pulse = seq(*[note(f, 0.25, 0.3, 8, "square") for f in [110, 110, 130.8, 98] * 4])
    write("battle.wav", mix(pulse, note(55, len(pulse) / RATE, 0.15, 0.1, "saw")))
    write("bait.wav", sweep(300, 900, 0.6, 0.35))
    write("laser.wav", sweep(1800, 300, 0.25, 0.4))
    write("win.wav", seq(*[note(f, 0.18, 0.35, 4) for f in [523.3, 659.3, 784.0, 1046.5]], note(1046.5, 0.6, 0.35, 2)))
    write("coins.wav", seq(note(1568, 0.07, 0.35, 25), note(2093, 0.2, 0.35, 12)))
