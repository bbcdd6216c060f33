// An input read once, from its first byte to its last: standard input, a
// named pipe, process substitution (/dev/fd/N) or a character device. Its
// first bytes are looked at before a decoder sees them, so the format is
// found from the stream's own header and nothing is opened twice.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pq::cli {

// True when `path` ("-" for standard input) is not a regular file that can
// be opened again and sought in: it must be read once, as a stream.
bool is_stream_input(const std::string &path);

// Why an input cannot be read when no format has been found in it.
inline constexpr const char *kNotASoundFile =
    "not a recognised sound file (no header of a format that libsndfile reads, and no MPEG audio)";

// libsndfile's reason for the open that has just failed, in the program's
// words; the caller holds the turn of opens.
std::string sndfile_open_failure();

class ByteStream {
 public:
  ByteStream();
  ~ByteStream();
  ByteStream(const ByteStream &) = delete;
  ByteStream &operator=(const ByteStream &) = delete;

  // Opens `path` ("-": standard input, which stays open) and reads its
  // first bytes. Returns an empty string on success, else a reason.
  std::string open(const std::string &path);

  // The first bytes of the stream (kHeadBytes, more when it starts like
  // MPEG audio; fewer when it is shorter); they are still given by `read`.
  const std::vector<unsigned char> &head() const { return head_; }

  // True when the head starts with `magic`.
  bool starts_with(const char *magic) const;

  // Reads up to `bytes` bytes; fewer only at the end of the stream, on an
  // interruption (Ctrl-C) or an error (see `failed`).
  std::size_t read(void *out, std::size_t bytes);

  // A read error other than an interruption.
  bool failed() const { return failed_; }

  // Hands the whole stream, head included, to libsndfile. A stream that
  // starts like MPEG audio is first looked at further, and refused when it
  // holds no MPEG frames, before the decoder sees it. FLAC is decoded
  // through libsndfile's virtual input (its decoder reads the stream only
  // forward after looking at the head); the other formats come through a
  // pipe that a thread fills, which libsndfile reads as it reads standard
  // input. Null on failure, with libsndfile's reason in `error`.
  SNDFILE *open_sndfile(SF_INFO &info, std::string &error);

  static constexpr std::size_t kHeadBytes = 12;

 private:
  struct Relay;
  static sf_count_t virtual_length(void *self);
  static sf_count_t virtual_seek(sf_count_t offset, int whence, void *self);
  static sf_count_t virtual_read(void *out, sf_count_t bytes, void *self);
  static sf_count_t virtual_write(const void *, sf_count_t, void *);
  static sf_count_t virtual_tell(void *self);
  std::size_t read_descriptor(unsigned char *out, std::size_t bytes);
  // Reads the head on up to `bytes` bytes; true when the stream ended first.
  bool extend_head(std::size_t bytes);

  int fd_ = -1;
  bool owns_fd_ = false;
  bool failed_ = false;
  std::vector<unsigned char> head_;
  std::size_t head_given_ = 0;    // bytes of the head already read
  std::size_t position_ = 0;      // bytes read so far, for the virtual input
  std::shared_ptr<Relay> relay_;  // the pipe's filling thread, when used
};

}  // namespace pq::cli
