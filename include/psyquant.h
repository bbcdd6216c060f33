/*
 * psyquant: psychoacoustic metrics of calibrated sound.
 *
 * Conventions shared by every function of this header
 * ----------------------------------------------------
 * Signals   Mono sound pressure in pascals, as doubles, sampled at exactly
 *           PQ_SAMPLE_RATE (48000 Hz). Every signal function takes the rate
 *           and refuses any other with PQ_ERR_INVALID_SAMPLE_RATE. At most
 *           PQ_MAX_SAMPLES samples; some metrics accept fewer, as noted.
 * Units     Levels in dB re 20 micropascal; loudness in sone, specific
 *           loudness in sone per Bark; sharpness in acum; roughness in
 *           asper (ECMA-418-2: asper per Bark_HMS); tonality in tu.
 * Buffers   The caller owns every input and output array. An output array
 *           comes with its capacity, counted in doubles. Framed metrics have
 *           a *_frame_count function that tells the frame count of a signal
 *           length first; a too-small buffer is reported as
 *           PQ_ERR_OUTPUT_TOO_SMALL with the required frame count stored
 *           behind `frames`.
 * Status    Every function that can fail returns a pq_status: PQ_OK (0) or
 *           one of the codes 1 to 10 below. The codes are never renumbered
 *           within an ABI version; pq_status_string names each of them.
 *           Arguments are checked in a fixed order and the first failing
 *           check decides. Unless a function says otherwise, nothing is
 *           written to its outputs when it fails.
 * State     The one-shot functions keep nothing between calls and start no
 *           threads. The streaming analysers (at the end of this header)
 *           hold the state of one recording in an object the caller owns,
 *           and start worker threads only when pq_stream_settings.threads
 *           asks for them (the default is none). Nothing reads or writes
 *           files or prints.
 * Threads   Every function may be called from any number of threads at
 *           once, on different output buffers; one analyser is used by one
 *           thread at a time.
 *
 * Compiles as C99 and as C++.
 */
#ifndef PSYQUANT_H
#define PSYQUANT_H

#include <stddef.h>

#if defined(_WIN32) && !defined(PSYQUANT_STATIC)
#if defined(PSYQUANT_BUILDING)
#define PQ_API __declspec(dllexport)
#else
#define PQ_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define PQ_API __attribute__((visibility("default")))
#else
#define PQ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Status codes                                                             */
/* ------------------------------------------------------------------------ */

typedef int pq_status;

#define PQ_OK 0
#define PQ_ERR_NULL_POINTER 1
#define PQ_ERR_INVALID_ARGUMENT 2
#define PQ_ERR_INVALID_SAMPLE_RATE 3
#define PQ_ERR_INVALID_SOUND_FIELD 4
#define PQ_ERR_NON_FINITE_INPUT 5
#define PQ_ERR_INPUT_TOO_SHORT 6
#define PQ_ERR_OUTPUT_TOO_SMALL 7
#define PQ_ERR_SIZE_OVERFLOW 8
#define PQ_ERR_NO_MEMORY 9
#define PQ_ERR_NUMERICAL 10

/* ------------------------------------------------------------------------ */
/* Sound field and fixed sizes                                              */
/* ------------------------------------------------------------------------ */

typedef int pq_sound_field;

#define PQ_FIELD_FREE 0    /* free field, frontal incidence */
#define PQ_FIELD_DIFFUSE 1 /* diffuse field */

#define PQ_SAMPLE_RATE 48000
#define PQ_MAX_SAMPLES ((size_t)1152921504606846975ULL) /* 2^60 - 1 */
#define PQ_THIRD_OCTAVE_BANDS 28
#define PQ_BARK_POINTS 240

/* Planes of the ECMA-418-2 tonality output: plane p, frame f and band k
 * (0..52) of F frames are at index p * 53 * F + 53 * f + k. */
#define PQ_ECMA_BANDS 53
#define PQ_ECMA_TONAL_PLANES 5
#define PQ_ECMA_TONAL_LOUDNESS 0    /* specific tonal loudness, sone/Bark_HMS */
#define PQ_ECMA_NOISE_LOUDNESS 1    /* specific noise loudness, sone/Bark_HMS */
#define PQ_ECMA_TONAL_FREQUENCY 2   /* frequency of the tonal component, Hz */
#define PQ_ECMA_SPECIFIC_TONALITY 3 /* specific tonality, tu/Bark_HMS */
#define PQ_ECMA_SPECIFIC_LOUDNESS 4 /* combined specific loudness, sone/Bark_HMS */

/* ------------------------------------------------------------------------ */
/* Library information. These cannot fail. Returned pointers stay valid     */
/* while the library is loaded; do not write through them or free them.     */
/* ------------------------------------------------------------------------ */

/** ABI number of the library; 1 for this header. */
PQ_API int pq_abi_version(void);

/** Version text of the library, "major.minor.patch". */
PQ_API const char *pq_version_string(void);

/** Fixed English message of a status code, never null; "unknown status" for
 *  any value outside 0..10. */
PQ_API const char *pq_status_string(pq_status status);

/** The 28 nominal third-octave centre frequencies in Hz, 25 Hz to 12.5 kHz,
 *  in the band order of every third-octave level array. */
PQ_API const double *pq_third_octave_centres_hz(void);

/** The 240 Bark positions of a specific loudness pattern: element i is
 *  (i + 1) / 10 Bark, so 0.1 to 24.0 Bark. */
PQ_API const double *pq_bark_axis(void);

/** The sizes of the library's arrays, for bindings that read them rather
 *  than copy them: PQ_THIRD_OCTAVE_BANDS, PQ_BARK_POINTS, PQ_ECMA_BANDS and
 *  PQ_ECMA_TONAL_PLANES. Written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (any pointer null). */
PQ_API pq_status pq_array_sizes(size_t *third_octave_bands, size_t *bark_points, size_t *ecma_bands,
                                size_t *ecma_tonal_planes);

/* ------------------------------------------------------------------------ */
/* Loudness after ISO 532-1 (Zwicker method)                                */
/* ------------------------------------------------------------------------ */

/** Stationary loudness from 28 third-octave levels (dB re 20 uPa, bands of
 *  pq_third_octave_centres_hz).
 *  loudness  receives the total loudness in sone.
 *  specific  receives the 240-point specific loudness pattern in sone/Bark,
 *            or is null; specific_capacity is then 0, else at least 240.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (levels or loudness null);
 *          PQ_ERR_INVALID_ARGUMENT (level_count not 28, or a level of the
 *          bands 25 Hz to 250 Hz above 120 dB); PQ_ERR_INVALID_SOUND_FIELD;
 *          PQ_ERR_OUTPUT_TOO_SMALL (capacity does not match specific);
 *          PQ_ERR_NON_FINITE_INPUT; PQ_ERR_NUMERICAL. */
PQ_API pq_status pq_loudness_from_levels(const double *levels, size_t level_count,
                                         pq_sound_field sound_field, double *loudness,
                                         double *specific, size_t specific_capacity);

/** Stationary loudness of a whole signal (Pa, 48 kHz), measured with the
 *  ISO 532-1 third-octave filter bank.
 *  loudness  receives the total loudness in sone.
 *  specific  optional 240-point pattern in sone/Bark, with the capacity
 *            rules of pq_loudness_from_levels.
 *  Allocates nothing; its working state (about 1.6 kB) is on the stack.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_SOUND_FIELD;
 *          PQ_ERR_OUTPUT_TOO_SMALL; PQ_ERR_INVALID_SAMPLE_RATE;
 *          PQ_ERR_INPUT_TOO_SHORT (fewer than 256 samples);
 *          PQ_ERR_SIZE_OVERFLOW; PQ_ERR_NON_FINITE_INPUT;
 *          PQ_ERR_INVALID_ARGUMENT (a low band above 120 dB);
 *          PQ_ERR_NUMERICAL. */
PQ_API pq_status pq_loudness_stationary(const double *signal, size_t count, int sample_rate,
                                        pq_sound_field sound_field, double *loudness,
                                        double *specific, size_t specific_capacity);

