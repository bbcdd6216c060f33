// Reading a sound in blocks: a file through libsndfile, or standard input
// ("-") as a WAV stream through libsndfile or as raw samples of a stated
// encoding. Only one block is held at a time, so a recording of any length
// is read in fixed memory.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pq::cli {

class ByteStream;

// The name that stands for standard input.
constexpr const char *kStandardInput = "-";

// Which part of a sound to read.
struct ReadRequest {
  std::optional<int> channel;        // 1-based; all channels when empty
  std::optional<double> start_s;     // from the first sample when empty
  std::optional<double> duration_s;  // to the end when empty
};

// Raw samples on standard input: interleaved, little-endian.
enum class RawEncoding { s16, s24, s32, f32, f64 };

struct RawFormat {
  int rate_hz = 0;
  int channels = 0;
  RawEncoding encoding = RawEncoding::s16;
};

// Parses "s16", "s24", "s32", "f32" or "f64".
std::optional<RawEncoding> raw_encoding_from_name(const std::string &name);

// Bytes of one sample of an encoding.
std::size_t raw_sample_bytes(RawEncoding encoding);

// What is known of a sound once it is open.
struct StreamInfo {
  std::string format;  // e.g. "WAV (Microsoft), Signed 16 bit PCM"
  int sample_rate_hz = 0;
  int channel_count = 0;                      // channels in the sound
  std::optional<std::size_t> file_frames;     // sample frames of the whole sound, when known
  int integer_bits = 0;                       // bits of integer samples, 0 for float/compressed
  std::size_t first_frame = 0;                // first frame of the stretch read
  std::optional<std::size_t> stretch_frames;  // frames the stretch will give, when known
  std::vector<int> channel_numbers;           // 1-based numbers of the channels read
  bool stream = false;                        // read once, from a pipe or device
};

// The data-chunk length in sample frames that the header of a WAV, RF64 or
// BW64 file of PCM or float samples announces; nothing for other files.
// `leftover_bytes`, when given, receives the bytes of the chunk beyond its
// last whole frame (0 when the channel count divides the data).
std::optional<std::uint64_t> announced_wav_frames(const std::string &path,
                                                  std::uint64_t *leftover_bytes = nullptr);

// Channels of a sound file that can be opened again (not a stream); 0 when
// it cannot be read.
int channels_of_file(const std::string &path);

// A sound opened for reading in blocks.
class SoundReader {
 public:
  SoundReader();
  ~SoundReader();
  SoundReader(const SoundReader &) = delete;
  SoundReader &operator=(const SoundReader &) = delete;

  // Opens `path` ("-" for standard input; `raw` set when standard input
  // holds raw samples) and moves to the start of the stretch. Returns an
  // empty string on success, else a one-line reason without the name.
  std::string open(const std::string &path, const ReadRequest &request,
                   const std::optional<RawFormat> &raw);

  const StreamInfo &info() const { return info_; }

  // Reads only these of the selected channels (1-based numbers), e.g. a
  // pass's group of a file with many channels.
  void keep_channels(const std::vector<int> &numbers) { info_.channel_numbers = numbers; }

  // Reads up to `frames` frames of the stretch into one array per selected
  // channel (digital units, full scale 1.0). Returns the frames read; 0 at
  // the end of the stretch or on an error (see `error`).
  std::size_t read(std::size_t frames, std::vector<std::vector<double>> &channels);

  // A read error, once `read` has returned 0; empty at a normal end.
  const std::string &error() const { return error_; }

  // Frames read so far.
  std::size_t frames_read() const { return frames_read_; }

  // Remarks on the sound: a truncated file, a stretch past the end. The
  // remarks found on opening are there at once; `finish` adds those of the
  // end of the sound.
  const std::vector<std::string> &warnings() const { return warnings_; }

  // Called after the last read: checks the length read against what the
  // header announced. Returns an error when nothing could be read.
  std::string finish();

 private:
  std::string open_sndfile(const std::string &path, bool standard_input);
  std::string open_raw(const RawFormat &raw);
  std::string select(const ReadRequest &request);
  std::string skip_to_start();
  // Reads interleaved frames of all channels; 0 at the end or on an error.
  std::size_t read_interleaved(std::size_t frames);
  std::size_t read_raw(std::size_t frames);

  struct SndfileCloser {
    void operator()(SNDFILE *file) const { sf_close(file); }
  };
  std::unique_ptr<ByteStream> stream_;  // an input read once; before file_, which reads it
  std::unique_ptr<SNDFILE, SndfileCloser> file_;
  bool raw_ = false;
  RawFormat raw_format_;
  bool seekable_ = false;
  std::string path_;
  std::optional<std::uint64_t> announced_frames_;  // by the header of a file
  std::uint64_t leftover_data_bytes_ = 0;          // past the last whole frame
  std::size_t wanted_frames_ = 0;                  // of the stretch; SIZE_MAX when unknown
  bool duration_given_ = false;
  bool length_known_ = false;  // the sound's length was known on opening
  double requested_start_s_ = 0.0;
  StreamInfo info_;
  std::vector<double> interleaved_;
  std::vector<unsigned char> raw_bytes_;
  std::size_t raw_pending_ = 0;  // bytes of a frame read but not yet complete
  std::size_t frames_read_ = 0;
  bool ended_ = false;
  std::string error_;
  std::vector<std::string> warnings_;
};

// Bits of an integer sample encoding of libsndfile whose codes map straight
// onto the digital full scale; 0 for float and compressed encodings.
int integer_bits_of(int sndfile_format);

// "1.23 s"-style text of a duration for messages.
std::string duration_text(double seconds);

}  // namespace pq::cli
