"""Tests of the Python module against a built or installed libsyncprobe.

Run with the module and the library to test, for instance:
    SYNCPROBE_LIBRARY=build/libsyncprobe.so PYTHONPATH=python \
        python3 -m unittest discover -s python/tests -v
"""

import ctypes.util
import gc
import os
import pathlib
import struct
import tempfile
import unittest
from unittest import mock

import syncprobe

ROOT = pathlib.Path(__file__).resolve().parents[2]
DRUMS = ROOT / "example" / "drums.ogg"
FIXTURES = ROOT / "tests" / "fixtures"

# The example: drums from 0.300 s at 140 BPM; the chart's #OFFSET is -0.275,
# so its beats come 25 ms before the drums.
BPM = 140.0
CURRENT_OFFSET = -0.275


def chart_beats(duration):
    step = 60.0 / BPM
    return [-CURRENT_OFFSET + i * step
            for i in range(int((duration + CURRENT_OFFSET) / step) + 1)]


class CountingLibrary:
    """A library whose sp_free calls are counted."""

    def __init__(self):
        self.library = syncprobe.Library(syncprobe.load_library().path)
        self.freed = 0
        real_free = self.library.sp_free

        def counting_free(song):
            self.freed += 1
            real_free(song)

        self.library.sp_free = counting_free


class OpeningTest(unittest.TestCase):
    def test_path_and_bytes_decode_alike(self):
        for name in (DRUMS, FIXTURES / "wav" / "adpcm_stereo.wav",
                     FIXTURES / "mp3" / "cbr_stereo.mp3"):
            with self.subTest(name.name):
                data = name.read_bytes()
                with syncprobe.Song(name) as by_path, \
                        syncprobe.Song(data) as by_bytes, \
                        syncprobe.Song(memoryview(data)) as by_view:
                    self.assertGreater(by_path.duration, 0)
                    self.assertGreater(by_path.rate, 0)
                    for other in (by_bytes, by_view):
                        self.assertEqual(other.duration, by_path.duration)
                        self.assertEqual(other.rate, by_path.rate)
                    self.assertEqual(by_path.path, str(name))
                    self.assertIsNone(by_bytes.path)

    def test_unreadable_music_raises_the_library_text(self):
        missing = str(ROOT / "no such song.ogg")
        cases = [
            (missing, "cannot open the music file", missing),
            (b"garbage!", "not an MP3, OGG or WAV file", None),
            (b"RIFF\0\0", "not a WAV file", None),
            (FIXTURES / "ogg" / "flac.ogg", "could not read the OGG file",
             str(FIXTURES / "ogg" / "flac.ogg")),
        ]
        for source, reason, path in cases:
            with self.subTest(reason=reason):
                with self.assertRaises(syncprobe.SyncprobeError) as caught:
                    syncprobe.Song(source)
                self.assertEqual(caught.exception.reason, reason)
                self.assertEqual(caught.exception.path, path)
                expected = reason if path is None else f"{path}: {reason}"
                self.assertEqual(str(caught.exception), expected)

    def test_a_path_with_non_ascii_characters(self):
        with tempfile.TemporaryDirectory() as folder:
            song = pathlib.Path(folder) / "夜に駆ける.ogg"
            song.write_bytes(DRUMS.read_bytes())
            with syncprobe.Song(song) as opened:
                self.assertAlmostEqual(opened.duration, 20.2, delta=0.1)

    def test_other_sources_are_refused(self):
        for source in (None, 12, ["song.ogg"]):
            with self.subTest(source=source):
                with self.assertRaises(TypeError):
                    syncprobe.Song(source)


class MeasuringTest(unittest.TestCase):
    def setUp(self):
        self.song = syncprobe.Song(DRUMS)
        self.addCleanup(self.song.close)

    def test_the_example_is_found_25_ms_early(self):
        choices = self.song.measure(chart_beats(self.song.duration), CURRENT_OFFSET)
        self.assertTrue(1 <= len(choices) <= 3)
        self.assertEqual(choices, self.song.choices)
        best = choices[0]
        self.assertAlmostEqual(best.shift, 25.0, delta=2.0)
        self.assertAlmostEqual(best.offset, -0.300, delta=0.002)
        for choice in choices:
            # The shift is the current offset minus the proposed one, in ms.
            self.assertAlmostEqual(choice.shift, (CURRENT_OFFSET - choice.offset) * 1000,
                                   places=6)
            self.assertTrue(0 <= choice.strength <= 1)
            low, high = choice.spread
            self.assertLessEqual(low, high)
        self.assertEqual([c.strength for c in choices],
                         sorted((c.strength for c in choices), reverse=True))

    def test_a_failed_measurement_raises_and_leaves_no_choices(self):
        self.song.measure(chart_beats(self.song.duration), CURRENT_OFFSET)
        for beats, offset in (([], CURRENT_OFFSET),
                              (chart_beats(self.song.duration), float("nan"))):
            with self.subTest(beats=len(beats), offset=offset):
                with self.assertRaises(syncprobe.SyncprobeError) as caught:
                    self.song.measure(beats, offset)
                self.assertEqual(caught.exception.reason,
                                 "too few clear attacks on the beats to go by: "
                                 "check the BPM first")
                self.assertEqual(self.song.choices, [])


