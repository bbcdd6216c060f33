"""Plots and the one-page report, drawn without a display."""

import numpy as np
import pytest
import soundfile

import matplotlib

matplotlib.use("Agg")

import psyquant  # noqa: E402
from psyquant import plots, report  # noqa: E402
from psyquant.__main__ import main  # noqa: E402
from conftest import am_tone, requires  # noqa: E402

ALL_METRICS = ("pq_loudness_stationary", "pq_loudness_time", "pq_sharpness_din",
               "pq_roughness_dw", "pq_tonality_aures", "pq_ecma_tonal_analysis",
               "pq_roughness_ecma")

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


@pytest.fixture(scope="module")
def tone_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("report") / "am tone.wav"
    # 0.5 s of a 70 Hz modulated 1 kHz tone, peak 0.5 of full scale, at 44.1 kHz.
    signal = am_tone(1000.0, 70.0, 0.0, 0.5)
    signal = 0.5 * signal / np.max(np.abs(signal))
    soundfile.write(str(path), signal[: int(0.5 * 44100)], 44100, subtype="PCM_16")
    return path


@requires(*ALL_METRICS)
def test_report_png_from_the_command_line(tone_file, tmp_path, capsys):
    output = tmp_path / "report.png"
    assert main(["report", str(tone_file), "-o", str(output), "--full-scale-db", "100",
                 "--dpi", "60"]) == 0
    assert output.read_bytes()[:8] == PNG_SIGNATURE
    captured = capsys.readouterr()
    assert captured.out.strip() == str(output)
    # Progress on standard error, ending at 100 % once the analysis is done.
    assert captured.err.strip().splitlines()[-1].endswith("analysed 100 %")


@requires(*ALL_METRICS)
def test_report_page_shows_every_metric_and_its_title(tone_file, tmp_path):
    output = tmp_path / "report.svg"
    analysis = report.render_report(tone_file, output, full_scale_db=100.0)
    assert not analysis.unavailable
    svg = output.read_text()
    # The title names the file and the calibration; the table its values.
    assert "am tone.wav" in svg and "100 dB SPL" in svg
    for label in ("Loudness (ISO 532-1)", "Specific loudness", "Sharpness (DIN 45692)",
                  "Roughness", "Specific roughness (ECMA-418-2)", "Tonality (Aures)",
                  "Specific tonality (ECMA-418-2)", "N5", "phon", "asper", "acum"):
        assert label in svg, label
    assert f"{analysis.loudness_time.n5:.4g}" in svg


@requires(*ALL_METRICS)
def test_a_signal_too_short_for_some_metrics_still_gets_a_page(tmp_path):
    path = tmp_path / "short.wav"
    soundfile.write(str(path), 0.1 * np.sin(np.arange(9000) * 0.13), 48000)
    analysis = report.render_report(path, tmp_path / "short.pdf")
    assert analysis.loudness is not None and analysis.roughness_dw is None
    assert set(analysis.unavailable) == {"roughness_dw", "tonality_aures", "tonality_ecma",
                                         "roughness_ecma"}
    assert np.isnan(analysis.summary()["roughness_ecma_asper"])
    assert (tmp_path / "short.pdf").read_bytes()[:4] == b"%PDF"


def test_a_file_where_every_metric_fails_gives_no_page_and_exit_status_1(tmp_path, capsys):
    path = tmp_path / "nan.wav"
    samples = 0.1 * np.sin(np.arange(48000) * 0.13)
    samples[100] = np.nan                      # every analyser refuses the chunk
    soundfile.write(str(path), samples, 48000, subtype="DOUBLE")
    output = tmp_path / "nan.png"
    assert main(["report", str(path), "-o", str(output)]) == 1
    error = capsys.readouterr().err
    assert "no metric could be computed" in error and "NaN" in error
    assert not output.exists()


def test_a_long_recording_is_drawn_decimated_and_the_page_says_so(tone_file, tmp_path):
    result = psyquant.analyse_file(tone_file, full_scale_db=100.0, map_columns=40)
    analysis = result.channels[0]
    assert analysis.loudness_time.map_step > 1
    figure = report.report_figure(analysis, "long", result)
    output = tmp_path / "long.svg"
    figure.savefig(output, format="svg")
    text = output.read_text()
    assert "decimated for drawing" in text and "Colour scales: fixed" in text
    # Every time panel spans the recording.
    for ax in figure.axes:
        if ax.get_xlabel() == "Time / s":
            assert ax.get_xlim() == (0.0, analysis.duration)