/** Number of 2 ms frames of the time-varying loudness of `count` samples:
 *  (count - 1) / 96 + 1. `frames` is written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_SAMPLE_RATE;
 *          PQ_ERR_SIZE_OVERFLOW; PQ_ERR_INPUT_TOO_SHORT (count 0). */
PQ_API pq_status pq_loudness_time_frame_count(size_t count, int sample_rate, size_t *frames);

/** Time-varying loudness after ISO 532-1, one frame every 2 ms (96 samples),
 *  frame 0 at the first sample.
 *  loudness  receives F totals in sone (loudness_capacity >= F).
 *  specific  receives F patterns of 240 values in sone/Bark, frame after
 *            frame (specific_capacity >= 240 * F); mandatory.
 *  frames    set to 0 first; F on success and on PQ_ERR_OUTPUT_TOO_SMALL.
 *  The outputs are written only on success, so the call keeps one staging
 *  copy of them: 241 * 8 bytes per frame (964 kB per second of sound).
 *  The rest of its working memory does not grow with the signal and is at
 *  most the peak of pq_loudness_time_analyser_memory without threads;
 *  pq_loudness_time_analyser needs no staging copy.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_SAMPLE_RATE;
 *          PQ_ERR_SIZE_OVERFLOW; PQ_ERR_INPUT_TOO_SHORT;
 *          PQ_ERR_INVALID_SOUND_FIELD; PQ_ERR_OUTPUT_TOO_SMALL;
 *          PQ_ERR_NON_FINITE_INPUT; PQ_ERR_NO_MEMORY; PQ_ERR_NUMERICAL. */
PQ_API pq_status pq_loudness_time(const double *signal, size_t count, int sample_rate,
                                  pq_sound_field sound_field, double *loudness,
                                  size_t loudness_capacity, double *specific,
                                  size_t specific_capacity, size_t *frames);

/* ------------------------------------------------------------------------ */
/* Sharpness after DIN 45692                                                */
/* ------------------------------------------------------------------------ */

/** Sharpness in acum of a 240-point specific loudness pattern (sone/Bark,
 *  as produced by the loudness functions); 0 for an all-zero pattern.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_ARGUMENT
 *          (specific_count not 240, or a negative element);
 *          PQ_ERR_NON_FINITE_INPUT; PQ_ERR_NUMERICAL. */
PQ_API pq_status pq_sharpness_din(const double *specific, size_t specific_count, double *sharpness);

/* ------------------------------------------------------------------------ */
/* Roughness after Daniel and Weber                                         */
/* ------------------------------------------------------------------------ */

/** Number of roughness frames (0.2 s, every 0.1 s) of `count` samples:
 *  (count - 9600) / 4800 + 1. `frames` is written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_SAMPLE_RATE;
 *          PQ_ERR_SIZE_OVERFLOW (count above 2147483647);
 *          PQ_ERR_INPUT_TOO_SHORT (count below 9600). */
PQ_API pq_status pq_roughness_frame_count(size_t count, int sample_rate, size_t *frames);

/** Roughness in asper of each 0.2 s frame, frames every 0.1 s, after the
 *  model of Daniel and Weber: 1 kHz fully modulated at 70 Hz at 60 dB gives
 *  1 asper. Takes 9600 to 2147483647 samples; samples behind the last whole
 *  frame are checked but not analysed. Runs on the engine of
 *  pq_roughness_dw_analyser and needs its working memory plus one staging
 *  copy of the values (8 bytes per frame), since they are written on
 *  success only.
 *  roughness receives one value per frame (roughness_capacity >= frames),
 *            finite and not negative; written on success only.
 *  frames    receives the frame count on success and on
 *            PQ_ERR_OUTPUT_TOO_SMALL; otherwise it is not written.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_SAMPLE_RATE;
 *          PQ_ERR_SIZE_OVERFLOW; PQ_ERR_INPUT_TOO_SHORT;
 *          PQ_ERR_OUTPUT_TOO_SMALL; PQ_ERR_NON_FINITE_INPUT;
 *          PQ_ERR_NO_MEMORY; PQ_ERR_NUMERICAL. */
PQ_API pq_status pq_roughness_dw(const double *signal, size_t count, int sample_rate,
                                 double *roughness, size_t roughness_capacity, size_t *frames);

/* ------------------------------------------------------------------------ */
/* Tonality after Aures                                                     */
/* ------------------------------------------------------------------------ */

/** Number of tonality frames (0.25 s, every 0.125 s) of `count` samples:
 *  (count - 12000) / 6000 + 1. `frames` is written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_SAMPLE_RATE;
 *          PQ_ERR_SIZE_OVERFLOW (count above 2147483647);
 *          PQ_ERR_INPUT_TOO_SHORT (count below 12000). */
PQ_API pq_status pq_tonality_frame_count(size_t count, int sample_rate, size_t *frames);

/** Tonality after Aures, dimensionless (tu), of each 0.25 s frame, frames
 *  every 0.125 s; the sound field reaches only the loudness ratio. A 1 kHz
 *  tone of 60 dB has the tonality 1; a frame without tonal components has
 *  exactly 0. Samples after the last whole frame are not analysed, but
 *  they are checked for NaN and infinity like every other sample. Runs on
 *  the engine of pq_tonality_aures_analyser and needs its working memory
 *  plus one staging copy of the values (8 bytes per frame), since they are
 *  written on success only.
 *  tonality  receives one value per frame (tonality_capacity >= frames);
 *            written only on success.
 *  frames    receives the frame count on success and on
 *            PQ_ERR_OUTPUT_TOO_SMALL; otherwise it is not written.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_SAMPLE_RATE;
 *          PQ_ERR_SIZE_OVERFLOW (count above 2147483647);
 *          PQ_ERR_INPUT_TOO_SHORT; PQ_ERR_INVALID_SOUND_FIELD;
 *          PQ_ERR_OUTPUT_TOO_SMALL; PQ_ERR_NON_FINITE_INPUT;
 *          PQ_ERR_NO_MEMORY (also a failed transform); PQ_ERR_NUMERICAL
 *          (an overflowing spectrum, or a frame whose loudness the ISO 532-1
 *          model refuses, such as one above 120 dB in a band from 25 Hz to
 *          250 Hz). */
PQ_API pq_status pq_tonality_aures(const double *signal, size_t count, int sample_rate,
                                   pq_sound_field sound_field, double *tonality,
                                   size_t tonality_capacity, size_t *frames);

/* ------------------------------------------------------------------------ */
/* Tonality after the ECMA-418-2 hearing model                              */
/* ------------------------------------------------------------------------ */

/** Number of ECMA-418-2 tonality frames (256 samples each) of `count`
 *  samples: (count + 255) / 256 + 1. Sets *frames to 0 first.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_SAMPLE_RATE;
 *          PQ_ERR_INPUT_TOO_SHORT (count below 14592);
 *          PQ_ERR_SIZE_OVERFLOW. */
PQ_API pq_status pq_ecma_tonal_frame_count(size_t count, int sample_rate, size_t *frames);

/** ECMA-418-2 tonality: five planes of 53 bands per 256-sample frame (see
 *  PQ_ECMA_TONAL_LOUDNESS ... PQ_ECMA_SPECIFIC_LOUDNESS for layout and
 *  units); planes_capacity >= 5 * 53 * frames.
 *  frames    set to 0 first, to the frame count as soon as the signal
 *            length is accepted, and left so on every later failure.
 *  The planes are written as the analysis goes, so after a failure they
 *  may hold partial values. Runs on the engine of pq_ecma_tonal_analyser
 *  without threads (this call starts none): its working memory is at most
 *  the peak of pq_ecma_tonal_analyser_memory without threads, whatever the
 *  length of the signal.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_SAMPLE_RATE;
 *          PQ_ERR_INVALID_SOUND_FIELD; PQ_ERR_INPUT_TOO_SHORT;
 *          PQ_ERR_SIZE_OVERFLOW; PQ_ERR_OUTPUT_TOO_SMALL;
 *          PQ_ERR_NON_FINITE_INPUT; PQ_ERR_NO_MEMORY; PQ_ERR_NUMERICAL. */
PQ_API pq_status pq_ecma_tonal_analysis(const double *signal, size_t count, int sample_rate,
                                        pq_sound_field sound_field, double *planes,
                                        size_t planes_capacity, size_t *frames);

