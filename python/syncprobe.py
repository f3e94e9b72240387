"""syncprobe for Python: where do a song's attacks fall against a chart's beats?

A thin layer over the libsyncprobe shared library (through ctypes, nothing
but the standard library)::

    import syncprobe

    with syncprobe.Song("Songs/Pack/Song/song.ogg") as song:
        choices = song.measure(beats, current_offset=-0.275)
        best = choices[0]
        print(f"{best.shift:+.1f} ms: set #OFFSET to {best.offset:.4f}")
        song.write_map("map.bmp")

Beats are the chart's beat times in seconds, computed with its current
#OFFSET (seconds); shifts and spreads are milliseconds, positive when the
music's attacks come after the chart's beats.

The library is the one named by the ``library`` argument, else by the
environment variable SYNCPROBE_LIBRARY, else the one the system finds
(``ctypes.util.find_library("syncprobe")``).
"""

import ctypes
import ctypes.util
import os
import secrets
import threading
from typing import Iterable, List, NamedTuple, Optional, Tuple, Union

__all__ = ["Choice", "Library", "Song", "SyncprobeError", "load_library"]

ENVIRONMENT_VARIABLE = "SYNCPROBE_LIBRARY"
_INT_MAX = 2**31 - 1


class SyncprobeError(Exception):
    """A failure the library reported. ``reason`` is the library's own text,
    ``path`` the file concerned (None for a song given as bytes)."""

    def __init__(self, reason: str, path: Optional[str] = None):
        self.reason = reason
        self.path = path
        super().__init__(f"{path}: {reason}" if path is not None else reason)


class Choice(NamedTuple):
    """One offset the song supports; the first of a measurement is the strongest."""

    offset: float  # the #OFFSET to write, seconds
    shift: float  # ms the attacks come after the chart's beats as it stands
    strength: float  # 0 to 1
    spread: Tuple[float, float]  # 10th and 90th percentile of the sections, ms


class _Song(ctypes.Structure):
    """The library's opaque song record."""


_SONG = ctypes.POINTER(_Song)

# name: (result type, argument types), as include/syncprobe.h declares them.
_FUNCTIONS = {
    "sp_decode": (_SONG, [ctypes.c_void_p, ctypes.c_int]),
    "sp_decode_file": (_SONG, [ctypes.c_char_p]),
    "sp_error": (ctypes.c_char_p, [_SONG]),
    "sp_duration": (ctypes.c_double, [_SONG]),
    "sp_rate": (ctypes.c_int, [_SONG]),
    "sp_free": (None, [_SONG]),
    "sp_measure": (ctypes.c_int,
                   [_SONG, ctypes.POINTER(ctypes.c_double), ctypes.c_int,
                    ctypes.c_double]),
    "sp_choice_count": (ctypes.c_int, [_SONG]),
    "sp_choice_offset": (ctypes.c_double, [_SONG, ctypes.c_int]),
    "sp_choice_shift": (ctypes.c_double, [_SONG, ctypes.c_int]),
    "sp_choice_strength": (ctypes.c_double, [_SONG, ctypes.c_int]),
    "sp_choice_spread": (ctypes.c_double, [_SONG, ctypes.c_int, ctypes.c_int]),
    "sp_map_range": (ctypes.c_int, [_SONG]),
    "sp_map_bmp": (ctypes.c_int,
                   [_SONG, ctypes.c_int, ctypes.c_int,
                    ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]),
}

class Library:
    """The loaded shared library. Most programs need only the default one
    that Song() loads; give a Library (or a path) to use another build."""

    def __init__(self, path: Optional[Union[str, os.PathLike]] = None):
        if path is None:
            path = os.environ.get(ENVIRONMENT_VARIABLE) or None
        if path is None:
            path = ctypes.util.find_library("syncprobe")
            if path is None:
                raise SyncprobeError(
                    "cannot find the syncprobe library: install it, or set "
                    f"{ENVIRONMENT_VARIABLE} to the path of libsyncprobe")
        self.path = os.fspath(path)
        # A file named by a relative path is that file, not a name for the
        # system's search.
        if os.path.isfile(self.path):
            self.path = os.path.abspath(self.path)
        try:
            self._dll = ctypes.CDLL(self.path)
        except OSError as error:
            detail = str(error)
            if detail.startswith(self.path + ": "):
                detail = detail[len(self.path) + 2:]
            raise SyncprobeError(f"cannot load the syncprobe library ({detail})",
                                 self.path) from None
        for name, (result, arguments) in _FUNCTIONS.items():
            try:
                function = getattr(self._dll, name)
            except AttributeError:
                raise SyncprobeError(f"not a syncprobe library: it lacks {name}",
                                     self.path) from None
            function.restype = result
            function.argtypes = arguments
            setattr(self, name, function)

    def error_text(self, song) -> Optional[str]:
        text = self.sp_error(song)
        return None if text is None else text.decode("utf-8", "replace")

    def __repr__(self) -> str:
        return f"<syncprobe.Library {self.path!r}>"


_default: Optional[Library] = None
_default_lock = threading.Lock()


def load_library(path: Optional[Union[str, os.PathLike]] = None) -> Library:
    """The library at `path`; without one, the default library (loaded once)."""
    global _default
    if path is not None:
        return Library(path)
    with _default_lock:
        if _default is None:
            _default = Library()
        return _default


