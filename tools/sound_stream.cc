/*
 * Reads sound from files, streams and headerless raw input as blocks of doubles per selected
 * channel. SoundReader::open picks the source, checks the request against what is known of the
 * length and moves to the start; read then delivers blocks until it returns 0, and finish reports
 * errors, late warnings and the final length. Regular files and streams with a header are decoded
 * by libsndfile, raw samples by the code here. Both paths fill one interleaved buffer, from which
 * read picks the channels. The length of a stream may be unknown until its end, so several checks
 * exist both in open and in finish.
 */
#include "sound_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>

#include "byte_stream.h"
#include "mpeg_probe.h"

namespace pq::cli {

namespace {

// Stands for "read until the input ends" in `wanted_frames_`. It must be tested for before the
// value is reported or compared as a real length.
constexpr std::size_t kUnknownLength = std::numeric_limits<std::size_t>::max();
// A WAV stream whose writer did not know its length announces a data chunk
// at or near the largest 32-bit size (or none at all).
constexpr std::uint64_t kStreamingMarkerBytes = 0x7FFF0000u;
// Input that cannot seek is read and thrown away in blocks of this size, so a late start needs no
// more memory than an early one.
constexpr std::size_t kSkipBlockFrames = 65536;

// libsndfile keeps the reason an open failed in one place for all threads:
// opens take turns, so that each reads its own reason.
std::mutex sndfile_open_mutex;

// Container and encoding are looked up separately, because libsndfile describes each by its own
// part of the format code. sf_command returns 0 when it knows the code; otherwise a placeholder
// keeps the text complete.
std::string format_name(int format) {
  SF_FORMAT_INFO major{};
  major.format = format & SF_FORMAT_TYPEMASK;
  SF_FORMAT_INFO subtype{};
  subtype.format = format & SF_FORMAT_SUBMASK;
  std::string name = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0
                         ? major.name
                         : "unknown container";
  name += ", ";
  name += sf_command(nullptr, SFC_GET_FORMAT_INFO, &subtype, sizeof subtype) == 0
              ? subtype.name
              : "unknown encoding";
  return name;
}

// Per raw encoding: its name on the command line, its name for people,
// bytes per sample and, for the integer codes, their bits.
struct RawEncodingFacts {
  RawEncoding encoding;
  const char *name;
  const char *title;
  std::size_t bytes;
  int integer_bits;  // 0 for floating point
};
// The rows must stay in the order of the RawEncoding enumerators, because facts_of uses the
// enumerator's value as the index. A new encoding needs its row here and a case in
// decode_raw_sample.
constexpr RawEncodingFacts kRawEncodings[] = {
    {RawEncoding::s16, "s16", "signed 16 bit", 2, 16},
    {RawEncoding::s24, "s24", "signed 24 bit", 3, 24},
    {RawEncoding::s32, "s32", "signed 32 bit", 4, 32},
    {RawEncoding::f32, "f32", "32 bit float", 4, 0},
    {RawEncoding::f64, "f64", "64 bit float", 8, 0},
};

const RawEncodingFacts &facts_of(RawEncoding encoding) {
  return kRawEncodings[static_cast<std::size_t>(encoding)];
}

// Putting the value together byte by byte makes it independent of the machine's byte order and of
// alignment. The casts come before the shifts because a byte shifted by 24 as a signed int could
// overflow.
std::uint32_t little_u32(const unsigned char *p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t little_u64(const unsigned char *p) {
  return static_cast<std::uint64_t>(little_u32(p)) | static_cast<std::uint64_t>(little_u32(p + 4))
                                                         << 32;
}

// One raw sample as a fraction of full scale, as libsndfile scales the same
// codes: integer codes divided by 2^(bits - 1).
double decode_raw_sample(const unsigned char *p, RawEncoding encoding) {
  switch (encoding) {
    case RawEncoding::s16: {
      // The cast to a signed type restores the sign: the bytes FF FF form 65535, which becomes -1
      // and so -1/32768.
      const auto code = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
      return static_cast<double>(code) / 32768.0;
    }
    case RawEncoding::s24: {
      std::int32_t code = p[0] | p[1] << 8 | p[2] << 16;
      // No 24-bit type exists to restore the sign, so it is done by hand: 0xFFFFFF becomes -1, and
      // 0x800000 becomes -8388608, which is exactly -1.0 after the division.
      if (code & 0x800000) code -= 0x1000000;
      return static_cast<double>(code) / 8388608.0;
    }
    case RawEncoding::s32:
      return static_cast<double>(static_cast<std::int32_t>(little_u32(p))) / 2147483648.0;
    case RawEncoding::f32: {
      const std::uint32_t bits = little_u32(p);
      float value;
      // Copying the bytes reinterprets the bit pattern as a float without breaking the aliasing
      // rules. Float samples are not rescaled and may lie beyond 1.0.
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case RawEncoding::f64: {
      const std::uint64_t bits = little_u64(p);
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
  }
  return 0.0;
}

}  // namespace

std::optional<RawEncoding> raw_encoding_from_name(const std::string &name) {
  // The name must match exactly, including case; anything else gives no encoding.
  for (const RawEncodingFacts &facts : kRawEncodings) {
    if (name == facts.name) return facts.encoding;
  }
  return std::nullopt;
}

std::size_t raw_sample_bytes(RawEncoding encoding) { return facts_of(encoding).bytes; }

// Apple Lossless counts as an integer format with its own bit depth. Float and all other encodings
// give 0, which switches off the full-scale count in count_full_scale_samples.
int integer_bits_of(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16:
      return 16;
    case SF_FORMAT_ALAC_20:
      return 20;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_24:
      return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
      return 32;
    default:
      return 0;
  }
}

std::string duration_text(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g s", seconds);
  return text;
}

// Reads the length a WAV header claims, without libsndfile, so that open can compare the claim
// with what can really be read. Gives no value when the file is not a WAV, when its chunks end too
// early or when a block of its encoding is not one sample frame. `leftover_bytes` may be null and
// is otherwise set to 0 first, so it is valid on every return.
std::optional<std::uint64_t> announced_wav_frames(const std::string &path,
                                                  std::uint64_t *leftover_bytes) {
  if (leftover_bytes) *leftover_bytes = 0;
  std::ifstream file(path, std::ios::binary);
  unsigned char head[12];
  if (!file.read(reinterpret_cast<char *>(head), sizeof head)) return std::nullopt;
  const bool riff = std::memcmp(head, "RIFF", 4) == 0;
  // RF64 and BW64 are the 64-bit relatives of RIFF, for files whose sizes do not fit in 32 bits.
  const bool rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
  if ((!riff && !rf64) || std::memcmp(head + 8, "WAVE", 4) != 0) return std::nullopt;
  std::uint64_t ds64_data_bytes = 0;
  std::uint32_t block_align = 0;
  bool plain_samples = false;
  // Walk the chunks up to the data chunk; give up after a few hundred.
  for (int chunk = 0; chunk < 256; ++chunk) {
    unsigned char header[8];
    if (!file.read(reinterpret_cast<char *>(header), sizeof header)) return std::nullopt;
    const std::uint64_t size = little_u32(header + 4);
    if (std::memcmp(header, "data", 4) == 0) {
      // The format chunk has to come before the data chunk; without a usable block size the bytes
      // cannot be turned into frames.
      if (!plain_samples || block_align == 0) return std::nullopt;
      // In the 64-bit forms a 32-bit size of all ones means that the real size is in the ds64
      // chunk read earlier.
      const std::uint64_t bytes = rf64 && size == 0xFFFFFFFFu ? ds64_data_bytes : size;
      // For example, 1003 bytes in blocks of 4 are 250 frames with 3 bytes left over.
      if (leftover_bytes) *leftover_bytes = bytes % block_align;
      return bytes / block_align;
    }
    // Chunks are padded to an even length and the padding is not part of the size: a chunk of 5
    // bytes takes 6.
    std::uint64_t skip = size + (size & 1);
    if (std::memcmp(header, "ds64", 4) == 0 && size >= 16) {
      unsigned char sizes[16];
      if (!file.read(reinterpret_cast<char *>(sizes), sizeof sizes)) return std::nullopt;
      // The first eight bytes hold the size of the whole file and the next eight that of the data
      // chunk.
      ds64_data_bytes = little_u64(sizes + 8);
      // The bytes already read no longer need skipping; without this the walk would land inside
      // the next chunk.
      skip -= sizeof sizes;
    } else if (std::memcmp(header, "fmt ", 4) == 0 && size >= 16) {
      unsigned char format[16];
      if (!file.read(reinterpret_cast<char *>(format), sizeof format)) return std::nullopt;
      const unsigned tag = format[0] | format[1] << 8;
      // PCM, IEEE float, A-law, mu-law, or the extensible form of them:
      // one block is one sample frame.
      plain_samples = tag == 1 || tag == 3 || tag == 6 || tag == 7 || tag == 0xFFFE;
      // The block size is stored in bytes 12 and 13 of the format chunk, low byte first.
      block_align = format[12] | format[13] << 8;
      skip -= sizeof format;
    }
    file.seekg(static_cast<std::streamoff>(skip), std::ios::cur);
    // A seek past the end need not fail by itself; in that case reading the next chunk header
    // does.
    if (!file) return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// `count` bytes of a file from byte `offset` on (fewer at its end).
std::vector<unsigned char> file_bytes(const std::string &path, std::size_t offset,
                                      std::size_t count) {
  std::vector<unsigned char> bytes(count);
  std::ifstream file(path, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(count));
  // Shrinks the result to what was really read. A file that cannot be opened therefore gives an
  // empty array and not an error.
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, file.gcount())));
  return bytes;
}

// True when the file holds MPEG audio frames where the decoder will search
// for them, after the ID3v2 tag that `head` may start.
bool file_holds_mpeg_frames(const std::string &path, const std::vector<unsigned char> &head) {
  const std::size_t window = mpeg_window_bytes();
  // The search window starts behind the tag, since a tag with a large picture could otherwise fill
  // it completely. The last argument below tells the probe that the file ended inside the window.
  const std::vector<unsigned char> bytes =
      file_bytes(path, id3_tag_bytes(head.data(), head.size()), window);
  return holds_mpeg_frames(bytes.data(), bytes.size(), bytes.size() < window);
}

// Opens a regular file (standard input when it is one) with libsndfile,
// so that its MPEG decoder gets only MPEG audio: bytes that start like it
// must hold its frames, and a file named .mp3 that holds none is opened by
// its contents alone, where only another format's header can be found.
// Null on failure, with the reason in `error`; the caller holds the open
// turn.
SNDFILE *open_regular_file(const std::string &path, bool standard_input, SF_INFO &info,
                           std::string &error) {
  info = SF_INFO{};
  // The header bytes are read through a separate stream, so that libsndfile still gets its own
  // handle to work with.
  const std::string readable = standard_input ? "/dev/stdin" : path;
  const std::vector<unsigned char> head = file_bytes(readable, 0, 16);
  bool by_name = !standard_input;
  // Content that starts like MPEG but holds no frames is refused here, before libsndfile sees it.
  if (starts_like_mpeg(head.data(), head.size())) {
    if (!file_holds_mpeg_frames(readable, head)) {
      error = kNotASoundFile;
      return nullptr;
    }
  } else if (by_name && named_like_mpeg(path)) {
    // The name says MPEG but the first bytes do not. The file name is passed on only if frames are
    // found after all.
    by_name = file_holds_mpeg_frames(readable, head);
  }
  SNDFILE *file = nullptr;
  if (standard_input) {
    // SF_FALSE leaves standard input open when the sound file is closed.
    file = sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE);
  } else if (by_name) {
    file = sf_open(path.c_str(), SFM_READ, &info);
  } else {
    // Opening through a descriptor hides the file name from libsndfile, so that the extension
    // cannot influence how the content is recognised.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = std::strerror(errno);
      return nullptr;
    }
    file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);  // closes fd on failing too
  }
  // The reason has to be fetched while the caller still holds the mutex, or an open in another
  // thread could replace it.
  if (!file) error = sndfile_open_failure();
  return file;
}

}  // namespace