def test_tonal_frequency_is_marked_only_in_tonal_frames():
    from types import SimpleNamespace

    time = np.arange(10000) * 256 / 48000
    tonality = np.full(10000, 0.05)            # noise: never marked
    tonality[4000:4100] = 2.0                  # a tone for 0.5 s
    result = SimpleNamespace(time=time, tonality=tonality,
                             tonality_frequency=np.full(10000, 1000.0))
    marked_time, marked_frequency = plots.tonal_dots(result, most=500)
    assert marked_time.size and np.all((marked_time >= time[4000]) & (marked_time <= time[4099]))
    assert np.all(marked_frequency == 1000.0)
    assert plots.tonal_dots(result, most=20)[0].size == 1


def test_long_series_are_drawn_as_their_range_per_bin():
    values = np.sin(np.arange(100000) * 0.01)
    time, low, high, step = plots.series_envelope(np.arange(100000.0), values, points=1000)
    assert step == 100 and low.size == high.size == time.size == 1000
    assert np.all(low <= high) and high.max() == values.max() and low.min() == values.min()
    assert plots.series_envelope(np.arange(10.0), values[:10])[3] == 1


def test_command_line_errors_are_reported_not_raised(tmp_path, capsys):
    assert main(["report", str(tmp_path / "missing.wav"), "-o", str(tmp_path / "r.png")]) == 1
    assert "missing.wav" in capsys.readouterr().err
    assert main(["report", str(tmp_path / "missing.wav"), "-o", str(tmp_path / "r.bmp")]) == 1
    assert "png, pdf, svg" in capsys.readouterr().err


@requires(*ALL_METRICS)
def test_plots_label_their_axes_with_units():
    from matplotlib.figure import Figure

    signal = am_tone(1000.0, 70.0, 70.0, 0.5)
    analysis = psyquant.analyse(signal)
    figure = Figure()
    axes = figure.subplots(2, 4).ravel()
    drawn = [
        plots.plot_loudness(analysis.loudness_time, ax=axes[0]),
        plots.plot_specific_loudness(analysis.loudness_time, ax=axes[1]),
        plots.plot_sharpness(analysis.sharpness, ax=axes[2]),
        plots.plot_roughness(analysis.roughness_dw, analysis.roughness_ecma, ax=axes[3]),
        plots.plot_roughness_map(analysis.roughness_ecma, ax=axes[4]),
        plots.plot_tonality(analysis.tonality_aures, ax=axes[5]),
        plots.plot_tonality_map(analysis.tonality_ecma, ax=axes[6]),
    ]
    for ax in drawn:
        assert ax.get_xlabel() == "Time / s"
        assert " / " in ax.get_ylabel()
    assert "sone" in axes[0].get_ylabel() and "Bark" in axes[1].get_ylabel()
    # N5 is marked on the loudness plot.
    assert any(line.get_label().startswith("N5 =") for line in axes[0].get_lines())
    # Maps use perceptually uniform colour maps.
    for ax in (axes[1], axes[4], axes[6]):
        assert ax.images[0].get_cmap().name in ("viridis", "magma", "cividis", "inferno")


def _figure_texts(figure):
    texts = [text.get_text() for text in figure.texts]
    for ax in figure.axes:
        texts += [text.get_text() for text in ax.texts]
    return texts


@requires(*ALL_METRICS)
def test_the_page_says_where_daniel_weber_roughness_holds_and_lists_ecma_roughness_first(
        tone_file):
    result = psyquant.analyse_file(tone_file, full_scale_db=100.0)
    texts = _figure_texts(report.report_figure(result.channels[0], "title", result))
    assert any("made for stationary modulated sounds" in text for text in texts), texts
    assert texts.index("Roughness ECMA, R90") < texts.index("Roughness DW, mean")


def _drawn_tick_labels(axis):
    """The labels of the ticks within the axis's view: the others are not drawn."""
    low, high = sorted(axis.get_view_interval())
    slack = 1e-9 * (high - low)
    return [tick.label1 for tick in axis.get_major_ticks()
            if low - slack <= tick.get_loc() <= high + slack]


