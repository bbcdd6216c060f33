"""Plots of the metric results (matplotlib).

Every function takes a result object and an optional ``ax``; without one it
draws into a new figure of ``matplotlib.pyplot``. It returns the axes.
Axes carry their units; maps use perceptually uniform colour maps
(viridis for loudness, magma for roughness, cividis for tonality).
"""

import numpy as np

from .metrics import ecma_bark_of_frequency

LOUDNESS_COLOUR_MAP = "viridis"
ROUGHNESS_COLOUR_MAP = "magma"
TONALITY_COLOUR_MAP = "cividis"

_HZ_TICKS = (100, 200, 500, 1000, 2000, 5000, 10000)
_CENTRE_SCALE_HZ = 506.3590852904821
_BARK_SLOPE = 0.1618


def _axes(ax):
    if ax is None:
        import matplotlib.pyplot as plt

        _, ax = plt.subplots()
    return ax


def _cell_extent(x, y):
    """imshow extent that centres each cell on its frame time and band."""
    def edges(values):
        values = np.asarray(values, dtype=np.float64)
        step = values[1] - values[0] if values.size > 1 else 1.0
        return values[0] - step / 2, values[-1] + step / 2
    x0, x1 = edges(x)
    y0, y1 = edges(y)
    return [x0, x1, y0, y1]


def _map(ax, time, bands, values, colour_map, label, hz_axis=False):
    image = ax.imshow(np.asarray(values).T, origin="lower", aspect="auto",
                      interpolation="nearest", cmap=colour_map, extent=_cell_extent(time, bands))
    # Room for the frequency axis between the map and its colour bar.
    ax.figure.colorbar(image, ax=ax, label=label, pad=0.15 if hz_axis else 0.03)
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


def plot_loudness(loudness_time, ax=None):
    """Loudness over time (sone) with N5 and N10 marked."""
    ax = _axes(ax)
    ax.plot(loudness_time.time, loudness_time.loudness, color="C0", lw=1.0, label="N(t)")
    ax.axhline(loudness_time.n5, color="C3", ls="--", lw=1.0,
               label=f"N5 = {loudness_time.n5:.3g} sone")
    ax.axhline(loudness_time.n10, color="C1", ls=":", lw=1.0,
               label=f"N10 = {loudness_time.n10:.3g} sone")
    ax.set_xlabel("Time / s")
    ax.set_ylabel("Loudness / sone")
    ax.set_title("Loudness (ISO 532-1)")
    ax.set_ylim(bottom=0)
    ax.legend(loc="lower right", fontsize="small")
    return ax


def plot_specific_loudness(loudness_time, ax=None):
    """Specific loudness map: time by Bark, sone/Bark."""
    ax = _axes(ax)
    _map(ax, loudness_time.time, loudness_time.bark, loudness_time.specific,
         LOUDNESS_COLOUR_MAP, "Specific loudness / (sone/Bark)")
    ax.set_ylabel("Critical-band rate / Bark")
    ax.set_title("Specific loudness")
    return ax


def plot_sharpness(sharpness, ax=None):
    """Sharpness of the 2 ms patterns over time (acum), with the stationary value."""
    ax = _axes(ax)
    ax.plot(sharpness.time, sharpness.sharpness, color="C2", lw=1.0, label="S(t)")
    ax.axhline(sharpness.stationary, color="k", ls="--", lw=1.0,
               label=f"stationary {sharpness.stationary:.3g} acum")
    ax.set_xlabel("Time / s")
    ax.set_ylabel("Sharpness / acum")
    ax.set_title("Sharpness (DIN 45692)")
    ax.set_ylim(bottom=0)
    ax.legend(loc="lower right", fontsize="small")
    return ax


def plot_roughness(roughness_dw=None, roughness_ecma=None, ax=None):
    """Daniel-Weber and ECMA-418-2 roughness over time (asper), either or both."""
    ax = _axes(ax)
    if roughness_dw is not None:
        ax.plot(roughness_dw.time, roughness_dw.roughness, "o-", color="C4", ms=3, lw=1.0,
                label=f"Daniel-Weber (mean {roughness_dw.mean:.3g} asper)")
    if roughness_ecma is not None:
        ax.plot(roughness_ecma.time, roughness_ecma.roughness, color="C5", lw=1.0,
                label=f"ECMA-418-2 (R90 {roughness_ecma.representative:.3g} asper)")
    ax.set_xlabel("Time / s")
    ax.set_ylabel("Roughness / asper")
    ax.set_title("Roughness")
    ax.set_ylim(bottom=0)
    ax.legend(loc="lower right", fontsize="small")
    return ax


def plot_roughness_map(roughness_ecma, ax=None):
    """ECMA-418-2 specific roughness map: time by band, asper/Bark_HMS."""
    ax = _axes(ax)
    _map(ax, roughness_ecma.time, roughness_ecma.bark_hms, roughness_ecma.specific,
         ROUGHNESS_COLOUR_MAP, "Specific roughness / (asper/Bark_HMS)", hz_axis=True)
    ax.set_ylabel("Critical-band rate / Bark_HMS")
    ax.set_title("Specific roughness (ECMA-418-2)")
    _hz_axis(ax)
    return ax


def plot_tonality(tonality_aures, ax=None):
    """Aures tonality over time (tu)."""
    ax = _axes(ax)
    ax.plot(tonality_aures.time, tonality_aures.tonality, "o-", color="C6", ms=3, lw=1.0,
            label=f"Aures (mean {tonality_aures.mean:.3g} tu)")
    ax.set_xlabel("Time / s")
    ax.set_ylabel("Tonality / tu")
    ax.set_title("Tonality (Aures)")
    ax.set_ylim(bottom=0)
    ax.legend(loc="lower right", fontsize="small")
    return ax


def plot_tonality_map(tonality_ecma, ax=None):
    """ECMA-418-2 specific tonality map (time by band, tu/Bark_HMS) with the tonal frequency.

    The tonal frequency of each frame's most tonal band is drawn over the
    map where the frame's tonality exceeds 0.02 tu.
    """
    ax = _axes(ax)
    _map(ax, tonality_ecma.time, tonality_ecma.bark_hms, tonality_ecma.specific_tonality,
         TONALITY_COLOUR_MAP, "Specific tonality / (tu/Bark_HMS)", hz_axis=True)
    tonal = tonality_ecma.tonality > 0.02
    if np.any(tonal):
        ax.plot(tonality_ecma.time[tonal],
                ecma_bark_of_frequency(tonality_ecma.tonality_frequency[tonal]), ".",
                color="w", ms=2, label="tonal frequency")
        ax.legend(loc="upper right", fontsize="small")
    ax.set_ylim(tonality_ecma.bark_hms[0] - 0.25, tonality_ecma.bark_hms[-1] + 0.25)
    ax.set_ylabel("Critical-band rate / Bark_HMS")
    ax.set_title("Specific tonality (ECMA-418-2)")
    _hz_axis(ax)
    return ax