/* ------------------------------------------------------------------------ */
/* Roughness after the ECMA-418-2 hearing model                             */
/* ------------------------------------------------------------------------ */

/** Number of ECMA-418-2 roughness frames (960 samples, 50 per second) of
 *  `count` samples: count / 960 + 1. Sets *frames to 0 first.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_SAMPLE_RATE;
 *          PQ_ERR_INPUT_TOO_SHORT (count below 15360);
 *          PQ_ERR_SIZE_OVERFLOW. */
PQ_API pq_status pq_ecma_roughness_frame_count(size_t count, int sample_rate, size_t *frames);

/** ECMA-418-2 specific roughness in asper per Bark_HMS: 53 bands per frame,
 *  frame s band z at index 53 * s + z (roughness_capacity >= 53 * frames).
 *  Half the sum of a frame's 53 values is its roughness in asper.
 *  frames    set to 0 first, to the frame count as soon as the signal
 *            length is accepted, and left so on every later failure.
 *  The frames are written into `roughness` as the analysis makes them
 *  final, so after PQ_ERR_NUMERICAL it may hold partial values; after any
 *  other failure it is left alone.
 *  Runs on the engine of pq_ecma_roughness_analyser without threads (this
 *  call starts none): its working memory is at most the peak of
 *  pq_ecma_roughness_analyser_memory without threads, whatever the length
 *  of the signal; no staging copy of the output. PQ_ERR_NO_MEMORY when it
 *  cannot be had.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_SAMPLE_RATE;
 *          PQ_ERR_INVALID_SOUND_FIELD; PQ_ERR_INPUT_TOO_SHORT;
 *          PQ_ERR_SIZE_OVERFLOW; PQ_ERR_OUTPUT_TOO_SMALL;
 *          PQ_ERR_NON_FINITE_INPUT; PQ_ERR_NO_MEMORY; PQ_ERR_NUMERICAL. */
PQ_API pq_status pq_roughness_ecma(const double *signal, size_t count, int sample_rate,
                                   pq_sound_field sound_field, double *roughness,
                                   size_t roughness_capacity, size_t *frames);

/* ------------------------------------------------------------------------ */
/* Sound level after IEC 61672-1                                            */
/* ------------------------------------------------------------------------ */
/*
 * Frequency weightings A and C are digital filters at 48 kHz designed from
 * the analytic weighting functions of IEC 61672-1, 0 dB at 1 kHz; Z is no
 * weighting. They follow the analytic weightings within 0.1 dB from 10 Hz
 * to 12.5 kHz and fall below them by 0.33 dB at 16 kHz and 0.82 dB at
 * 20 kHz, inside the class 1 limits at every nominal frequency. The time
 * weightings F (125 ms) and S (1 s) average the squared weighted pressure
 * exponentially, starting from zero at the first sample.
 * Every level is in dB re 20 uPa and at least PQ_LEVEL_FLOOR_DB: a level
 * below it, digital silence included, reads PQ_LEVEL_FLOOR_DB, so that
 * every result is finite.
 */

/** Lowest level reported, in dB re 20 uPa (2e-15 Pa): the value of silence. */
#define PQ_LEVEL_FLOOR_DB (-200.0)

/** The levels, in dB re 20 uPa, within which the loudness, roughness and
 *  tonality models hold: LZeq from PQ_MODEL_LOWEST_LZEQ_DB to
 *  PQ_MODEL_HIGHEST_LZEQ_DB, LZpeak up to PQ_MODEL_HIGHEST_LZPEAK_DB. The
 *  metrics do not refuse a signal outside them; a report warns. */
#define PQ_MODEL_LOWEST_LZEQ_DB 0.0
#define PQ_MODEL_HIGHEST_LZEQ_DB 120.0
#define PQ_MODEL_HIGHEST_LZPEAK_DB 140.0

/** PQ_LEVEL_FLOOR_DB and the model's level range, for bindings that read
 *  them rather than copy them. Written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (any pointer null). */
PQ_API pq_status pq_level_limits(double *floor_db, double *lowest_model_lzeq_db,
                                 double *highest_model_lzeq_db, double *highest_model_lzpeak_db);

/** The levels of one recording, all in dB re 20 uPa. */
typedef struct pq_sound_levels {
  double lzeq;   /* equivalent continuous level, no weighting: mean square
                    over the whole recording */
  double laeq;   /* the same, A-weighted */
  double lceq;   /* the same, C-weighted */
  double lafmax; /* largest A-weighted level with time weighting F */
  double lasmax; /* largest A-weighted level with time weighting S */
  double lzpeak; /* peak level: the largest absolute sample, no weighting */
} pq_sound_levels;

/** The six levels of pq_sound_levels of a signal (Pa, 48 kHz), 1 sample or
 *  more. `levels` is written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (signal or levels null);
 *          PQ_ERR_INVALID_SAMPLE_RATE; PQ_ERR_INPUT_TOO_SHORT (count 0);
 *          PQ_ERR_SIZE_OVERFLOW (count above PQ_MAX_SAMPLES);
 *          PQ_ERR_NON_FINITE_INPUT; PQ_ERR_NUMERICAL (samples so large,
 *          above some 1e149 Pa, that a level cannot be represented). */
PQ_API pq_status pq_sound_level(const double *signal, size_t count, int sample_rate,
                                pq_sound_levels *levels);

/* sound level analyser; its settings are those of the streaming analysers
 * below (pq_stream_settings). */
struct pq_stream_settings;
typedef struct pq_sound_level_analyser pq_sound_level_analyser;

/** The levels of pq_sound_level over a stream; the result comes from the
 *  finish call, bit for bit that of pq_sound_level over the whole
 *  recording. The sound field of the settings is not used. Shortest
 *  recording: 1 sample.
 *  Working memory: pq_sound_level_analyser_memory.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (settings or analyser null);
 *          PQ_ERR_INVALID_SAMPLE_RATE; PQ_ERR_INVALID_ARGUMENT (threads
 *          negative); PQ_ERR_NO_MEMORY. *analyser is null on failure. */
PQ_API pq_status pq_sound_level_analyser_create(const struct pq_stream_settings *settings,
                                                pq_sound_level_analyser **analyser);

/** The working memory of a sound level analyser with these settings,
 *  in bytes, whatever the length of the recording: `held` from create to
 *  destroy, `peak` the most held at once during a push or finish (`held`
 *  included). Thread stacks are not counted. Without threads `peak` is
 *  reached by a push of many frames; with threads it counts every
 *  thread's largest transform at once, a bound that the threads need not
 *  reach. Written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (settings, held or peak null);
 *          PQ_ERR_INVALID_SAMPLE_RATE; PQ_ERR_INVALID_ARGUMENT (threads negative). */
PQ_API pq_status pq_sound_level_analyser_memory(const struct pq_stream_settings *settings,
                                                size_t *held, size_t *peak);

/** Adds `count` samples (Pa).
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (analyser null, or samples null with
 *          a nonzero count); PQ_ERR_INVALID_ARGUMENT (after finish);
 *          PQ_ERR_NON_FINITE_INPUT (the chunk is refused whole); an earlier
 *          failure. */
PQ_API pq_status pq_sound_level_analyser_push(pq_sound_level_analyser *analyser,
                                              const double *samples, size_t count);

/** Ends the recording and writes its levels (on success only).
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (analyser or levels null);
 *          PQ_ERR_INVALID_ARGUMENT (finished already);
 *          PQ_ERR_INPUT_TOO_SHORT (no sample pushed); PQ_ERR_NUMERICAL (as
 *          pq_sound_level); an earlier failure. */
PQ_API pq_status pq_sound_level_analyser_finish(pq_sound_level_analyser *analyser,
                                                pq_sound_levels *levels);

/** Forgets the recording, and any failure, keeping the settings.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER. */
PQ_API pq_status pq_sound_level_analyser_reset(pq_sound_level_analyser *analyser);

/** Releases *analyser and sets it to null; a null pointer or a null
 *  *analyser is accepted.
 *  @return PQ_OK. */