def _legend_faults(index, ax, renderer):
    """A legend outside its axes, over the axes' own labels, or so wide that one more
    digit in a value takes it over the y axis's labels: it leaves a fifth of the width."""
    legend = ax.get_legend()
    if legend is None:
        return []
    box, area = legend.get_window_extent(renderer), ax.get_window_extent(renderer)
    faults = []
    labels = [ax.title, ax.xaxis.label, ax.yaxis.label]
    labels += _drawn_tick_labels(ax.xaxis) + _drawn_tick_labels(ax.yaxis)
    for label in labels:
        if label.get_visible() and label.get_text() \
                and box.overlaps(label.get_window_extent(renderer)):
            faults.append(f"legend of axes {index} covers {label.get_text()!r}")
    if box.x0 < area.x0 - 1 or box.x1 > area.x1 + 1 or box.y0 < area.y0 - 1 \
            or box.y1 > area.y1 + 1:
        faults.append(f"legend of axes {index} reaches out of its axes")
    if box.width > 0.8 * area.width:
        faults.append(f"legend of axes {index} takes {box.width / area.width:.0%} of the width")
    return faults


def _text_boxes(figure):
    """(axes index, window extent) of every visible, non-empty text on the page."""
    renderer = figure.canvas.get_renderer()
    boxes = []
    for index, ax in enumerate(figure.axes):
        artists = [ax.title, ax._left_title, ax._right_title, ax.xaxis.label, ax.yaxis.label]
        artists += _drawn_tick_labels(ax.xaxis) + _drawn_tick_labels(ax.yaxis) + list(ax.texts)
        legend = ax.get_legend()
        if legend is not None:
            artists.append(legend)
        for artist in artists:
            if artist.get_visible() and (not hasattr(artist, "get_text") or artist.get_text()):
                boxes.append((index, artist.get_window_extent(renderer)))
    return boxes