// Opens the file just to look at its header and returns 0 for a file that cannot be opened or has
// no valid rate. It takes the open turn itself, so a caller must not hold the mutex already.
int channels_of_file(const std::string &path) {
  std::lock_guard<std::mutex> open_turn(sndfile_open_mutex);
  SF_INFO info{};
  std::string error;
  SNDFILE *file = open_regular_file(path, false, info, error);
  if (!file) return 0;
  sf_close(file);
  return info.samplerate > 0 ? std::max(0, info.channels) : 0;
}

SoundReader::SoundReader() = default;
SoundReader::~SoundReader() = default;

std::string SoundReader::open_sndfile(const std::string &path, bool standard_input) {
  SF_INFO sf_info{};
  // A unique_lock, because the turn is given back as soon as the open and its error message are
  // done and not at the end of the method.
  std::unique_lock<std::mutex> open_turn(sndfile_open_mutex);
  if (stream_) {
    std::string reason;
    file_.reset(stream_->open_sndfile(sf_info, reason));
    if (!file_) return "cannot read: " + reason;
  } else {
    std::string reason;
    file_.reset(open_regular_file(path, standard_input, sf_info, reason));
    if (!file_) return "cannot read: " + reason;
  }
  open_turn.unlock();
  if (sf_info.samplerate <= 0 || sf_info.channels <= 0) {
    return "cannot read: no sample rate or channels";
  }
  // A stream read through libsndfile's virtual input counts as seekable
  // to libsndfile, but it is read once.
  seekable_ = sf_info.seekable != 0 && !stream_;
  info_.format = format_name(sf_info.format);
  info_.sample_rate_hz = sf_info.samplerate;
  info_.channel_count = sf_info.channels;
  info_.integer_bits = integer_bits_of(sf_info.format);
  // A negative or zero count from libsndfile is treated as "no length", which is an error for a
  // seekable file but normal for a stream.
  const std::size_t frames = sf_info.frames > 0 ? static_cast<std::size_t>(sf_info.frames) : 0;
  if (seekable_) {
    info_.file_frames = frames;
    if (frames == 0) return "the file holds no samples";
    // A file given as standard input is read through its own name.
    announced_frames_ =
        announced_wav_frames(standard_input ? "/dev/stdin" : path, &leftover_data_bytes_);
  } else {
    // A stream: libsndfile's length is the header's; a streaming writer
    // announces none.
    const std::uint64_t frame_bytes =
        static_cast<std::uint64_t>(sf_info.channels) * std::max(1, info_.integer_bits / 8);
    // The header's length is believed only when it is clearly below the streaming marker. For
    // 16-bit stereo a frame has 4 bytes, so the limit is 536854528 frames. The minimum of 1 keeps
    // the divisor above zero for encodings with 0 integer bits.
    if (frames > 0 && frames < kStreamingMarkerBytes / frame_bytes) {
      info_.file_frames = frames;
      announced_frames_ = frames;
    }
  }
  return "";
}

