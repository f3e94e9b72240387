"""Makes two songs whose sections disagree, for the README's pictures: a
90-second click track played at 120.06 BPM against a chart at 120 (a drift),
and one with a 40 ms pause after beat 100 that the chart does not have (a
jump, as a missing stop gives). Usage: drift_jump.py FOLDER (makes
FOLDER/drift and FOLDER/jump, each a song.sm and its song.wav)."""
import math
import os
import struct
import sys

RATE = 44100
def clicks(times, seconds):
    s = [0.0] * int(seconds * RATE)
    seed = 12345
    for t in times:
        at = round(t * RATE)
        for i in range(2000):
            if at + i >= len(s): break
            seed = (seed * 1664525 + 1013904223) & 0xffffffff
            s[at + i] += 0.8 * ((seed >> 8) / 8388608.0 - 1) * math.exp(-i / 220.0)
    return s
def wav(path, s):
    with open(path, 'wb') as f:
        data = b''.join(struct.pack('<h', max(-32767, min(32767, round(v * 32767)))) for v in s)
        f.write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
                struct.pack('<IHHIIHH', 16, 1, 1, RATE, RATE * 2, 2, 16) + b'data' +
                struct.pack('<I', len(data)) + data)
def song(folder, title, times, seconds, sm):
    os.makedirs(folder, exist_ok=True)
    wav(folder + '/song.wav', clicks(times, seconds))
    open(folder + '/song.sm', 'w').write('#TITLE:%s;\n#MUSIC:song.wav;\n%s' % (title, sm))
os.chdir(sys.argv[1])
dur = 90
# Drift: the music plays at 120.06 BPM, the chart says 120.
song('drift', 'Drift (120.06 BPM played, 120 charted)', [0.5 + i * 60 / 120.06 for i in range(200) if 0.5 + i * 60 / 120.06 < dur], dur,
     '#OFFSET:-0.500;\n#BPMS:0.000=120.000;\n')
# Jump: a 40 ms stop at beat 100 the chart does not have.
song('jump', 'Jump (a 40 ms stop missing at beat 100)', [0.5 + i * 0.5 + (0.040 if i > 100 else 0) for i in range(200) if 0.5 + i * 0.5 < dur - 0.1], dur,
     '#OFFSET:-0.500;\n#BPMS:0.000=120.000;\n')
