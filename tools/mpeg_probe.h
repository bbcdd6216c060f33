// MPEG audio has no file header: its decoder (libmpg123, behind
// libsndfile) finds the first frame by searching the bytes, and writes on
// stderr what it skips and why it gives up. So bytes that libsndfile would
// take for MPEG audio are first looked at here: a run of frame headers, each
// where the previous frame ends, is what a real stream holds and what
// random bytes do not.
#pragma once

#include <cstddef>
#include <string>

namespace pq::cli {

// True when the bytes start with an MPEG audio frame header or an ID3v2
// tag, so that libsndfile takes them for MPEG audio whatever the name.
bool starts_like_mpeg(const unsigned char *bytes, std::size_t size);

// True when `path` names an MP3 file, which libsndfile takes for MPEG
// audio when the bytes hold no header of another format.
bool named_like_mpeg(const std::string &path);

// The bytes to look at for holds_mpeg_frames, given the first bytes (at
// least 10, for the ID3v2 tag's size).
std::size_t mpeg_probe_bytes(const unsigned char *bytes, std::size_t size);

// True when, after an ID3v2 tag and within the span the decoder searches,
// the bytes hold a run of MPEG audio frames of one version, layer and
// sample rate. `whole`: the bytes are all of the input, and a run may end
// with them.
bool holds_mpeg_frames(const unsigned char *bytes, std::size_t size, bool whole);

}  // namespace pq::cli