std::string SoundReader::open_raw(const RawFormat &raw) {
  // Raw input has no header, so its length stays unset here and finish fills it in after the last
  // read.
  raw_ = true;
  raw_format_ = raw;
  info_.format = std::string("raw, ") + facts_of(raw.encoding).title + " little-endian";
  for (const char *header : {"RIFF", "RF64", "BW64", "FORM"}) {
    if (stream_->starts_with(header)) {
      warnings_.push_back(std::string("the raw input starts with a ") + header +
                          " header: it looks like a sound file, and its header bytes are "
                          "analysed as samples (leave out --format, --rate and --channels to "
                          "read it by its header)");
    }
  }
  info_.sample_rate_hz = raw.rate_hz;
  info_.channel_count = raw.channels;
  info_.integer_bits = facts_of(raw.encoding).integer_bits;
  return "";
}

// Turns the request into frame numbers, which needs the rate, channel count and, if known, length
// already stored by open_sndfile or open_raw. The order matters: the duration is limited to what
// remains after the start.
std::string SoundReader::select(const ReadRequest &request) {
  if (request.channel) {
    if (*request.channel < 1 || *request.channel > info_.channel_count) {
      return "--channel " + std::to_string(*request.channel) + " does not exist: the file has " +
             std::to_string(info_.channel_count) +
             (info_.channel_count == 1 ? " channel" : " channels");
    }
    info_.channel_numbers = {*request.channel};
  } else {
    // Without a chosen channel all are read, in file order and numbered from 1.
    for (int c = 1; c <= info_.channel_count; ++c) info_.channel_numbers.push_back(c);
  }

  const double rate = static_cast<double>(info_.sample_rate_hz);
  std::size_t first = 0;
  if (request.start_s) {
    const double start_frame = std::round(*request.start_s * rate);
    // The start can be checked here only when the length is known; otherwise skip_to_start finds
    // out by reading.
    if (info_.file_frames && start_frame >= static_cast<double>(*info_.file_frames)) {
      return "--start " + duration_text(*request.start_s) + " is at or past the end of the file (" +
             duration_text(static_cast<double>(*info_.file_frames) / rate) + ")";
    }
    first = static_cast<std::size_t>(start_frame);
    requested_start_s_ = *request.start_s;
  }
  info_.first_frame = first;
  wanted_frames_ = info_.file_frames ? *info_.file_frames - first : kUnknownLength;
  if (request.duration_s) {
    duration_given_ = true;
    const double duration_frames = std::round(*request.duration_s * rate);
    if (duration_frames < 1.0) return "--duration selects no sample";
    // In a 10 s file at 48000 Hz, a start of 4 s leaves 288000 frames. A duration of 8 s asks for
    // 384000, so the request is cut to 6 s with a warning. With an unknown length the limit is so
    // large that the check moves to finish.
    if (duration_frames > static_cast<double>(wanted_frames_)) {
      warnings_.push_back("--duration runs past the end of the file; analysing to its end (" +
                          duration_text(static_cast<double>(wanted_frames_) / rate) + ")");
    } else {
      wanted_frames_ = static_cast<std::size_t>(duration_frames);
    }
  }
  if (wanted_frames_ != kUnknownLength) info_.stretch_frames = wanted_frames_;
  return "";
}

