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

// The size of the ID3v2 tag the bytes start with, 0 without one; the tag's
// header is the first 10 bytes.
std::size_t id3_tag_bytes(const unsigned char *bytes, std::size_t size);

// The bytes after the tag in which holds_mpeg_frames looks: the span that
// the decoder searches for a first frame, and a run of the longest frames.
std::size_t mpeg_window_bytes();

// True when the bytes that follow the ID3v2 tag (or start the input, without
// one) hold, within the span the decoder searches, a run of MPEG audio
// frames of one version, layer and sample rate, each header where the
// previous frame ends. `whole`: the bytes are all the rest of the input,
// and a run may end with them.
bool holds_mpeg_frames(const unsigned char *bytes, std::size_t size, bool whole);

}  // namespace pq::cli
