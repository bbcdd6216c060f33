#include "byte_stream.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "mpeg_probe.h"
#include "sound_stream.h"

namespace pq::cli {

namespace {

constexpr std::size_t kRelayBlockBytes = 65536;
// The largest ID3v2 tag (pictures included) held in memory to look past it
// for MPEG frames; a larger one is left to the decoder.
constexpr std::size_t kLargestTagLookedPast = std::size_t{16} << 20;

// Writes all of `bytes`; false when the reading end has gone.
bool write_all(int fd, const unsigned char *bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t put = ::write(fd, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

bool is_stream_input(const std::string &path) {
  struct stat status {};
  if (path == kStandardInput) return fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode);
  return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// The thread that copies the stream into a pipe for libsndfile. It owns
// what it reads from, and ends when the stream ends or the pipe's reader
// closes it.
struct ByteStream::Relay {
  int source = -1;
  bool owns_source = false;
  std::vector<unsigned char> head;
  int pipe_in = -1;

  ~Relay() {
    if (pipe_in >= 0) ::close(pipe_in);
    if (owns_source && source >= 0) ::close(source);
  }

  void run() {
    // A reader that stops early closes the pipe: a write then fails with
    // EPIPE instead of ending the program.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    if (!write_all(pipe_in, head.data(), head.size())) return;
    std::vector<unsigned char> block(kRelayBlockBytes);
    for (;;) {
      const ssize_t got = ::read(source, block.data(), block.size());
      if (got <= 0) return;  // the end, an error or an interruption ends the stream
      if (!write_all(pipe_in, block.data(), static_cast<std::size_t>(got))) return;
    }
  }
};

std::string sndfile_open_failure() {
  if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT) return kNotASoundFile;
  return sf_strerror(nullptr);
}

ByteStream::ByteStream() = default;

ByteStream::~ByteStream() {
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
}

std::string ByteStream::open(const std::string &path) {
  if (path == kStandardInput) {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return std::string("cannot read: ") + std::strerror(errno);
    owns_fd_ = true;
  }
  extend_head(kHeadBytes);
  if (failed_) return std::string("cannot read: ") + std::strerror(errno);
  return "";
}

bool ByteStream::extend_head(std::size_t bytes) {
  std::size_t have = head_.size();
  head_.resize(std::max(bytes, have));
  while (have < head_.size()) {
    const std::size_t got = read_descriptor(head_.data() + have, head_.size() - have);
    if (got == 0) break;
    have += got;
  }
  const bool ended = have < head_.size();
  head_.resize(have);
  return ended;
}

bool ByteStream::starts_with(const char *magic) const {
  const std::size_t length = std::strlen(magic);
  return head_.size() >= length && std::memcmp(head_.data(), magic, length) == 0;
}

std::size_t ByteStream::read_descriptor(unsigned char *out, std::size_t bytes) {
  const ssize_t got = ::read(fd_, out, bytes);
  if (got < 0) {
    if (errno != EINTR) failed_ = true;
    return 0;
  }
  return static_cast<std::size_t>(got);
}

std::size_t ByteStream::read(void *out, std::size_t bytes) {
  auto *to = static_cast<unsigned char *>(out);
  std::size_t given = 0;
  if (head_given_ < head_.size()) {
    given = std::min(bytes, head_.size() - head_given_);
    std::memcpy(to, head_.data() + head_given_, given);
    head_given_ += given;
  }
  // A short read of a pipe is not its end.
  while (given < bytes) {
    const std::size_t got = read_descriptor(to + given, bytes - given);
    if (got == 0) break;
    given += got;
  }
  position_ += given;
  return given;
}

sf_count_t ByteStream::virtual_length(void *) { return -1; }

sf_count_t ByteStream::virtual_seek(sf_count_t offset, int whence, void *self) {
  auto &stream = *static_cast<ByteStream *>(self);
  const auto here = static_cast<sf_count_t>(stream.position_);
  const sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? here + offset : -1;
  if (target < 0) return -1;
  // Back into the head while no byte past it has been read; forward by
  // reading.
  if (target < here) {
    if (stream.position_ > stream.head_.size()) return -1;
    stream.head_given_ = static_cast<std::size_t>(target);
    stream.position_ = static_cast<std::size_t>(target);
    return target;
  }
  unsigned char skipped[4096];
  while (static_cast<sf_count_t>(stream.position_) < target) {
    const auto left = static_cast<std::size_t>(target - static_cast<sf_count_t>(stream.position_));
    if (stream.read(skipped, std::min(left, sizeof skipped)) == 0) return -1;
  }
  return target;
}

sf_count_t ByteStream::virtual_read(void *out, sf_count_t bytes, void *self) {
  return static_cast<sf_count_t>(
      static_cast<ByteStream *>(self)->read(out, static_cast<std::size_t>(bytes)));
}

sf_count_t ByteStream::virtual_write(const void *, sf_count_t, void *) { return 0; }

sf_count_t ByteStream::virtual_tell(void *self) {
  return static_cast<sf_count_t>(static_cast<ByteStream *>(self)->position_);
}

SNDFILE *ByteStream::open_sndfile(SF_INFO &info, std::string &error) {
  info = SF_INFO{};
  const std::size_t tag = id3_tag_bytes(head_.data(), head_.size());
  if (starts_like_mpeg(head_.data(), head_.size()) && tag <= kLargestTagLookedPast) {
    const bool whole = extend_head(tag + mpeg_window_bytes());
    if (failed_) {
      error = std::strerror(errno);
      return nullptr;
    }
    const std::size_t after_tag = std::min(tag, head_.size());
    if (!holds_mpeg_frames(head_.data() + after_tag, head_.size() - after_tag, whole)) {
      error = kNotASoundFile;
      return nullptr;
    }
  }
  if (starts_with("fLaC")) {
    static SF_VIRTUAL_IO input = {virtual_length, virtual_seek, virtual_read, virtual_write,
                                  virtual_tell};
    SNDFILE *file = sf_open_virtual(&input, SFM_READ, &info, this);
    if (!file) error = sndfile_open_failure();
    return file;
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  auto relay = std::make_shared<Relay>();
  relay->source = fd_;
  relay->owns_source = owns_fd_;
  relay->head = head_;
  relay->pipe_in = ends[1];
  owns_fd_ = false;  // the relay closes it
  fd_ = -1;
  // The thread may outlive the reader (a stretch that ends before the
  // stream); it holds its own share of the relay.
  std::thread([relay] { relay->run(); }).detach();
  // libsndfile closes the pipe's end with the file (or on failing).
  SNDFILE *file = sf_open_fd(ends[0], SFM_READ, &info, SF_TRUE);
  if (!file) error = sndfile_open_failure();
  return file;
}

}  // namespace pq::cli