PQ_API pq_status pq_sound_level_analyser_destroy(pq_sound_level_analyser **analyser);

/* ------------------------------------------------------------------------ */
/* Single values of the metrics                                             */
/* ------------------------------------------------------------------------ */
/*
 * The rules that turn a metric's output into the few numbers of a report.
 * None of them needs a sample rate: they read the outputs of the functions
 * above, at 48 kHz. Series are read in frame order; means are summed in
 * frame order and divided by the count.
 */

/* Metrics, for pq_metric_shortest_signal. */
typedef int pq_metric;

#define PQ_METRIC_LOUDNESS_STATIONARY 0 /* pq_loudness_stationary */
#define PQ_METRIC_LOUDNESS_TIME 1       /* pq_loudness_time */
#define PQ_METRIC_ROUGHNESS_DW 2        /* pq_roughness_dw */
#define PQ_METRIC_TONALITY_AURES 3      /* pq_tonality_aures */
#define PQ_METRIC_ECMA_TONALITY 4       /* pq_ecma_tonal_analysis */
#define PQ_METRIC_ECMA_ROUGHNESS 5      /* pq_roughness_ecma */
#define PQ_METRIC_SOUND_LEVEL 6         /* pq_sound_level */
#define PQ_METRIC_COUNT 7

/* Frames of the ECMA-418-2 analyses that stand for instants before 0.3 s
 * (14400 samples, the settling time of the hearing model) are left out of
 * the representative values. Tonality frame f stands for sample 256 f,
 * roughness frame s for sample 960 s. */
#define PQ_ECMA_SETTLING_SAMPLES 14400

/** Shortest signal, in 48 kHz samples, that the one-shot function of
 *  `metric` accepts (256, 1, 9600, 12000, 14592, 15360 and 1 in the order
 *  of the PQ_METRIC_ constants). Written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (samples null);
 *          PQ_ERR_INVALID_ARGUMENT (metric not one of the PQ_METRIC_
 *          constants). */
PQ_API pq_status pq_metric_shortest_signal(pq_metric metric, size_t *samples);

/** The 53 centre frequencies in Hz of the ECMA-418-2 auditory filter bank,
 *  band 0 (0.5 Bark_HMS) to band 52 (26.5 Bark_HMS), in the band order of
 *  the ECMA-418-2 outputs. Cannot fail; the pointer stays valid while the
 *  library is loaded; do not write through it or free it. */
PQ_API const double *pq_ecma_band_centres_hz(void);

/** Loudness level in phon of a loudness in sone after ISO 532-1:
 *  40 + 33.22 log10(N) for N >= 1 sone, 40 (N + 0.0005)^0.35 below
 *  (1 sone is 40 phon, each doubling above it about 10 phon more).
 *  `phon` is written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (phon null); PQ_ERR_NON_FINITE_INPUT
 *          (loudness NaN or infinite); PQ_ERR_INVALID_ARGUMENT (loudness
 *          negative). */
PQ_API pq_status pq_loudness_level_phon(double loudness_sone, double *phon);

/** RMS sound pressure in Pa of a level in dB SPL: 20e-6 Pa * 10^(L / 20),
 *  with the library's correctly rounded power, so that a host that
 *  calibrates through it gets the same pascals on every machine and in
 *  every binding. `pressure_pa` is written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (pressure_pa null);
 *          PQ_ERR_NON_FINITE_INPUT (level NaN or infinite). */
PQ_API pq_status pq_rms_pressure_pa(double level_db, double *pressure_pa);

/** Percentiles of a series: for each p of `percents` (0 to 100), the
 *  sorted values v[0..count-1] read at the position p / 100 * (count - 1),
 *  interpolated linearly between the two closest ranks (the default of
 *  numpy.percentile). results[i] belongs to percents[i]; results are
 *  written on success only.
 *  @return PQ_OK (also for percent_count 0: nothing written);
 *          PQ_ERR_NULL_POINTER (values, percents or results null);
 *          PQ_ERR_INPUT_TOO_SHORT (count 0); PQ_ERR_INVALID_ARGUMENT (a
 *          percent NaN or outside 0..100); PQ_ERR_NON_FINITE_INPUT (a
 *          value NaN or infinite); PQ_ERR_NO_MEMORY (the sorted copy). */
PQ_API pq_status pq_percentiles(const double *values, size_t count, const double *percents,
                                size_t percent_count, double *results);

/** Values exceeded during a given percentage of the time: for each p of
 *  `percents_of_time` (0 to 100), the percentile 100 - p of the series, as
 *  pq_percentiles computes it (N5 of a loudness series is p = 5).
 *  @return as pq_percentiles. */
PQ_API pq_status pq_exceeded_values(const double *values, size_t count,
                                    const double *percents_of_time, size_t percent_count,
                                    double *results);

/** Time-dependent ECMA-418-2 tonality: for each of `frames` frames, the
 *  largest specific tonality over the 53 bands (tu) and the tonal frequency
 *  (Hz) of that band, the lowest band on ties. Band k of frame f is read at
 *  specific_tonality[f * frame_stride + k] and tonal_frequency_hz[f *
 *  frame_stride + k]: frame_stride is 53 for the planes of
 *  pq_ecma_tonal_analysis (pointers to planes PQ_ECMA_SPECIFIC_TONALITY and
 *  PQ_ECMA_TONAL_FREQUENCY), 265 for the records of the analyser.
 *  tonality      receives one value per frame (capacity >= frames).
 *  frequency_hz  receives one value per frame, or is null.
 *  Outputs are written on success only; frames 0 writes nothing.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (an input or tonality null);
 *          PQ_ERR_INVALID_ARGUMENT (frame_stride below 53);
 *          PQ_ERR_OUTPUT_TOO_SMALL (capacity below frames);
 *          PQ_ERR_SIZE_OVERFLOW (frames * frame_stride overflows);
 *          PQ_ERR_NON_FINITE_INPUT (a value read is NaN or infinite). */
PQ_API pq_status pq_ecma_tonality_per_frame(const double *specific_tonality,
                                            const double *tonal_frequency_hz, size_t frame_stride,
                                            size_t frames, double *tonality, double *frequency_hz,
                                            size_t capacity);

/** Representative ECMA-418-2 tonality in tu of a time-dependent tonality
 *  series (all frames from frame 0, as pq_ecma_tonality_per_frame gives
 *  them): the mean of the values of the frames at or after
 *  PQ_ECMA_SETTLING_SAMPLES that exceed 0.02 tu; 0 when no frame qualifies.
 *  Written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (tonality or representative null);
 *          PQ_ERR_INPUT_TOO_SHORT (frames 0); PQ_ERR_NON_FINITE_INPUT. */
PQ_API pq_status pq_ecma_tonality_representative(const double *tonality, size_t frames,
                                                 double *representative);

/** Time-dependent ECMA-418-2 roughness in asper: for each of `frames`
 *  frames of 53 specific values (asper per Bark_HMS, band z of frame s at
 *  53 * s + z, as pq_roughness_ecma and its analyser write them), half
 *  their sum in band order. Written on success only; frames 0 writes
 *  nothing.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (specific or roughness null);
 *          PQ_ERR_OUTPUT_TOO_SMALL (capacity below frames);
 *          PQ_ERR_SIZE_OVERFLOW (53 * frames overflows);
 *          PQ_ERR_NON_FINITE_INPUT. */
PQ_API pq_status pq_ecma_roughness_per_frame(const double *specific, size_t frames,
                                             double *roughness, size_t capacity);

/** Representative ECMA-418-2 roughness in asper of a time-dependent
 *  roughness series (all frames from frame 0): the 90th percentile (as
 *  pq_percentiles) of the values of the frames at or after
 *  PQ_ECMA_SETTLING_SAMPLES, that is frames 15 on. Written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (roughness or representative null);
 *          PQ_ERR_INPUT_TOO_SHORT (no frame at or after the settling time,
 *          fewer than 16 frames); PQ_ERR_NON_FINITE_INPUT;
 *          PQ_ERR_NO_MEMORY. */
PQ_API pq_status pq_ecma_roughness_representative(const double *roughness, size_t frames,
                                                  double *representative);

