#!/usr/bin/env python3
"""Writes the voice engine's sounds (16-bit PCM mono WAV at 8 kHz): the ringing and busy tones, which loop, the mute
and unmute prompts and the device check's welcome chime; and the softphone's: its ringing and ring-back (of frequencies
of their own, so that a recording tells them apart), connection, talk start and end and error sounds, and the dial-pad
key tones (the standard two-frequency pairs).

make_sounds.py <folder>          writes the files into the folder
make_sounds.py --check <folder>  exits 1 when a file in the folder differs from what this tool writes
"""

import io
import math
import os
import sys
import wave

RATE = 8000
# Each tone starts and ends with a short ramp, so that loops and cuts do not click.
RAMP_S = 0.005


def tone(freqs, seconds, level=0.22, decay=0.0):
    n = round(seconds * RATE)
    ramp = round(RAMP_S * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        gain = min(1.0, i / ramp, (n - 1 - i) / ramp) * math.exp(-decay * t)
        v = sum(math.sin(2 * math.pi * f * t) for f in freqs) * level * gain
        out.append(round(v * 32767))
    return out


def silence(seconds):
    return [0] * round(seconds * RATE)


SOUNDS = {
    # One cadence each; the channel loops them.
    "ringing_tone.wav": tone([440, 480], 1.0) + silence(3.0),
    "busy_tone.wav": tone([480, 620], 0.5) + silence(0.5),
    # Falling for mute, rising for unmute.
    "line_mute.wav": tone([880], 0.12, 0.35) + silence(0.06) + tone([660], 0.12, 0.35) + silence(0.1),
    "line_unmute.wav": tone([660], 0.12, 0.35) + silence(0.06) + tone([880], 0.12, 0.35) + silence(0.1),
    "welcome.wav": tone([523.25], 0.25, 0.3, 3)
    + tone([659.25], 0.25, 0.3, 3)
    + tone([783.99], 0.5, 0.3, 3)
    + silence(0.05),
}


# The dial pad's keys: a row and a column frequency each.
DTMF_ROWS = [697, 770, 852, 941]
DTMF_COLUMNS = [1209, 1336, 1477]
DTMF_KEYS = {
    "1": (0, 0), "2": (0, 1), "3": (0, 2),
    "4": (1, 0), "5": (1, 1), "6": (1, 2),
    "7": (2, 0), "8": (2, 1), "9": (2, 2),
    "star": (3, 0), "0": (3, 1), "pound": (3, 2),
}
for key, (row, column) in DTMF_KEYS.items():
    SOUNDS[key + ".wav"] = tone([DTMF_ROWS[row], DTMF_COLUMNS[column]], 0.12, 0.2) + silence(0.03)

SOUNDS.update({
    # An incoming call's ring, a double burst; it loops.
    "ringing.wav": tone([600, 750], 0.4) + silence(0.2) + tone([600, 750], 0.4) + silence(2.0),
    # What the caller hears while the other side rings; it loops.
    "ringback.wav": tone([425], 1.0) + silence(4.0),
    "connection.wav": tone([1000], 0.08, 0.25) + silence(0.04) + tone([1000], 0.08, 0.25) + silence(0.05),
    "start_talk.wav": tone([587.33], 0.1, 0.3) + tone([783.99], 0.15, 0.3) + silence(0.05),
    "end_talk.wav": tone([783.99], 0.1, 0.3) + tone([587.33], 0.15, 0.3) + silence(0.05),
    # The three rising tones of a call that cannot be completed.
    "error.wav": tone([913.8], 0.33, 0.25) + tone([1370.6], 0.33, 0.25) + tone([1776.7], 0.33, 0.25) + silence(0.1),
})


def wav_bytes(samples):
    buffer = io.BytesIO()
    with wave.open(buffer, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(max(-32768, min(32767, s)).to_bytes(2, "little", signed=True) for s in samples))
    return buffer.getvalue()


def main(argv):
    check = len(argv) == 3 and argv[1] == "--check"
    if len(argv) != 2 and not check:
        print(__doc__, file=sys.stderr)
        return 2
    folder = argv[-1]
    stale = []
    for name, samples in SOUNDS.items():
        path = os.path.join(folder, name)
        data = wav_bytes(samples)
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except OSError:
                stale.append(name)
            continue
        os.makedirs(folder, exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    if stale:
        print("differ from tools/sounds/make_sounds.py: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