def _page_faults(figure):
    """Texts of different panels that overlap, texts off the page, bars far from their maps."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    FigureCanvasAgg(figure).draw()
    page = figure.bbox
    boxes = _text_boxes(figure)
    faults = []
    for i, (first_axes, first) in enumerate(boxes):
        if first.x0 < page.x0 - 1 or first.x1 > page.x1 + 1 or first.y0 < page.y0 - 1 \
                or first.y1 > page.y1 + 1:
            faults.append(f"off the page: axes {first_axes} {first}")
        for second_axes, second in boxes[i + 1:]:
            if first_axes != second_axes and first.overlaps(second) \
                    and first.width > 0 and second.width > 0:
                faults.append(f"overlap: axes {first_axes} {first} and {second_axes} {second}")
    renderer = figure.canvas.get_renderer()
    for index, ax in enumerate(figure.axes):
        faults += _legend_faults(index, ax, renderer)
    dpi = figure.dpi
    for ax in figure.axes:
        bar = getattr(ax, "_colorbar", None)
        if bar is None:
            continue
        # The bar's gap to its map and the map's labels: no more than a quarter inch.
        for image_axes in figure.axes:
            if any(image is bar.mappable for image in image_axes.images):
                own, near = ax.get_window_extent(renderer), image_axes.get_tightbbox(renderer)
                gap = max(own.x0 - near.x1, near.x0 - own.x1, own.y0 - near.y1,
                          near.y0 - own.y1)
                if gap > 0.25 * dpi:
                    faults.append(f"colourbar {gap / dpi:.2f} in from its map")
    return faults


LONG_RECORDING_S = 47 * 60.0


def _repeated(result, seconds, columns):
    """A result of `seconds` made by repeating the frames of a short one: every series at
    its own frame step, and every map (a 2-D array of one row per frame) as a long
    analysis keeps it, at most `columns` means of consecutive frames."""
    import dataclasses

    time = np.asarray(result.time)
    step_s = time[1] - time[0]
    frames = int(round((seconds - time[0]) / step_s)) + 1
    long_time = time[0] + step_s * np.arange(frames)
    map_step = int(np.ceil(frames / columns))
    changes = {"time": long_time}
    for field in dataclasses.fields(result):
        value = getattr(result, field.name)
        if field.name == "time" or not isinstance(value, np.ndarray) \
                or value.shape[:1] != time.shape:
            continue
        rows = frames if value.ndim == 1 else -(-frames // map_step)
        changes[field.name] = value[np.arange(rows) % time.size]
        if value.ndim == 2:
            changes.update(map_time=long_time[::map_step], map_step=map_step)
    return dataclasses.replace(result, **changes), changes.get("map_step", 1)


@pytest.fixture(scope="module")
def long_page(tmp_path_factory):
    """The analysis of a 47-minute recording of noise and a slowly modulated tone, made
    from 3 s analysed in full: analysing it whole would take many minutes."""
    import dataclasses

    from conftest import white_noise

    path = tmp_path_factory.mktemp("long") / "long.wav"
    signal = white_noise(60.0, 3.0) + am_tone(500.0, 4.0, 55.0, 3.0)
    soundfile.write(str(path), signal / 4.0, 48000, subtype="FLOAT")
    short = psyquant.analyse_file(path, pa_per_unit=4.0, map_columns=None)
    analysis = short.channels[0]
    results, steps = {}, {}
    for name in ("loudness_time", "sharpness", "roughness_dw", "tonality_aures",
                 "tonality_ecma", "roughness_ecma", "loudness_ecma"):
        result = getattr(analysis, name)
        if result is not None:
            results[name], step = _repeated(result, LONG_RECORDING_S, 600)
            if step > 1:
                steps[name] = step
    long = dataclasses.replace(analysis, duration=LONG_RECORDING_S, **results)
    return long, dataclasses.replace(short, channels=[long], map_steps=steps)


@requires(*ALL_METRICS)
@pytest.mark.parametrize("seconds", [0.2, 3.0, 11.0])
def test_the_page_has_no_overlaps_and_bars_sit_by_their_maps(tmp_path, seconds):
    path = tmp_path / "take.wav"
    signal = am_tone(1000.0, 70.0, 0.0, seconds)
    soundfile.write(str(path), 0.3 * signal / np.max(np.abs(signal)), 48000, subtype="PCM_16")
    result = psyquant.analyse_file(path, full_scale_db=100.0, map_columns=600)
    figure = report.report_figure(result.channels[0], "take.wav, a title", result)
    assert _page_faults(figure) == []
    notes = "\n".join(text.get_text() for text in figure.texts)
    assert "Long recording" not in notes and "Colour scales" in notes


@requires(*ALL_METRICS)
def test_the_page_of_a_47_minute_recording_has_no_overlaps(long_page):
    analysis, result = long_page
    assert analysis.loudness_time.time[-1] == pytest.approx(LONG_RECORDING_S, abs=0.01)
    assert analysis.loudness_time.specific.shape[0] <= 600
    figure = report.report_figure(analysis, "long.wav, a title", result)
    assert _page_faults(figure) == []
    for ax in figure.axes:
        if ax.get_xlabel() == "Time / s" and not hasattr(ax, "_colorbar"):
            assert ax.get_xlim() == (0.0, LONG_RECORDING_S)


def test_a_short_recording_is_not_called_long():
    from psyquant.analysis import FileAnalysis  # noqa: F401

    class Steps:
        map_steps = {"tonality_ecma": 4}
        warnings: list = []

    class Empty:
        warnings: list = []
        unavailable: dict = {}

    notes = report._notes(Empty(), Steps(), "fixed")
    assert "Long recording" not in notes and "decimated for drawing" in notes


@requires(*ALL_METRICS)
def test_plots_take_a_whole_analysis_and_reprs_stay_short(tone_file):
    result = psyquant.analyse_file(tone_file, full_scale_db=100.0)
    analysis = result.channels[0]
    for plot in (plots.plot_loudness, plots.plot_specific_loudness, plots.plot_sharpness,
                 plots.plot_roughness, plots.plot_roughness_map, plots.plot_tonality,
                 plots.plot_tonality_map):
        assert plot(analysis).has_data(), plot.__name__
    assert plots.plot_loudness(result).has_data()
    # Arrays print as their shapes: a page of numbers helps nobody.
    for value in (result, analysis, analysis.tonality_ecma):
        text = repr(value)
        assert len(text) < 4000 and "array(shape=" in text, text[:200]