/** Time-dependent ECMA-418-2 loudness in sone_HMS: for each of `frames`
 *  frames, N(l) = 0.5 * (N'(l, 0) + N'(l, 1) + ... + N'(l, 52)), the 53
 *  combined specific loudness values (sone_HMS per Bark_HMS, plane
 *  PQ_ECMA_SPECIFIC_LOUDNESS) summed in band order from 0 and halved, the
 *  bands lying 0.5 Bark_HMS apart. Band k of frame f is read at
 *  specific_loudness[f * frame_stride + k]: frame_stride is 53 for the
 *  planes of pq_ecma_tonal_analysis (a pointer to plane
 *  PQ_ECMA_SPECIFIC_LOUDNESS) and for pq_ecma_binaural_specific, 265 for the
 *  records of pq_ecma_tonal_analyser (a pointer to element
 *  53 * PQ_ECMA_SPECIFIC_LOUDNESS of the first record), so that the frames
 *  of each push can be turned into loudness as they come. A 1 kHz tone of
 *  40 dB SPL in a free field gives 1 sone_HMS once the model has settled.
 *  loudness  receives one value per frame (capacity >= frames).
 *  Written on success only; frames 0 writes nothing.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (specific_loudness or loudness null);
 *          PQ_ERR_INVALID_ARGUMENT (frame_stride below 53);
 *          PQ_ERR_OUTPUT_TOO_SMALL (capacity below frames);
 *          PQ_ERR_SIZE_OVERFLOW (frames * frame_stride overflows);
 *          PQ_ERR_NON_FINITE_INPUT (a value read is NaN or infinite). */
PQ_API pq_status pq_ecma_loudness_per_frame(const double *specific_loudness, size_t frame_stride,
                                            size_t frames, double *loudness, size_t capacity);

/** Single values of a time-dependent ECMA-418-2 loudness series, all in
 *  sone_HMS, over the frames at or after PQ_ECMA_SETTLING_SAMPLES (frames
 *  57 on; the frame selection of pq_ecma_tonality_representative). None of
 *  them is the representative loudness value of ECMA-418-2, whose rule the
 *  library does not implement. */
typedef struct pq_ecma_loudness_values {
  double mean;       /* arithmetic mean: summed in frame order, divided by
                        the count of settled frames */
  double n5;         /* exceeded during 5 % of the time: pq_exceeded_values
                        with 5, the 95th percentile of pq_percentiles */
  double n10;        /* exceeded during 10 % of the time (90th percentile) */
  double max;        /* the largest value of the settled frames */
  double max_time_s; /* time of that frame, 256 * max_frame / 48000 s */
  size_t max_frame;  /* its index in the series (from frame 0), the
                        earliest on ties */
} pq_ecma_loudness_values;

/** The single values of pq_ecma_loudness_values of a time-dependent
 *  ECMA-418-2 loudness series (all frames from frame 0, as
 *  pq_ecma_loudness_per_frame gives them). `values` is written on success
 *  only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (loudness or values null);
 *          PQ_ERR_INPUT_TOO_SHORT (no frame at or after the settling time,
 *          fewer than 58 frames); PQ_ERR_NON_FINITE_INPUT (a value of any
 *          frame NaN or infinite); PQ_ERR_NO_MEMORY (the sorted copy of the
 *          percentiles). */
PQ_API pq_status pq_ecma_loudness_single_values(const double *loudness, size_t frames,
                                                pq_ecma_loudness_values *values);

/** Binaural combination of the two ears of a recording (a head and torso
 *  simulator), frame by frame and band by band: the quadratic mean
 *  b = sqrt((l^2 + r^2) / 2) of the left and right ear's specific values.
 *  It applies to the combined specific loudness (plane
 *  PQ_ECMA_SPECIFIC_LOUDNESS of the tonality; the result feeds
 *  pq_ecma_loudness_per_frame and pq_ecma_loudness_single_values) and to the
 *  ECMA-418-2 specific roughness (the result feeds
 *  pq_ecma_roughness_per_frame and pq_ecma_roughness_representative). The
 *  tonality has no binaural form: it stays per ear.
 *  Band k of frame f of each ear is read at [f * frame_stride + k], with
 *  the strides of pq_ecma_loudness_per_frame (53 for planes and roughness,
 *  265 for the tonality analyser's records); band k of frame f of the
 *  result is written at binaural[53 * f + k]. The two operands are scaled
 *  by a power of two (exactly) when the larger lies outside 2^-500..2^500,
 *  so that no square overflows or underflows; thus equal ears give exactly
 *  their common value, one silent ear gives the other's value divided by
 *  sqrt(2) (within rounding), and swapping the ears changes no bit.
 *  A streaming binaural analysis runs one analyser per ear with the same
 *  settings and pushes, which write the same number of frames, and combines
 *  each push's frames: its memory stays that of the two analysers.
 *  Written on success only; frames 0 writes nothing.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (left, right or binaural null);
 *          PQ_ERR_INVALID_ARGUMENT (frame_stride below 53);
 *          PQ_ERR_SIZE_OVERFLOW (53 * frames or frames * frame_stride
 *          overflows); PQ_ERR_OUTPUT_TOO_SMALL (capacity, in doubles, below
 *          53 * frames); PQ_ERR_NON_FINITE_INPUT (a value read is NaN or
 *          infinite); PQ_ERR_INVALID_ARGUMENT (a value read is negative). */
PQ_API pq_status pq_ecma_binaural_specific(const double *left, const double *right,
                                           size_t frame_stride, size_t frames, double *binaural,
                                           size_t capacity);

/* ------------------------------------------------------------------------ */
/* Streaming analysers                                                      */
/* ------------------------------------------------------------------------ */
/*
 * Every framed metric, and the stationary loudness, also runs over a stream
 * of any length in working memory that does not grow with the stream. An
 * analyser is an opaque object:
 *
 *   create   with its settings (sample rate, sound field where the metric
 *            has one, worker threads);
 *   push     chunks of any size, even 0 samples; each push writes every
 *            frame that has become final into the caller's buffer;
 *   finish   processes the end of the recording (the zero tails and the
 *            blocks anchored at the end) and writes the remaining frames;
 *   reset    makes it ready for the next recording with the same settings;
 *   destroy  releases it and sets the caller's pointer to null.
 *
 * The frames of all pushes and the finish call, concatenated, are bit for
 * bit the frames of the one-shot function over the whole recording, however
 * the recording was cut into chunks.
 *
 * Sizing: *_push_frames tells how many frames a push of n samples will write
 * now (exactly, from the analyser's state), *_finish_frames how many the
 * finish call will write. A buffer too small for them is refused with
 * PQ_ERR_OUTPUT_TOO_SMALL and the required count behind `frames`; nothing is
 * consumed and the analyser is unchanged, so the call can be repeated with a
 * larger buffer.
 *
 * Order of checks in push and finish: a null analyser or a null `frames`
 * (PQ_ERR_NULL_POINTER); the status of an earlier failure (below); push
 * after finish (PQ_ERR_INVALID_ARGUMENT, until reset); a null chunk with a
 * nonzero count or a null output with a nonzero capacity
 * (PQ_ERR_NULL_POINTER); the capacity (PQ_ERR_OUTPUT_TOO_SMALL); every
 * sample of the chunk (PQ_ERR_NON_FINITE_INPUT). `frames` is set to 0 first
 * and to the count written on success.
 *
 * Failure: a non-finite sample, a refused allocation or a numerical failure
 * puts the analyser into a failed state: that call and every later push,
 * finish and query return the same status until reset. Frames written before
 * stay valid. A chunk with a non-finite sample is refused whole: none of its
 * frames is written.
 *
 * Finish of a recording shorter than the metric's shortest signal returns
 * PQ_ERR_INPUT_TOO_SHORT, a failure as above.
 *
 * Sample counters are 64-bit and do not overflow. An analyser is used by one
 * thread at a time; different analysers may run at once. Analysers print
 * nothing and touch no global state.
 */

/** Settings of an analyser. Zero-initialise, then set the fields. */
typedef struct pq_stream_settings {
  int sample_rate;            /* must be PQ_SAMPLE_RATE */
  pq_sound_field sound_field; /* checked only by metrics that have a field */
  int threads;                /* most worker threads the analyser may start;
                                 0 = none (the default); never changes a result */
} pq_stream_settings;

