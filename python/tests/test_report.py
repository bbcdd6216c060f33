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
    assert capsys.readouterr().out.strip() == str(output)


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