// Moves to the first wanted frame, by seeking where the input allows it and otherwise by reading
// and discarding. The discarded frames are not added to `frames_read_`, which counts from the
// start of the stretch.
std::string SoundReader::skip_to_start() {
  if (info_.first_frame == 0) return "";
  if (seekable_ && !raw_) {
    if (sf_seek(file_.get(), static_cast<sf_count_t>(info_.first_frame), SEEK_SET) < 0) {
      return std::string("cannot seek to --start: ") + sf_strerror(file_.get());
    }
    return "";
  }
  std::size_t skipped = 0;
  while (skipped < info_.first_frame) {
    const std::size_t ask = std::min(kSkipBlockFrames, info_.first_frame - skipped);
    const std::size_t got = raw_ ? read_raw(ask) : read_interleaved(ask);
    if (got == 0) break;
    skipped += got;
  }
  // A read error is reported first, as it also leaves fewer frames skipped than asked and would
  // otherwise look like a start past the end.
  if (!error_.empty()) return error_;
  if (skipped < info_.first_frame) {
    const double rate = static_cast<double>(info_.sample_rate_hz);
    return "--start " + duration_text(requested_start_s_) +
           " is at or past the end of the input (" +
           duration_text(static_cast<double>(skipped) / rate) + ")";
  }
  return "";
}