/* loudness time analyser */
typedef struct pq_loudness_time_analyser pq_loudness_time_analyser;

/** Time-varying loudness after ISO 532-1: the frames of pq_loudness_time, one
 *  every 96 samples from the first sample. A push writes the frames whose
 *  instants it reaches; finish writes none. Shortest recording: 1 sample.
 *  Working memory: pq_loudness_time_analyser_memory; with threads, their
 *  stacks besides.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (settings or analyser null);
 *          PQ_ERR_INVALID_SAMPLE_RATE; PQ_ERR_INVALID_SOUND_FIELD; PQ_ERR_INVALID_ARGUMENT
 *          (threads negative); PQ_ERR_NO_MEMORY. *analyser is null on failure. */
PQ_API pq_status pq_loudness_time_analyser_create(const pq_stream_settings *settings,
                                                  pq_loudness_time_analyser **analyser);

/** The working memory of a loudness time analyser with these settings,
 *  in bytes, whatever the length of the recording: `held` from create to
 *  destroy, `peak` the most held at once during a push or finish (`held`
 *  included). Thread stacks are not counted. Without threads `peak` is
 *  reached by a push of many frames; with threads it counts every
 *  thread's largest transform at once, a bound that the threads need not
 *  reach. Written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (settings, held or peak null);
 *          PQ_ERR_INVALID_SAMPLE_RATE; PQ_ERR_INVALID_SOUND_FIELD;
 *          PQ_ERR_INVALID_ARGUMENT (threads negative). */
PQ_API pq_status pq_loudness_time_analyser_memory(const pq_stream_settings *settings, size_t *held,
                                                  size_t *peak);

/** Frames that a push of `count` samples writes now.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; the status of an earlier failure. */
PQ_API pq_status pq_loudness_time_analyser_push_frames(const pq_loudness_time_analyser *analyser,
                                                       size_t count, size_t *frames);

/** Frames that the finish call writes.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; the status of an earlier failure. */
PQ_API pq_status pq_loudness_time_analyser_finish_frames(const pq_loudness_time_analyser *analyser,
                                                         size_t *frames);

/** Adds `count` samples (Pa) and writes the frames that became final.
 *  loudness  one total in sone per frame (loudness_capacity >= frames).
 *  specific  240 values in sone/Bark per frame (specific_capacity >=
 *            240 * frames).
 *  The frames go straight into the buffers: after PQ_ERR_NUMERICAL they
 *  may hold the frames of this call before the failure.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_ARGUMENT (after
 *          finish); PQ_ERR_OUTPUT_TOO_SMALL; PQ_ERR_NON_FINITE_INPUT;
 *          PQ_ERR_NO_MEMORY; PQ_ERR_NUMERICAL; an earlier failure. */
PQ_API pq_status pq_loudness_time_analyser_push(pq_loudness_time_analyser *analyser,
                                                const double *samples, size_t count,
                                                double *loudness, size_t loudness_capacity,
                                                double *specific, size_t specific_capacity,
                                                size_t *frames);

/** Ends the recording and writes the remaining frames.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_ARGUMENT (finished
 *          already); PQ_ERR_INPUT_TOO_SHORT (recording shorter than the
 *          shortest signal); PQ_ERR_OUTPUT_TOO_SMALL; PQ_ERR_NO_MEMORY;
 *          PQ_ERR_NUMERICAL; an earlier failure. */
PQ_API pq_status pq_loudness_time_analyser_finish(pq_loudness_time_analyser *analyser,
                                                  double *loudness, size_t loudness_capacity,
                                                  double *specific, size_t specific_capacity,
                                                  size_t *frames);

/** Forgets the recording, and any failure, keeping the settings.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER. */
PQ_API pq_status pq_loudness_time_analyser_reset(pq_loudness_time_analyser *analyser);

/** Releases *analyser and sets it to null; a null pointer or a null
 *  *analyser is accepted.
 *  @return PQ_OK. */
PQ_API pq_status pq_loudness_time_analyser_destroy(pq_loudness_time_analyser **analyser);

/* stationary loudness analyser */
typedef struct pq_loudness_stationary_analyser pq_loudness_stationary_analyser;

/** Stationary loudness after ISO 532-1 of a whole recording, as
 *  pq_loudness_stationary; the result comes from the finish call.
 *  Working memory: pq_loudness_stationary_analyser_memory; with threads,
 *  their stacks besides. Threads pay only for pushes of 2048 samples or
 *  more; shorter pushes run on the calling thread.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (settings or analyser null);
 *          PQ_ERR_INVALID_SAMPLE_RATE; PQ_ERR_INVALID_SOUND_FIELD;
 *          PQ_ERR_INVALID_ARGUMENT (threads negative); PQ_ERR_NO_MEMORY.
 *          *analyser is null on failure. */
PQ_API pq_status pq_loudness_stationary_analyser_create(const pq_stream_settings *settings,
                                                        pq_loudness_stationary_analyser **analyser);

/** The working memory of a loudness stationary analyser with these settings,
 *  in bytes, whatever the length of the recording: `held` from create to
 *  destroy, `peak` the most held at once during a push or finish (`held`
 *  included). Thread stacks are not counted. Without threads `peak` is
 *  reached by a push of many frames; with threads it counts every
 *  thread's largest transform at once, a bound that the threads need not
 *  reach. Written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (settings, held or peak null);
 *          PQ_ERR_INVALID_SAMPLE_RATE; PQ_ERR_INVALID_SOUND_FIELD;
 *          PQ_ERR_INVALID_ARGUMENT (threads negative). */
PQ_API pq_status pq_loudness_stationary_analyser_memory(const pq_stream_settings *settings,
                                                        size_t *held, size_t *peak);

/** Adds `count` samples (Pa).
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_ARGUMENT (after
 *          finish); PQ_ERR_NON_FINITE_INPUT; PQ_ERR_NUMERICAL; an earlier
 *          failure. */
PQ_API pq_status pq_loudness_stationary_analyser_push(pq_loudness_stationary_analyser *analyser,
                                                      const double *samples, size_t count);

/** Ends the recording: loudness in sone and the optional pattern, with the
 *  capacity rules of pq_loudness_stationary.
 *  A low band above 120 dB fails the recording like a numerical failure:
 *  every later call reports it until reset.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (analyser or loudness null);
 *          PQ_ERR_INVALID_ARGUMENT (finished already, or a low band above
 *          120 dB); PQ_ERR_OUTPUT_TOO_SMALL;
 *          PQ_ERR_INPUT_TOO_SHORT (fewer than 256 samples);
 *          PQ_ERR_NUMERICAL; an earlier failure. */
PQ_API pq_status pq_loudness_stationary_analyser_finish(pq_loudness_stationary_analyser *analyser,
                                                        double *loudness, double *specific,
                                                        size_t specific_capacity);

/** Forgets the recording, and any failure, keeping the settings.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER. */
PQ_API pq_status pq_loudness_stationary_analyser_reset(pq_loudness_stationary_analyser *analyser);

/** Releases *analyser and sets it to null; a null pointer or a null
 *  *analyser is accepted.
 *  @return PQ_OK. */
PQ_API pq_status
pq_loudness_stationary_analyser_destroy(pq_loudness_stationary_analyser **analyser);

/* roughness dw analyser */
typedef struct pq_roughness_dw_analyser pq_roughness_dw_analyser;

/** Roughness after Daniel and Weber: the frames of pq_roughness_dw (0.2 s,
 *  every 0.1 s). A push writes the frames it completes; finish writes none.
 *  A non-finite sample behind the last whole frame still fails the push
 *  that carries it, as it fails pq_roughness_dw. Shortest recording: 9600
 *  samples; there is no longest.
 *  Working memory: pq_roughness_dw_analyser_memory.
 *  Threads: the excited channels of a frame are analysed four at a time,
 *  and these groups (at most 12) are shared out among the caller's thread
 *  and the workers, so at most 11 workers are started; each adds its lane
 *  buffers and its transform scratch (in the figures of
 *  pq_roughness_dw_analyser_memory) besides its stack. With any workers
 *  the spectrum of the next frame is made beside the groups, in a second
 *  set of its arrays (about 0.4 MB); with 6 to 10 workers each group has
 *  a lane buffer of its own (12 in all), so that the threads can share
 *  out half groups.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (settings or analyser null);
 *          PQ_ERR_INVALID_SAMPLE_RATE; PQ_ERR_INVALID_ARGUMENT
 *          (threads negative); PQ_ERR_NO_MEMORY. *analyser is null on failure. */
