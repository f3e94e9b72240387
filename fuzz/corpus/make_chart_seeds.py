#!/usr/bin/env python3
"""Writes the seeds of the chart fuzzer (fuzz/corpus/chart/): small .sm and
.ssc texts, each reaching a rule of the StepMania reader that the example
song's chart lacks: split timing, charts with music of their own, negative
BPMs and stops, delays and warps, #FREEZES, comments, escapes, CRLF lines,
a missing ';', and #OFFSET values that are no plain number; osu! and Quaver
difficulties and UltraStar songs with each of their rules; a guitar song's
song.ini, notes.chart and notes.mid (built byte by byte). The fuzzer reads
every input as every format, so each seed serves all."""
import struct
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "chart")


def notes(measures):
    return ",\n".join(["1000\n0100\n0010\n0001"] * measures)


def sm(offset="-0.100", bpms="0=120", extra="", charts=1):
    head = f"#TITLE:Seed;#MUSIC:song.ogg;#OFFSET:{offset};#BPMS:{bpms};{extra}\n"
    body = "".join(f"#NOTES:dance-single:seed:Hard:{k}:0,0,0,0,0:\n{notes(2 + k)};\n"
                   for k in range(charts))
    return head + body


def ssc_chart(difficulty, tags="", measures=2):
    return (f"#NOTEDATA:;\n#STEPSTYPE:dance-single;\n#DIFFICULTY:{difficulty};\n{tags}"
            f"#NOTES:\n{notes(measures)};\n")


def osu(version=14, points="1000,500,4,2,0,100,1,0\n3000,-100,4,2,0,100,0,0\n5250.5,400,3,2,0,100,1,0\n",
        events="2,6000,7000\n"):
    """An osu! difficulty: red and green lines, each kind of object."""
    return (f"osu file format v{version}\n\n[General]\nAudioFilename: song.ogg\nPreviewTime: 3000\n"
            "EditorBookmarks: 10,20\n\n[Editor]\nBookmarks: 1000,4500.5\n\n"
            "[Metadata]\nTitle:T\nVersion:Hard\n\n[Events]\n//Break Periods\n" + events +
            "\n[TimingPoints]\n" + points +
            "\n[HitObjects]\n256,192,1000,1,0,0:0:0:0:\n100,100,2000,2,0,B|200:200,1,100\n"
            "256,192,3000,12,0,4000,0:0:0:0:\n64,192,7500,128,0,8000:0:0:0:0:\n")


def qua(points="- StartTime: 1000\n  Bpm: 120\n- StartTime: 5250.5\n  Bpm: 150\n  Signature: Triple\n"):
    """A Quaver difficulty: timing points, each kind of timed item, a note at 0 ms."""
    return ("AudioFile: song.ogg\nSongPreviewTime: 3000\nTitle: 'T'\nDifficultyName: Hard\n"
            "Description: \"two\n  - StartTime: 5 lines\"\nEditorLayers: []\n"
            "Bookmarks:\n- StartTime: 1000\n  Note: a\nSoundEffects:\n- StartTime: 200\n  Sample: 1\n"
            "TimingPoints:\n" + points +
            "SliderVelocities:\n- StartTime: 3000\n  Multiplier: 0.5\nHitObjects:\n"
            "- StartTime: 1000\n  Lane: 1\n  KeySounds: []\n- Lane: 2\n  EndTime: 400\n"
            "  KeySounds:\n  - Sample: 1\n    Volume: 100\n- StartTime: 7500\n  Lane: 4\n  EndTime: 8000\n")


def ultrastar(head="#BPM:120\n#GAP:1500\n", notes=": 0 4 5 la\n* 8 4 7 la\n- 14\n: 16 20 5 laa\nE\n"):
    """An UltraStar song: quarter beats from #GAP, line breaks, a golden note."""
    return "#TITLE:Seed\n#ARTIST:syncprobe\n#MP3:song.ogg\n" + head + notes


def vlq(v):
    """A MIDI variable-length number."""
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return bytes(out)


def chunk(kind, body):
    return kind + struct.pack(">I", len(body)) + body


def notes_mid(tempo_us=(500000, 400000)):
    """A notes.mid at 480 ticks per beat: a tempo track (two tempos, 4/4) and
    a guitar track whose notes use running status."""
    tempo = (vlq(0) + b"\xff\x03\x05TEMPO" + vlq(0) + b"\xff\x58\x04\x04\x02\x18\x08" +
             vlq(0) + b"\xff\x51\x03" + struct.pack(">I", tempo_us[0])[1:] +
             vlq(1920) + b"\xff\x51\x03" + struct.pack(">I", tempo_us[1])[1:] + vlq(0) + b"\xff\x2f\x00")
    guitar = (vlq(0) + b"\xff\x03\x0bPART GUITAR" + vlq(960) + b"\x90\x60\x64" + vlq(120) +
              b"\x60\x00" + vlq(3240) + b"\x61\x64" + vlq(0) + b"\xf0\x03\x01\x02\xf7" +
              vlq(480) + b"\x80\x61\x40" + vlq(0) + b"\xff\x2f\x00")
    return (chunk(b"MThd", struct.pack(">HHH", 1, 2, 480)) + chunk(b"MTrk", tempo) +
            chunk(b"MTrk", guitar))