// Has to succeed before read is called. The steps depend on each other: the source is opened, the
// request is checked against its facts, warnings are noted and only then is input consumed to
// reach the start.
std::string SoundReader::open(const std::string &path, const ReadRequest &request,
                              const std::optional<RawFormat> &raw) {
  path_ = path;
  const bool standard_input = path == kStandardInput;
  std::error_code ignored;
  if (!standard_input && std::filesystem::is_directory(path, ignored)) {
    return "cannot read: it is a directory, not a sound file";
  }
  // The raw format applies to standard input only; for a named file it has no effect and the
  // header decides.
  const bool raw_input = standard_input && raw;
  info_.stream = raw_input || is_stream_input(path);
  if (info_.stream) {
    stream_ = std::make_unique<ByteStream>();
    if (std::string error = stream_->open(path); !error.empty()) return error;
  }
  std::string error = raw_input ? open_raw(*raw) : open_sndfile(path, standard_input);
  // Remembered now because finish later fills in a missing length, and it must still be able to
  // tell a length known in advance from one found by counting.
  length_known_ = info_.file_frames.has_value();
  if (error.empty()) error = select(request);
  if (!error.empty()) return error;
  const double rate = static_cast<double>(info_.sample_rate_hz);
  // Only for seekable files, where libsndfile's count can be set against the header's claim. A
  // stream is compared in finish, once its end has been seen.
  if (seekable_ && announced_frames_ && info_.file_frames &&
      *announced_frames_ > *info_.file_frames) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "header announces %.2f s but only %.2f s could be read (truncated file?)",
                  static_cast<double>(*announced_frames_) / rate,
                  static_cast<double>(*info_.file_frames) / rate);
    warnings_.push_back(text);
  }
  if (leftover_data_bytes_ > 0) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "the data chunk does not divide into frames of %d %s: %llu bytes are left "
                  "over; when the header's channel count is wrong, every value is wrong",
                  info_.channel_count, info_.channel_count == 1 ? "channel" : "channels",
                  static_cast<unsigned long long>(leftover_data_bytes_));
    warnings_.push_back(text);
  }
  return skip_to_start();
}