class MapTest(unittest.TestCase):
    def setUp(self):
        self.song = syncprobe.Song(DRUMS)
        self.addCleanup(self.song.close)

    def measure(self):
        self.song.measure(chart_beats(self.song.duration), CURRENT_OFFSET)

    def test_bmp_bytes_and_file(self):
        self.measure()
        self.assertIn(self.song.map_range, (60, 100))
        for width, height in ((600, 120), (33, 7)):
            with self.subTest(size=(width, height)):
                bmp = self.song.map_bmp(width, height)
                stride = (3 * width + 3) // 4 * 4
                self.assertEqual(bmp[:2], b"BM")
                self.assertEqual(len(bmp), 54 + stride * height)
                self.assertEqual(struct.unpack_from("<I", bmp, 2)[0], len(bmp))
                self.assertEqual(struct.unpack_from("<iiHH", bmp, 18),
                                 (width, height, 1, 24))
                with tempfile.TemporaryDirectory() as folder:
                    path = pathlib.Path(folder) / "map.bmp"
                    path.write_bytes(b"an older map")
                    self.song.write_map(path, width, height)
                    self.assertEqual(path.read_bytes(), bmp)
                    self.assertEqual(os.listdir(folder), ["map.bmp"])

    def test_a_map_that_cannot_be_written_leaves_nothing(self):
        self.measure()
        with tempfile.TemporaryDirectory() as folder:
            with self.assertRaises(FileNotFoundError):
                self.song.write_map(pathlib.Path(folder) / "missing" / "map.bmp")
            target = pathlib.Path(folder) / "a folder"
            target.mkdir()
            with self.assertRaises(OSError):
                self.song.write_map(target)
            self.assertEqual(os.listdir(folder), ["a folder"])
            self.assertEqual(os.listdir(target), [])

    def test_no_map_without_a_measurement_or_with_a_bad_size(self):
        with self.assertRaises(syncprobe.SyncprobeError) as caught:
            self.song.map_bmp()
        self.assertIn("measure the song first", str(caught.exception))
        self.measure()
        for width, height in ((0, 120), (600, -1), (2**31, 120), (600.0, 120)):
            with self.subTest(size=(width, height)):
                with self.assertRaises(ValueError):
                    self.song.map_bmp(width, height)


class LifetimeTest(unittest.TestCase):
    def test_the_song_is_freed_once_whichever_way_it_goes(self):
        def with_block(library):
            with syncprobe.Song(DRUMS, library=library) as song:
                self.assertFalse(song.closed)
            self.assertTrue(song.closed)
            song.close()

        def dropped(library):
            song = syncprobe.Song(DRUMS, library=library)
            del song
            gc.collect()

        def failed_decode(library):
            with self.assertRaises(syncprobe.SyncprobeError):
                syncprobe.Song(b"garbage!", library=library)

        for ending in (with_block, dropped, failed_decode):
            with self.subTest(ending.__name__):
                counting = CountingLibrary()
                ending(counting.library)
                gc.collect()
                self.assertEqual(counting.freed, 1)

    def test_a_closed_song_cannot_be_used(self):
        song = syncprobe.Song(DRUMS)
        song.close()
        self.assertIn("closed", repr(song))
        for use in (lambda: song.duration, lambda: song.choices,
                    lambda: song.measure([1.0], 0.0), lambda: song.map_bmp()):
            with self.assertRaisesRegex(ValueError, "the song is closed"):
                use()


class LoadingTest(unittest.TestCase):
    def test_explicit_path_then_environment_then_system(self):
        path = syncprobe.load_library().path
        self.assertEqual(syncprobe.Library(path).path, path)
        with mock.patch.dict(os.environ, {"SYNCPROBE_LIBRARY": path}):
            self.assertEqual(syncprobe.Library().path, path)
        with mock.patch.dict(os.environ, {"SYNCPROBE_LIBRARY": ""}), \
                mock.patch("ctypes.util.find_library", return_value=path) as find:
            self.assertEqual(syncprobe.Library().path, path)
            find.assert_called_once_with("syncprobe")

    def test_loading_failures_say_what_and_where(self):
        missing = "/nonexistent/libsyncprobe.so"
        with mock.patch.dict(os.environ, {"SYNCPROBE_LIBRARY": missing}):
            with self.assertRaises(syncprobe.SyncprobeError) as caught:
                syncprobe.Library()
        self.assertTrue(str(caught.exception).startswith(
            missing + ": cannot load the syncprobe library"))

        with mock.patch.dict(os.environ, {"SYNCPROBE_LIBRARY": ""}), \
                mock.patch("ctypes.util.find_library", return_value=None):
            with self.assertRaisesRegex(syncprobe.SyncprobeError,
                                        "cannot find the syncprobe library.*"
                                        "SYNCPROBE_LIBRARY"):
                syncprobe.Library()

        other = ctypes.util.find_library("m")
        if other:
            with self.assertRaisesRegex(syncprobe.SyncprobeError,
                                        "not a syncprobe library: it lacks sp_decode"):
                syncprobe.Library(other)


if __name__ == "__main__":
    unittest.main()