PQ_API pq_status pq_roughness_dw_analyser_create(const pq_stream_settings *settings,
                                                 pq_roughness_dw_analyser **analyser);

/** The working memory of a roughness dw analyser with these settings,
 *  in bytes, whatever the length of the recording: `held` from create to
 *  destroy, `peak` the most held at once during a push or finish (`held`
 *  included). Thread stacks are not counted. Without threads `peak` is
 *  reached by a push of many frames; with threads it counts every
 *  thread's largest transform at once, a bound that the threads need not
 *  reach. Written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (settings, held or peak null);
 *          PQ_ERR_INVALID_SAMPLE_RATE; PQ_ERR_INVALID_ARGUMENT (threads negative). */
PQ_API pq_status pq_roughness_dw_analyser_memory(const pq_stream_settings *settings, size_t *held,
                                                 size_t *peak);

/** Frames that a push of `count` samples writes now.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; the status of an earlier failure. */
PQ_API pq_status pq_roughness_dw_analyser_push_frames(const pq_roughness_dw_analyser *analyser,
                                                      size_t count, size_t *frames);

/** Frames that the finish call writes.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; the status of an earlier failure. */
PQ_API pq_status pq_roughness_dw_analyser_finish_frames(const pq_roughness_dw_analyser *analyser,
                                                        size_t *frames);

/** Adds `count` samples (Pa) and writes the frames that became final.
 *  roughness one value in asper per frame (roughness_capacity >= frames).
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_ARGUMENT (after
 *          finish); PQ_ERR_OUTPUT_TOO_SMALL; PQ_ERR_NON_FINITE_INPUT;
 *          PQ_ERR_NO_MEMORY; PQ_ERR_NUMERICAL; an earlier failure. */
PQ_API pq_status pq_roughness_dw_analyser_push(pq_roughness_dw_analyser *analyser,
                                               const double *samples, size_t count,
                                               double *roughness, size_t roughness_capacity,
                                               size_t *frames);

/** Ends the recording and writes the remaining frames.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_ARGUMENT (finished
 *          already); PQ_ERR_INPUT_TOO_SHORT (recording shorter than the
 *          shortest signal); PQ_ERR_OUTPUT_TOO_SMALL; PQ_ERR_NO_MEMORY;
 *          PQ_ERR_NUMERICAL; an earlier failure. */
PQ_API pq_status pq_roughness_dw_analyser_finish(pq_roughness_dw_analyser *analyser,
                                                 double *roughness, size_t roughness_capacity,
                                                 size_t *frames);

/** Forgets the recording, and any failure, keeping the settings.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER. */
PQ_API pq_status pq_roughness_dw_analyser_reset(pq_roughness_dw_analyser *analyser);

/** Releases *analyser and sets it to null; a null pointer or a null
 *  *analyser is accepted.
 *  @return PQ_OK. */
PQ_API pq_status pq_roughness_dw_analyser_destroy(pq_roughness_dw_analyser **analyser);

/* tonality aures analyser */
typedef struct pq_tonality_aures_analyser pq_tonality_aures_analyser;

/** Tonality after Aures: the frames of pq_tonality_aures (0.25 s, every 0.125
 *  s). A push writes the frames it completes; finish writes none. A
 *  non-finite sample behind the last whole frame still fails the push that
 *  carries it, as it fails pq_tonality_aures. Shortest recording: 12000
 *  samples; there is no longest.
 *  Working memory: pq_tonality_aures_analyser_memory.
 *  Threads: the frames that one push completes are shared out among the
 *  caller's thread and the workers, in pairs or one by one, and then the
 *  loudness filter bank of each frame band group by band group, so threads
 *  help pushes of several frames (0.25 s and more); at most 15 workers are
 *  started, each adding its own frame working memory, lane buffers and
 *  transform scratch
 *  (in the figures of pq_tonality_aures_analyser_memory) besides its
 *  stack. A frame is still written by the push that completes it.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (settings or analyser null);
 *          PQ_ERR_INVALID_SAMPLE_RATE; PQ_ERR_INVALID_SOUND_FIELD; PQ_ERR_INVALID_ARGUMENT
 *          (threads negative); PQ_ERR_NO_MEMORY. *analyser is null on failure. */
PQ_API pq_status pq_tonality_aures_analyser_create(const pq_stream_settings *settings,
                                                   pq_tonality_aures_analyser **analyser);

/** The working memory of a tonality aures analyser with these settings,
 *  in bytes, whatever the length of the recording: `held` from create to
 *  destroy, `peak` the most held at once during a push or finish (`held`
 *  included). Thread stacks are not counted. Without threads `peak` is
 *  reached by a push of many frames; with threads it counts every
 *  thread's largest transform at once, a bound that the threads need not
 *  reach. Written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (settings, held or peak null);
 *          PQ_ERR_INVALID_SAMPLE_RATE; PQ_ERR_INVALID_SOUND_FIELD;
 *          PQ_ERR_INVALID_ARGUMENT (threads negative). */
PQ_API pq_status pq_tonality_aures_analyser_memory(const pq_stream_settings *settings, size_t *held,
                                                   size_t *peak);

/** Frames that a push of `count` samples writes now.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; the status of an earlier failure. */
PQ_API pq_status pq_tonality_aures_analyser_push_frames(const pq_tonality_aures_analyser *analyser,
                                                        size_t count, size_t *frames);

/** Frames that the finish call writes.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; the status of an earlier failure. */
PQ_API pq_status pq_tonality_aures_analyser_finish_frames(
    const pq_tonality_aures_analyser *analyser, size_t *frames);

/** Adds `count` samples (Pa) and writes the frames that became final.
 *  tonality  one value in tu per frame (tonality_capacity >= frames).
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_ARGUMENT (after
 *          finish); PQ_ERR_OUTPUT_TOO_SMALL; PQ_ERR_NON_FINITE_INPUT;
 *          PQ_ERR_NO_MEMORY; PQ_ERR_NUMERICAL; an earlier failure. */
PQ_API pq_status pq_tonality_aures_analyser_push(pq_tonality_aures_analyser *analyser,
                                                 const double *samples, size_t count,
                                                 double *tonality, size_t tonality_capacity,
                                                 size_t *frames);

/** Ends the recording and writes the remaining frames.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_ARGUMENT (finished
 *          already); PQ_ERR_INPUT_TOO_SHORT (recording shorter than the
 *          shortest signal); PQ_ERR_OUTPUT_TOO_SMALL; PQ_ERR_NO_MEMORY;
 *          PQ_ERR_NUMERICAL; an earlier failure. */
PQ_API pq_status pq_tonality_aures_analyser_finish(pq_tonality_aures_analyser *analyser,
                                                   double *tonality, size_t tonality_capacity,
                                                   size_t *frames);

/** Forgets the recording, and any failure, keeping the settings.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER. */
PQ_API pq_status pq_tonality_aures_analyser_reset(pq_tonality_aures_analyser *analyser);

/** Releases *analyser and sets it to null; a null pointer or a null
 *  *analyser is accepted.
 *  @return PQ_OK. */
PQ_API pq_status pq_tonality_aures_analyser_destroy(pq_tonality_aures_analyser **analyser);

/* ecma tonal analyser */
typedef struct pq_ecma_tonal_analyser pq_ecma_tonal_analyser;