std::size_t SoundReader::read_interleaved(std::size_t frames) {
  const std::size_t channels = static_cast<std::size_t>(info_.channel_count);
  // The buffer only grows, so later blocks of the same size need no new allocation. It can hold
  // old samples beyond the returned count.
  if (interleaved_.size() < frames * channels) interleaved_.resize(frames * channels);
  const sf_count_t got =
      sf_readf_double(file_.get(), interleaved_.data(), static_cast<sf_count_t>(frames));
  if (got <= 0) {
    ended_ = true;
    // Zero frames can mean the end or a failure, and only the error state tells them apart. Either
    // way `ended_` stops further reads.
    if (sf_error(file_.get()) != SF_ERR_NO_ERROR) {
      error_ = "read error after " + std::to_string(frames_read_) +
               " sample frames: " + sf_strerror(file_.get());
    }
    return 0;
  }
  return static_cast<std::size_t>(got);
}

// Returns whole frames decoded into the interleaved buffer, fewer than asked only when the input
// has ended, failed or been interrupted. Bytes of a split frame wait at the front of `raw_bytes_`
// for the next call.
std::size_t SoundReader::read_raw(std::size_t frames) {
  const std::size_t channels = static_cast<std::size_t>(info_.channel_count);
  const std::size_t sample_bytes = raw_sample_bytes(raw_format_.encoding);
  const std::size_t frame_bytes = channels * sample_bytes;
  // Growing the vector keeps its contents, so the pending bytes at the front survive.
  if (raw_bytes_.size() < frames * frame_bytes) raw_bytes_.resize(frames * frame_bytes);
  // Fill whole frames; a short read of a pipe is not its end.
  std::size_t have = raw_pending_;
  while (have < frames * frame_bytes) {
    const std::size_t got = stream_->read(raw_bytes_.data() + have, frames * frame_bytes - have);
    if (got == 0) break;
    have += got;
  }
  const std::size_t whole = have / frame_bytes;
  if (whole < frames) {
    ended_ = true;
    // An interrupted read (Ctrl-C with --follow) ends the input normally.
    if (stream_->failed()) {
      error_ =
          "read error on standard input after " + std::to_string(frames_read_) + " sample frames";
    }
  }
  if (interleaved_.size() < whole * channels) interleaved_.resize(whole * channels);
  for (std::size_t i = 0; i < whole * channels; ++i) {
    interleaved_[i] = decode_raw_sample(raw_bytes_.data() + i * sample_bytes, raw_format_.encoding);
  }
  // The bytes of an incomplete frame start the next read.
  raw_pending_ = have - whole * frame_bytes;
  // Four-byte frames and 10 bytes at hand give 2 whole frames, and the last 2 bytes move to the
  // front. When no frame was complete, source and destination are the same, which memmove allows.
  if (raw_pending_ > 0) {
    std::memmove(raw_bytes_.data(), raw_bytes_.data() + whole * frame_bytes, raw_pending_);
  }
  return whole;
}