NOTES_CHART = ("[Song]\r\n{\r\n  Name = \"Seed\"\r\n  Offset = 0.25\r\n  Resolution = 192\r\n}\r\n"
               "[SyncTrack]\r\n{\r\n  0 = TS 4\r\n  0 = B 120000\r\n  768 = A 2000000\r\n"
               "  768 = B 150325\r\n  1536 = TS 3 3\r\n}\r\n[Events]\r\n{\r\n  768 = E \"section A\"\r\n}\r\n"
               "[ExpertSingle]\r\n{\r\n  0 = N 0 0\r\n  1728 = N 7 96\r\n  1728 = S 2 192\r\n}\r\n")

SEEDS = {
    "plain.sm": sm(),
    "two_charts.sm": sm(charts=2),
    "negative_bpm.sm": sm(bpms="0=120,8=-120,9=120,16=90.5"),
    "stops_delays_warps.sm": sm(extra="#STOPS:4=0.5,6=-0.25;#DELAYS:8=0.2;#WARPS:10=2;"),
    "freezes.sm": sm(extra="#FREEZES:2=0.1;#STOPS:3=0.2;"),
    "comments_escapes.sm": "#TITLE:A\\;B; // note #FAKE:1;\n#MUSIC:song.ogg;\n"
                           "#OFFSET: -0.012 // why\n;\n#BPMS:0.000=150.000 ,\n4=+140.5,;\n"
                           f"#NOTES:dance-single:x:Hard:9:r:\n{notes(3)};",
    "crlf_bom.sm": "\ufeff" + sm().replace("\n", "\r\n"),
    "missing_semicolon.sm": "#OFFSET:0.5\n  #BPMS:0=120;\n#MUSIC:song.ogg\n#NOTES:a:b:c:1:r:\n0000\n;",
    "offset_not_plain.sm": sm(offset="0.1:0.2") + sm(offset="0x0.1") + sm(offset="\\0.5"),
    "far_offset.sm": sm(offset="1e9", bpms="0=1e18"),
    "split_timing.ssc": "#VERSION:0.83;#TITLE:S;#MUSIC:song.ogg;#OFFSET:0.100;#BPMS:0=120;\n"
                        + ssc_chart("Easy")
                        + ssc_chart("Hard", "#OFFSET:0.200;#BPMS:0=60;#STOPS:1=0.5;\n", 3)
                        + ssc_chart("Edit", "#DESCRIPTION:mine;#BPMS:0=90;\n")
                        + ssc_chart("Challenge", "#MUSIC:other.ogg;\n"),
    "split_no_semicolon.ssc": "#OFFSET:0;#BPMS:0=120;\n#NOTEDATA:\n#MUSIC:b.ogg;"
                              "#NOTEDATA:;#WARPS:1=1;#NOTES2:0000;",
    "red_lines.osu": osu(),
    "old_version.osu": osu(version=4).replace("\n", "\r\n"),
    "storyboard.osu": osu(events="Video,-200,\"v.mp4\"\n2,6000,7000\nSprite,Fg,Centre,\"a.png\",0,0\n"
                                 " F,0,1000,2000,0,1\n L,3000,2\n  M,0,0,500,0,0,1,1\n"
                                 " T,HitSound,4000,5000\nSample,2500,0,\"s.wav\",70\n"),
    "odd_red_lines.osu": osu(points="5000,400,3,2,0,100,1,0\n1000.5,500,4,2,0,100,1,0\n"
                                    "1000.5,250,4,2,0,100,1,0\n3000,-50,4,2,0,100,0,0\n"
                                    "3100,300\n"),
    "timing_points.qua": qua(),
    "first_at_zero.qua": qua(points="- Bpm: 120\n  Signature: 4\n-\n  StartTime: 2000.5\n  Bpm: 90\n")
                         .replace("\n", "\r\n"),
    "song.txt": ultrastar(),
    "comma_tempo_changes.txt": ultrastar(head="#BPM:100,5\n#GAP:250,5\n#RELATIVE:yes\n",
                                         notes=": 0 2 0 a\nB 8 200\n- 10 12\n: 4 4 0 b\nF 9 1 0 c\nE\n"),
    "no_gap_latin1.txt": b"#TITLE:Caf\xe9\r\n#MP3:\xc7a.ogg\r\n#BPM:120\r\nP1\r\n: 0 4 0 a\r\n",
    "song.ini": "\ufeff[Song]\r\nName = Seed\r\n; delay = 3\r\nDELAY = -12\r\n",
    "song_no_delay.ini": "[song]\nname = Seed\n[other]\ndelay = 5\n",
    "notes.chart": NOTES_CHART,
    "notes.mid": notes_mid(),
    "notes_cut.mid": notes_mid()[:40],
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, text in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode("utf-8"))


if __name__ == "__main__":
    main()