/** ECMA-418-2 tonality: the frames of pq_ecma_tonal_analysis. Each frame is a
 *  record of 5 * 53 doubles: plane p (PQ_ECMA_TONAL_LOUDNESS ...), band k of
 *  the n-th frame written by a call at index 265 * n + 53 * p + k. Shortest
 *  recording: 14592 samples.
 *  Working memory: pq_ecma_tonal_analyser_memory; with threads (at most 52
 *  are started), their stacks besides.
 *  A frame is written once the recording holds 4096 samples past the
 *  frame's first sample, or earlier; none before it holds 14592 samples.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (settings or analyser null);
 *          PQ_ERR_INVALID_SAMPLE_RATE; PQ_ERR_INVALID_SOUND_FIELD; PQ_ERR_INVALID_ARGUMENT
 *          (threads negative); PQ_ERR_NO_MEMORY. *analyser is null on failure. */
PQ_API pq_status pq_ecma_tonal_analyser_create(const pq_stream_settings *settings,
                                               pq_ecma_tonal_analyser **analyser);

/** The working memory of a ecma tonal analyser with these settings,
 *  in bytes, whatever the length of the recording: `held` from create to
 *  destroy, `peak` the most held at once during a push or finish (`held`
 *  included). Thread stacks are not counted. Without threads `peak` is
 *  reached by a push of many frames; with threads it counts every
 *  thread's largest transform at once, a bound that the threads need not
 *  reach. Written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (settings, held or peak null);
 *          PQ_ERR_INVALID_SAMPLE_RATE; PQ_ERR_INVALID_SOUND_FIELD;
 *          PQ_ERR_INVALID_ARGUMENT (threads negative). */
PQ_API pq_status pq_ecma_tonal_analyser_memory(const pq_stream_settings *settings, size_t *held,
                                               size_t *peak);

/** Frames that a push of `count` samples writes now.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; the status of an earlier failure. */
PQ_API pq_status pq_ecma_tonal_analyser_push_frames(const pq_ecma_tonal_analyser *analyser,
                                                    size_t count, size_t *frames);

/** Frames that the finish call writes.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; the status of an earlier failure. */
PQ_API pq_status pq_ecma_tonal_analyser_finish_frames(const pq_ecma_tonal_analyser *analyser,
                                                      size_t *frames);

/** Adds `count` samples (Pa) and writes the frames that became final.
 *  records   265 doubles per frame (records_capacity >= 265 * frames).
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_ARGUMENT (after
 *          finish); PQ_ERR_OUTPUT_TOO_SMALL; PQ_ERR_NON_FINITE_INPUT;
 *          PQ_ERR_NO_MEMORY; PQ_ERR_NUMERICAL; an earlier failure. */
PQ_API pq_status pq_ecma_tonal_analyser_push(pq_ecma_tonal_analyser *analyser,
                                             const double *samples, size_t count, double *records,
                                             size_t records_capacity, size_t *frames);

/** Ends the recording and writes the remaining frames.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_ARGUMENT (finished
 *          already); PQ_ERR_INPUT_TOO_SHORT (recording shorter than the
 *          shortest signal); PQ_ERR_OUTPUT_TOO_SMALL; PQ_ERR_NO_MEMORY;
 *          PQ_ERR_NUMERICAL; an earlier failure. */
PQ_API pq_status pq_ecma_tonal_analyser_finish(pq_ecma_tonal_analyser *analyser, double *records,
                                               size_t records_capacity, size_t *frames);

/** Forgets the recording, and any failure, keeping the settings.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER. */
PQ_API pq_status pq_ecma_tonal_analyser_reset(pq_ecma_tonal_analyser *analyser);

/** Releases *analyser and sets it to null; a null pointer or a null
 *  *analyser is accepted.
 *  @return PQ_OK. */
PQ_API pq_status pq_ecma_tonal_analyser_destroy(pq_ecma_tonal_analyser **analyser);

/* ecma roughness analyser */
typedef struct pq_ecma_roughness_analyser pq_ecma_roughness_analyser;

/** ECMA-418-2 roughness: the frames of pq_roughness_ecma, 53 specific roughness
 *  values per frame, band z of the n-th frame written by a call at index 53 * n
 *  + z. Shortest recording: 15360 samples.
 *  Working memory: pq_ecma_roughness_analyser_memory. Held from create to
 *  destroy: the band signals of one analysis block, one block of
 *  modulation spectra, the transform plans, the work array of four
 *  transforms side by side; the rest of the peak while a transform runs
 *  during a push or finish.
 *  settings.threads: worker threads that share the bands of each step with
 *  the calling thread, four bands per thread at a time; at most 13 are
 *  started (the 53 bands make 14 groups of four), and the frames are the
 *  same bits for every count. Each worker thread adds its work array (held
 *  from create to destroy) and its transforms' scratch (while they run),
 *  in the figures of pq_ecma_roughness_analyser_memory, besides its stack.
 *  A frame is written once the analysis blocks around it are settled,
 *  0.09 to 0.17 s of sound after its time; finish writes the frames that
 *  depend on the last block, which ends with the recording.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (settings or analyser null);
 *          PQ_ERR_INVALID_SAMPLE_RATE; PQ_ERR_INVALID_SOUND_FIELD; PQ_ERR_INVALID_ARGUMENT
 *          (threads negative); PQ_ERR_NO_MEMORY. *analyser is null on failure. */
PQ_API pq_status pq_ecma_roughness_analyser_create(const pq_stream_settings *settings,
                                                   pq_ecma_roughness_analyser **analyser);

/** The working memory of a ecma roughness analyser with these settings,
 *  in bytes, whatever the length of the recording: `held` from create to
 *  destroy, `peak` the most held at once during a push or finish (`held`
 *  included). Thread stacks are not counted. Without threads `peak` is
 *  reached by a push of many frames; with threads it counts every
 *  thread's largest transform at once, a bound that the threads need not
 *  reach. Written on success only.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER (settings, held or peak null);
 *          PQ_ERR_INVALID_SAMPLE_RATE; PQ_ERR_INVALID_SOUND_FIELD;
 *          PQ_ERR_INVALID_ARGUMENT (threads negative). */
PQ_API pq_status pq_ecma_roughness_analyser_memory(const pq_stream_settings *settings, size_t *held,
                                                   size_t *peak);

/** Frames that a push of `count` samples writes now.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; the status of an earlier failure. */
PQ_API pq_status pq_ecma_roughness_analyser_push_frames(const pq_ecma_roughness_analyser *analyser,
                                                        size_t count, size_t *frames);

/** Frames that the finish call writes.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; the status of an earlier failure. */
PQ_API pq_status pq_ecma_roughness_analyser_finish_frames(
    const pq_ecma_roughness_analyser *analyser, size_t *frames);

/** Adds `count` samples (Pa) and writes the frames that became final.
 *  roughness 53 values per frame (roughness_capacity >= 53 * frames).
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_ARGUMENT (after
 *          finish); PQ_ERR_OUTPUT_TOO_SMALL; PQ_ERR_NON_FINITE_INPUT;
 *          PQ_ERR_NO_MEMORY; PQ_ERR_NUMERICAL; an earlier failure. */
PQ_API pq_status pq_ecma_roughness_analyser_push(pq_ecma_roughness_analyser *analyser,
                                                 const double *samples, size_t count,
                                                 double *roughness, size_t roughness_capacity,
                                                 size_t *frames);

/** Ends the recording and writes the remaining frames.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_INVALID_ARGUMENT (finished
 *          already); PQ_ERR_INPUT_TOO_SHORT (recording shorter than the
 *          shortest signal); PQ_ERR_OUTPUT_TOO_SMALL; PQ_ERR_NO_MEMORY;
 *          PQ_ERR_NUMERICAL; an earlier failure. */
PQ_API pq_status pq_ecma_roughness_analyser_finish(pq_ecma_roughness_analyser *analyser,
                                                   double *roughness, size_t roughness_capacity,
                                                   size_t *frames);

/** Forgets the recording, and any failure, keeping the settings.
 *  @return PQ_OK; PQ_ERR_NULL_POINTER. */
PQ_API pq_status pq_ecma_roughness_analyser_reset(pq_ecma_roughness_analyser *analyser);

/** Releases *analyser and sets it to null; a null pointer or a null
 *  *analyser is accepted.
 *  @return PQ_OK. */
PQ_API pq_status pq_ecma_roughness_analyser_destroy(pq_ecma_roughness_analyser **analyser);

#ifdef __cplusplus
}
#endif

#endif /* PSYQUANT_H */