class Song:
    """A decoded song, from the path of a music file (str or os.PathLike) or
    from its bytes (bytes, bytearray or memoryview): MP3, Ogg Vorbis or WAV.
    Raises SyncprobeError with the library's text when the music cannot be
    read. Free it with close(), or use it in a with block. A song must not
    be used by two threads at once; different songs may."""

    def __init__(self, source, library: Union[Library, str, os.PathLike, None] = None):
        self._handle = None
        self._library = (library if isinstance(library, Library)
                         else load_library(library))
        lib = self._library
        self.path: Optional[str] = None
        if isinstance(source, (bytearray, memoryview)):
            source = bytes(source)
        if isinstance(source, bytes):
            if len(source) > _INT_MAX:
                raise ValueError(f"the music is {len(source)} bytes, more than the "
                                 f"library takes ({_INT_MAX})")
        elif isinstance(source, (str, os.PathLike)):
            self.path = os.fspath(source)
            if isinstance(self.path, bytes):
                self.path = os.fsdecode(self.path)
        else:
            raise TypeError("a song is opened from a path (str or os.PathLike) or "
                            f"from the bytes of a music file, not {type(source).__name__}")

        # Each song holds its own error text, so decodes need no turns.
        if self.path is None:
            handle = lib.sp_decode(source, len(source))
        else:
            handle = lib.sp_decode_file(os.fsencode(self.path))
        reason = lib.error_text(handle)
        if not handle:
            raise MemoryError(reason or "out of memory")
        if reason is not None:
            lib.sp_free(handle)
            raise SyncprobeError(reason, self.path)
        self._handle = handle

    # ---- lifetime ----------------------------------------------------------
    def close(self) -> None:
        """Frees the song; it cannot be used afterwards. Closing twice is harmless."""
        handle, self._handle = self._handle, None
        if handle:
            self._library.sp_free(handle)

    @property
    def closed(self) -> bool:
        return self._handle is None

    def __enter__(self) -> "Song":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self):
        # A song whose construction failed has no handle (nor maybe a library).
        if getattr(self, "_handle", None):
            self.close()

    def _song(self):
        if self._handle is None:
            raise ValueError("the song is closed")
        return self._handle

    def __repr__(self) -> str:
        what = repr(self.path) if self.path is not None else "from bytes"
        if self._handle is None:
            return f"<syncprobe.Song {what}, closed>"
        return f"<syncprobe.Song {what}, {self.duration:.1f} s at {self.rate} Hz>"

    # ---- the music ---------------------------------------------------------
    @property
    def duration(self) -> float:
        """Length of the decoded audio in seconds."""
        return self._library.sp_duration(self._song())

    @property
    def rate(self) -> int:
        """Sample rate of the decoded audio in Hz."""
        return self._library.sp_rate(self._song())

    # ---- measuring ---------------------------------------------------------
    def measure(self, beats: Iterable[float], current_offset: float) -> List[Choice]:
        """Measures the song against the chart's beat times (seconds, computed
        with its `current_offset`, seconds) and returns up to three choices,
        strongest first. Raises SyncprobeError when the song shows no clear
        attacks on those beats. Replaces the previous measurement."""
        song = self._song()
        times = [float(beat) for beat in beats]
        if len(times) > _INT_MAX:
            raise ValueError(f"{len(times)} beats are more than the library takes")
        array = (ctypes.c_double * max(len(times), 1))(*times)
        if self._library.sp_measure(song, array, len(times), float(current_offset)) != 0:
            raise SyncprobeError(self._library.error_text(song) or "the measurement failed",
                                 self.path)
        return self.choices

    @property
    def choices(self) -> List[Choice]:
        """The choices of the last measurement, strongest first (empty before one)."""
        song, lib = self._song(), self._library
        return [Choice(offset=lib.sp_choice_offset(song, i),
                       shift=lib.sp_choice_shift(song, i),
                       strength=lib.sp_choice_strength(song, i),
                       spread=(lib.sp_choice_spread(song, i, 0),
                               lib.sp_choice_spread(song, i, 1)))
                for i in range(lib.sp_choice_count(song))]

    # ---- the map -----------------------------------------------------------
    @property
    def map_range(self) -> int:
        """The map's vertical range in ms either side of the beats: 60 or 100."""
        return self._library.sp_map_range(self._song())

    def map_bmp(self, width: int = 600, height: int = 120) -> bytes:
        """The map of the last measurement as the bytes of a 24-bit BMP file."""
        song = self._song()
        for name, value in (("width", width), ("height", height)):
            if not isinstance(value, int) or not 0 < value <= _INT_MAX:
                raise ValueError(f"the map's {name} must be a positive whole number "
                                 f"of pixels, not {value!r}")
        if self._library.sp_choice_count(song) == 0:
            raise SyncprobeError("no map without a measurement: measure the song first",
                                 self.path)
        bmp = ctypes.POINTER(ctypes.c_ubyte)()
        size = self._library.sp_map_bmp(song, width, height, ctypes.byref(bmp))
        if size <= 0:
            raise SyncprobeError(f"cannot make a map of {width} x {height} pixels "
                                 "(too large, or out of memory)", self.path)
        return ctypes.string_at(bmp, size)

    def write_map(self, path: Union[str, os.PathLike], width: int = 600,
                  height: int = 120) -> None:
        """Writes the map as a BMP file. The file is replaced whole or not at
        all; OSError names it when it cannot be written."""
        data = self.map_bmp(width, height)
        path = os.fspath(path)
        folder, name = os.path.split(path)
        temporary = os.path.join(folder, f".{name}.{os.getpid()}.{secrets.token_hex(4)}.tmp")
        # Created like any new file (the umask applies), then put in place.
        handle = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL
                         | getattr(os, "O_BINARY", 0), 0o666)
        try:
            with os.fdopen(handle, "wb") as file:
                file.write(data)
            os.replace(temporary, path)
        except BaseException:
            try:
                os.unlink(temporary)
            except OSError:
                pass
            raise
