"""Plots of the metric results (matplotlib).

Every function takes a result object and an optional ``ax``; without one it
draws into a new figure of ``matplotlib.pyplot``. It returns the axes.
Axes carry their units; maps use perceptually uniform colour maps
(viridis for loudness, magma for roughness, cividis for tonality).

Colour scales: ``scale="fixed"`` (the default) draws every map of a kind on
the same scale (FIXED_SCALES), so that a noise at 0.05 tu does not look as
tonal as a tone at 3 tu; values above the scale take its top colour and the
colour bar says so with an arrow. ``scale="auto"`` fits the scale to the
data. Series longer than SERIES_POINTS are drawn as the range (minimum to
maximum) over consecutive frames; maps of a long file hold means over
consecutive frames (``result.map_step``).
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Optional, Tuple

import numpy as np
from numpy.typing import ArrayLike

from .metrics import (RoughnessDW, RoughnessECMA, Sharpness, TimeVaryingLoudness,
                      TonalityAures, TonalityECMA, ecma_bark_of_frequency)

if TYPE_CHECKING:
    from matplotlib.axes import Axes

LOUDNESS_COLOUR_MAP = "viridis"
ROUGHNESS_COLOUR_MAP = "magma"
TONALITY_COLOUR_MAP = "cividis"

# Fixed colour scales of the maps, per unit of critical-band rate, drawn on
# a square-root scale: the top is loud music (broadband 95 dB SPL reaches
# about 10 sone/Bark), and a tenth of it, speech at conversational level,
# still lies a third of the way up.
FIXED_SCALES = {
    "specific_loudness": (0.0, 10.0),    # sone/Bark
    "specific_roughness": (0.0, 0.5),    # asper_HMS/Bark_HMS
    "specific_tonality": (0.0, 3.0),     # tu_HMS/Bark_HMS
}
FIXED_SCALE_GAMMA = 0.5  # the colour follows the square root of the value
TONAL_DOT_THRESHOLD_TU = 0.1  # frames drawn with their tonal frequency
SERIES_POINTS = 4000          # longest series drawn point by point
DOTS = 1500                   # most tonal-frequency dots

_HZ_TICKS = (100, 200, 500, 1000, 2000, 5000, 10000)
_CENTRE_SCALE_HZ = 506.3590852904821
_BARK_SLOPE = 0.1618


def _value(value: float, unit: str) -> str:
    from .analysis import format_value

    return format_value(value, unit)


def _axes(ax):
    if ax is None:
        import matplotlib.pyplot as plt

        _, ax = plt.subplots()
    return ax


def _cell_extent(x, y, step=None):
    """imshow extent that centres each cell on its frame time and band."""
    def edges(values, width=None):
        values = np.asarray(values, dtype=np.float64)
        if width is None:
            width = values[1] - values[0] if values.size > 1 else 1.0
        return values[0] - width / 2, values[-1] + width / 2
    x = np.asarray(x, dtype=np.float64)
    if step is not None and x.size > 1:
        width = x[1] - x[0]
        x0, x1 = x[0], x[-1] + width  # a cell spans its frames
    else:
        x0, x1 = edges(x)
    y0, y1 = edges(y)
    return [x0, x1, y0, y1]


def _map(ax, result, time_field, values, colour_map, label, scale_name, scale, hz_axis=False):
    time = getattr(result, "map_time", None)
    step = getattr(result, "map_step", 1)
    if time is None:
        time = getattr(result, time_field)
        step = None
    values = np.asarray(values)
    from matplotlib.colors import Normalize, PowerNorm

    if scale == "fixed":
        low, high = FIXED_SCALES[scale_name]
        norm: Normalize = PowerNorm(FIXED_SCALE_GAMMA, vmin=low, vmax=high)
        scale_text = f"fixed square-root scale, {low:g} to {high:g}"
    else:
        low, high = 0.0, max(float(np.max(values)) if values.size else 1.0, 1e-12)
        norm = Normalize(vmin=low, vmax=high)
        scale_text = "scale fitted to data"
    bands = result.bark if hasattr(result, "bark") else result.bark_hms
    image = ax.imshow(values.T, origin="lower", aspect="auto", interpolation="nearest",
                      cmap=colour_map, norm=norm, extent=_cell_extent(time, bands, step))
    extend = "max" if values.size and float(np.max(values)) > high else "neither"
    # Above its own map: bars at the right would line up in their column,
    # beyond the widest Hz axis, far from a map without one.
    bar = ax.figure.colorbar(image, ax=ax, extend=extend, location="top", fraction=0.06,
                             pad=0.02, aspect=40)
    bar.set_label(f"{label} ({scale_text})", fontsize="x-small")
    bar.ax.tick_params(labelsize="x-small")
    ax.set_xlabel("Time / s")
    return image


def _hz_axis(ax):
    """A right-hand axis in Hz beside a Bark_HMS axis."""
    def bark_to_hz(z):
        return np.sinh(np.asarray(z, dtype=np.float64) * _BARK_SLOPE) * _CENTRE_SCALE_HZ

    def hz_to_bark(f):
        return np.arcsinh(np.asarray(f, dtype=np.float64) / _CENTRE_SCALE_HZ) / _BARK_SLOPE

    secondary = ax.secondary_yaxis("right", functions=(bark_to_hz, hz_to_bark))
    secondary.set_yticks(_HZ_TICKS)
    secondary.set_yticklabels([f"{f / 1000:g}k" if f >= 1000 else f"{f:g}" for f in _HZ_TICKS])
    secondary.set_ylabel("Frequency / Hz")
    return secondary


def series_envelope(time: ArrayLike, values: ArrayLike, points: int = SERIES_POINTS
                    ) -> Tuple[np.ndarray, np.ndarray, np.ndarray, int]:
    """(time, low, high, step): the range of `values` over bins of `step` frames.

    step is 1 (and low = high = values) for a series of at most `points`.
    """
    time = np.asarray(time, dtype=np.float64)
    values = np.asarray(values, dtype=np.float64)
    if values.size <= points:
        return time, values, values, 1
    step = int(np.ceil(values.size / points))
    whole = values.size // step * step
    low = values[:whole].reshape(-1, step).min(axis=1)
    high = values[:whole].reshape(-1, step).max(axis=1)
    if whole < values.size:
        low = np.append(low, values[whole:].min())
        high = np.append(high, values[whole:].max())
    return time[::step][:low.size], low, high, step


def _series(ax, time, values, colour, label, marker=None, zorder=2):
    """Draws a series, as its range over bins when it is long; returns the bin size."""
    t, low, high, step = series_envelope(time, values)
    if step == 1:
        style = dict(marker=marker, ms=3) if marker and len(values) <= 200 else {}
        ax.plot(t, values, color=colour, lw=1.0, label=label, zorder=zorder, **style)
    else:
        # The range on a line of its own: a legend of a long recording stays
        # as narrow as that of a short one.
        ax.fill_between(t, low, high, color=colour, lw=0.6, alpha=0.85, step="post",
                        label=f"{label},\nrange per {step} frames", zorder=zorder)
    return step


def _headroom(ax, values, ignore_before: Optional[Tuple[np.ndarray, float]] = None,
              least: float = 0.0):
    """y from 0 to 1.3 times the largest value: room for the legend above the data.

    The top is at least `least`, so that a value near zero is not blown up to
    look large. With `ignore_before` = (time, t0), values before t0 (an onset
    transient) do not set the scale; a note says when they are cut off.
    """
    values = np.asarray(values, dtype=np.float64)
    shown = values
    if ignore_before is not None:
        time, start = ignore_before
        later = values[np.asarray(time) >= start]
        if later.size:
            shown = later
    top = float(np.max(shown)) if shown.size else 1.0
    top = max(1.3 * top, least) if top > 0 else max(least, 1.0)
    ax.set_ylim(0.0, top)
    if values.size and float(np.max(values)) > top:
        ax.text(0.01, 0.03, f"onset up to {float(np.max(values)):.3g}, off the scale",
                transform=ax.transAxes, fontsize="x-small", va="bottom", color="0.3")


def _from_analysis(value: Any, name: str) -> Any:
    """The result `name` of an Analysis (of a FileAnalysis: its first channel's); a result as given.

    So each plot takes a whole analysis as well as the result it draws.
    """
    channels = getattr(value, "channels", None)
    if isinstance(channels, list) and channels:
        value = channels[0]
    if hasattr(value, "unavailable") and hasattr(value, "levels"):
        result = getattr(value, name)
        if result is None:
            raise ValueError(f"the analysis has no {name.replace('_', ' ')}: "
                             f"{value.unavailable.get(name, 'not computed')}")
        return result
    return value


def plot_loudness(loudness_time: TimeVaryingLoudness, ax: Optional["Axes"] = None) -> "Axes":
    """Loudness over time (sone) with N5 and N10 marked (of a result or an Analysis)."""
    loudness_time = _from_analysis(loudness_time, "loudness_time")
    ax = _axes(ax)
    _series(ax, loudness_time.time, loudness_time.loudness, "C0", "N(t)")
    ax.axhline(loudness_time.n5, color="C3", ls="--", lw=1.0,
               label=f"N5 = {_value(loudness_time.n5, 'sone')} sone")
    ax.axhline(loudness_time.n10, color="C1", ls=":", lw=1.0,
               label=f"N10 = {_value(loudness_time.n10, 'sone')} sone")
    ax.set_xlabel("Time / s")
    ax.set_ylabel("Loudness / sone")
    ax.set_title("Loudness (ISO 532-1)")
    _headroom(ax, loudness_time.loudness, least=1.0)
    ax.legend(loc="upper right", fontsize="x-small", ncol=1)
    return ax


def plot_specific_loudness(loudness_time: TimeVaryingLoudness, ax: Optional["Axes"] = None,
                           scale: str = "fixed") -> "Axes":
    """Specific loudness map: time by Bark, sone/Bark."""
    loudness_time = _from_analysis(loudness_time, "loudness_time")
    ax = _axes(ax)
    _map(ax, loudness_time, "time", loudness_time.specific, LOUDNESS_COLOUR_MAP,
         "Specific loudness / (sone/Bark)", "specific_loudness", scale)
    ax.set_ylabel("Critical-band rate / Bark")
    ax.set_title("Specific loudness (ISO 532-1)")
    return ax


def plot_sharpness(sharpness: Sharpness, ax: Optional["Axes"] = None) -> "Axes":
    """Sharpness of the 2 ms patterns over time (acum), with the stationary value.

    The first 0.1 s (the onset of the filters) does not set the scale.
    """
    sharpness = _from_analysis(sharpness, "sharpness")
    ax = _axes(ax)
    _series(ax, sharpness.time, sharpness.sharpness, "C2", "S(t)")
    ax.axhline(sharpness.stationary, color="k", ls="--", lw=1.0,
               label=f"stationary {_value(sharpness.stationary, 'acum')} acum")
    ax.set_xlabel("Time / s")
    ax.set_ylabel("Sharpness / acum")
    ax.set_title("Sharpness (DIN 45692)")
    _headroom(ax, sharpness.sharpness, (sharpness.time, 0.1), least=1.0)
    ax.legend(loc="upper right", fontsize="x-small", ncol=1)
    return ax


def plot_roughness(roughness_dw: Optional[RoughnessDW] = None,
                   roughness_ecma: Optional[RoughnessECMA] = None,
                   ax: Optional["Axes"] = None) -> "Axes":
    """Daniel-Weber and ECMA-418-2 roughness over time (asper), either or both.

    An Analysis as the first argument gives both of its roughness results.
    """
    if hasattr(roughness_dw, "levels") or isinstance(getattr(roughness_dw, "channels", None),
                                                     list):
        whole: Any = roughness_dw
        channels = getattr(whole, "channels", None)
        whole = channels[0] if isinstance(channels, list) and channels else whole
        roughness_dw, roughness_ecma = whole.roughness_dw, whole.roughness_ecma
    ax = _axes(ax)
    drawn = []
    if roughness_ecma is not None:
        r90 = _value(roughness_ecma.representative, "asper_HMS")
        _series(ax, roughness_ecma.time, roughness_ecma.roughness, "C5",
                f"ECMA-418-2 (R90 {r90} asper_HMS)", zorder=3)
        drawn.append(roughness_ecma.roughness)
    if roughness_dw is not None:
        _series(ax, roughness_dw.time, roughness_dw.roughness, "C4",
                f"Daniel-Weber (mean {_value(roughness_dw.mean, 'asper')} asper)", marker="o", zorder=2)
        drawn.append(roughness_dw.roughness)
    ax.set_xlabel("Time / s")
    ax.set_ylabel("Roughness / asper, asper_HMS" if roughness_ecma is not None else "Roughness / asper")
    ax.set_title("Roughness")
    _headroom(ax, np.concatenate(drawn) if drawn else np.zeros(0), least=0.25)
    ax.legend(loc="upper right", fontsize="x-small")
    return ax


def plot_roughness_map(roughness_ecma: RoughnessECMA, ax: Optional["Axes"] = None,
                       scale: str = "fixed") -> "Axes":
    """ECMA-418-2 specific roughness map: time by band, asper_HMS/Bark_HMS."""
    roughness_ecma = _from_analysis(roughness_ecma, "roughness_ecma")
    ax = _axes(ax)
    _map(ax, roughness_ecma, "time", roughness_ecma.specific, ROUGHNESS_COLOUR_MAP,
         "Specific roughness / (asper_HMS/Bark_HMS)", "specific_roughness", scale, hz_axis=True)
    ax.set_ylabel("Critical-band rate / Bark_HMS")
    ax.set_title("Specific roughness (ECMA-418-2)")
    _hz_axis(ax)
    return ax


def plot_tonality(tonality_aures: TonalityAures, ax: Optional["Axes"] = None) -> "Axes":
    """Aures tonality over time (tu)."""
    tonality_aures = _from_analysis(tonality_aures, "tonality_aures")
    ax = _axes(ax)
    _series(ax, tonality_aures.time, tonality_aures.tonality, "C6",
            f"Aures (mean {_value(tonality_aures.mean, 'tu')} tu)", marker="o")
    ax.set_xlabel("Time / s")
    ax.set_ylabel("Tonality / tu")
    ax.set_title("Tonality (Aures)")
    _headroom(ax, tonality_aures.tonality, least=1.0)
    ax.legend(loc="upper right", fontsize="x-small")
    return ax


def tonal_dots(tonality_ecma: TonalityECMA, threshold: float = TONAL_DOT_THRESHOLD_TU,
               most: int = DOTS) -> Tuple[np.ndarray, np.ndarray]:
    """(time, frequency) of the frames whose tonality reaches `threshold` tu.

    In a long recording, each bin of consecutive frames gives at most its
    most tonal frame, so that at most about `most` dots remain.
    """
    tonality = np.asarray(tonality_ecma.tonality)
    time = np.asarray(tonality_ecma.time)
    frequency = np.asarray(tonality_ecma.tonality_frequency)
    step = max(1, int(np.ceil(tonality.size / most)))
    chosen = []
    for start in range(0, tonality.size, step):
        best = start + int(np.argmax(tonality[start:start + step]))
        if tonality[best] >= threshold:
            chosen.append(best)
    indices = np.asarray(chosen, dtype=int)
    return time[indices], frequency[indices]


def plot_tonality_map(tonality_ecma: TonalityECMA, ax: Optional["Axes"] = None,
                      scale: str = "fixed") -> "Axes":
    """ECMA-418-2 specific tonality map (time by band, tu_HMS/Bark_HMS) with the tonal frequency.

    The tonal frequency of each frame's most tonal band is drawn over the
    map for the frames whose tonality reaches 0.1 tu.
    """
    tonality_ecma = _from_analysis(tonality_ecma, "tonality_ecma")
    ax = _axes(ax)
    _map(ax, tonality_ecma, "time", tonality_ecma.specific_tonality, TONALITY_COLOUR_MAP,
         "Specific tonality / (tu_HMS/Bark_HMS)", "specific_tonality", scale, hz_axis=True)
    time, frequency = tonal_dots(tonality_ecma)
    if time.size:
        ax.plot(time, ecma_bark_of_frequency(frequency), ".", color="C3", ms=2.5,
                label=f"tonal frequency (frames ≥ {TONAL_DOT_THRESHOLD_TU:g} tu)")
        ax.legend(loc="upper right", fontsize="x-small")
    ax.set_ylim(tonality_ecma.bark_hms[0] - 0.25, tonality_ecma.bark_hms[-1] + 0.25)
    ax.set_ylabel("Critical-band rate / Bark_HMS")
    ax.set_title("Specific tonality (ECMA-418-2)")
    _hz_axis(ax)
    return ax