// Replaces the contents of `channels` with the next block, one array per selected channel in the
// order of `channel_numbers`. A return of 0 means the end of the stretch, the end of the input or
// an error, which finish tells apart.
std::size_t SoundReader::read(std::size_t frames, std::vector<std::vector<double>> &channels) {
  channels.resize(info_.channel_numbers.size());
  for (auto &channel : channels) channel.clear();
  if (ended_ || frames_read_ >= wanted_frames_) return 0;
  // Never asks for more than the stretch still needs, so a live stream is not read beyond the
  // requested duration.
  const std::size_t ask = std::min(frames, wanted_frames_ - frames_read_);
  const std::size_t got = raw_ ? read_raw(ask) : read_interleaved(ask);
  const std::size_t channel_count = static_cast<std::size_t>(info_.channel_count);
  for (std::size_t k = 0; k < info_.channel_numbers.size(); ++k) {
    // Channel numbers start at 1 and columns at 0: in stereo, channel 2 of frame 3 is element 3 *
    // 2 + 1 = 7.
    const std::size_t column = static_cast<std::size_t>(info_.channel_numbers[k] - 1);
    std::vector<double> &channel = channels[k];
    channel.resize(got);
    for (std::size_t frame = 0; frame < got; ++frame) {
      channel[frame] = interleaved_[frame * channel_count + column];
    }
  }
  frames_read_ += got;
  return got;
}

// Call it once after the last read. It settles the length of input that did not announce one and
// adds the warnings that only the end can show; a read error takes precedence over the checks for
// missing samples.
std::string SoundReader::finish() {
  const double rate = static_cast<double>(info_.sample_rate_hz);
  // The leftover bytes were never decoded, so they are reported even when an error follows.
  if (raw_ && raw_pending_ > 0) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "standard input ends mid-sample: its last %zu %s less than one frame "
                  "(%d %s of %zu bytes) and %s not analysed",
                  raw_pending_, raw_pending_ == 1 ? "byte is" : "bytes are", info_.channel_count,
                  info_.channel_count == 1 ? "channel" : "channels",
                  raw_sample_bytes(raw_format_.encoding), raw_pending_ == 1 ? "is" : "are");
    warnings_.push_back(text);
  }
  if (!error_.empty()) return error_;
  if (frames_read_ == 0) {
    if (!length_known_) info_.file_frames = info_.first_frame;
    if (path_ == kStandardInput) return "standard input holds no samples";
    if (info_.stream) return "the stream holds no samples";
    return "no samples could be read: the file is damaged";
  }
  // Skipped and delivered frames together: a start at frame 96000 and 48000 frames read give
  // 144000.
  if (!length_known_) info_.file_frames = info_.first_frame + frames_read_;
  const bool stream = info_.stream;
  // Fewer frames came than were wanted. The message depends on where the expectation came from:
  // the requested duration if the length was unknown, the stream's header, or the length of a
  // seekable file.
  if (frames_read_ < wanted_frames_ && wanted_frames_ != kUnknownLength) {
    if (!length_known_) {
      warnings_.push_back("--duration runs past the end of the input; analysing to its end (" +
                          duration_text(static_cast<double>(frames_read_) / rate) + ")");
    } else if (stream) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "header announces %.2f s but only %.2f s could be read (truncated file?)",
                    static_cast<double>(*info_.file_frames) / rate,
                    static_cast<double>(info_.first_frame + frames_read_) / rate);
      warnings_.push_back(text);
    } else {
      warnings_.push_back("the file ends after " +
                          std::to_string(info_.first_frame + frames_read_) + " of the " +
                          std::to_string(*info_.file_frames) +
                          " sample frames its header announces (damaged or truncated); "
                          "analysing what is there");
    }
  }
  return "";
}

}  // namespace pq::cli
