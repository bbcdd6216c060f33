#include "mpeg_probe.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>

namespace pq::cli {

namespace {

constexpr std::size_t kId3HeaderBytes = 10;
constexpr std::size_t kDecoderSearchBytes = 65536;  // libmpg123 gives up after this much junk
constexpr std::size_t kLongestFrameBytes = 2881;    // MPEG-2.5 layer II, 160 kbit/s at 8 kHz
constexpr int kFramesInRun = 4;
constexpr std::size_t kHeaderBytes = 4;

// Bit rates in kbit/s by bit-rate index (1 to 14): MPEG-1 layers I, II
// and III, then MPEG-2 and 2.5 layer I, and layers II and III.
constexpr int kBitRates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
// Sample rates in Hz by index, for MPEG-1, 2 and 2.5.
constexpr int kSampleRates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

struct FrameHeader {
  int version;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  int layer;    // 1, 2 or 3
  int sample_rate_hz;
  std::size_t bytes;  // of the whole frame
};

bool has_sync(const unsigned char *bytes) { return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0; }

// The frame header at `bytes`, when it is one of a frame of known length
// (free-format frames, whose length is not in the header, are not).
std::optional<FrameHeader> frame_header(const unsigned char *bytes) {
  if (!has_sync(bytes)) return std::nullopt;
  const int version_bits = (bytes[1] >> 3) & 3;
  const int layer_bits = (bytes[1] >> 1) & 3;
  const int rate_index = bytes[2] >> 4;
  const int sample_rate_index = (bytes[2] >> 2) & 3;
  if (version_bits == 1 || layer_bits == 0 || rate_index == 0 || rate_index == 15 ||
      sample_rate_index == 3) {
    return std::nullopt;
  }
  FrameHeader header{};
  header.version = version_bits == 3 ? 0 : version_bits == 2 ? 1 : 2;
  header.layer = 4 - layer_bits;
  header.sample_rate_hz = kSampleRates[header.version][sample_rate_index];
  const int table = header.version == 0 ? header.layer - 1 : header.layer == 1 ? 3 : 4;
  const long bits_per_second = 1000L * kBitRates[table][rate_index];
  const long padding = (bytes[2] >> 1) & 1;
  long length = 0;
  if (header.layer == 1) {
    length = (12 * bits_per_second / header.sample_rate_hz + padding) * 4;
  } else if (header.layer == 3 && header.version != 0) {
    length = 72 * bits_per_second / header.sample_rate_hz + padding;
  } else {
    length = 144 * bits_per_second / header.sample_rate_hz + padding;
  }
  header.bytes = static_cast<std::size_t>(length);
  return header;
}

}  // namespace

std::size_t id3_tag_bytes(const unsigned char *bytes, std::size_t size) {
  if (size < kId3HeaderBytes || std::memcmp(bytes, "ID3", 3) != 0) return 0;
  std::size_t body = 0;
  for (int k = 6; k < 10; ++k) body = body << 7 | (bytes[k] & 0x7F);  // 7 bits a byte
  const bool footer = (bytes[5] & 0x10) != 0;
  return kId3HeaderBytes + body + (footer ? kId3HeaderBytes : 0);
}

namespace {

// True when a run of frames alike starts at `at`.
bool run_starts_at(const unsigned char *bytes, std::size_t size, std::size_t at, bool whole) {
  const std::optional<FrameHeader> first = frame_header(bytes + at);
  if (!first) return false;
  std::size_t next = at;
  for (int frame = 0; frame < kFramesInRun; ++frame) {
    if (next + kHeaderBytes > size) return whole && frame > 0;
    const std::optional<FrameHeader> header = frame_header(bytes + next);
    if (!header || header->version != first->version || header->layer != first->layer ||
        header->sample_rate_hz != first->sample_rate_hz) {
      return false;
    }
    next += header->bytes;
  }
  return true;
}

}  // namespace

bool starts_like_mpeg(const unsigned char *bytes, std::size_t size) {
  return (size >= 3 && std::memcmp(bytes, "ID3", 3) == 0) || (size >= 2 && has_sync(bytes));
}

bool named_like_mpeg(const std::string &path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".mp3";
}

std::size_t mpeg_window_bytes() { return kDecoderSearchBytes + kFramesInRun * kLongestFrameBytes; }

bool holds_mpeg_frames(const unsigned char *bytes, std::size_t size, bool whole) {
  const std::size_t last = std::min(kDecoderSearchBytes, size);
  for (std::size_t at = 0; at + kHeaderBytes <= last; ++at) {
    if (run_starts_at(bytes, size, at, whole)) return true;
  }
  return false;
}

}  // namespace pq::cli
