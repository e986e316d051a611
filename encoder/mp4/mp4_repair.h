// The repair of an interrupted recording: rebuilds the movie box of an MP4
// file whose recording stopped before its close, from the recording journal
// beside it. Both files are outside input: nothing in them is trusted.
#ifndef KESTRIUM_ENCODER_MP4_MP4_REPAIR_H_
#define KESTRIUM_ENCODER_MP4_MP4_REPAIR_H_

#include <cstdint>
#include <functional>
#include <string>

namespace mp4 {

// Where the media of a file lies. headerBytes is 16 for a media data box
// with a 64-bit size, 8 otherwise. end is where the media ends: the end of
// the box when its size is set (a file repaired or closed before: what
// follows is its movie box, not media), else the end of the file.
struct MediaDataLocation {
  uint64_t boxOffset = 0;
  uint32_t headerBytes = 0;
  uint64_t end = 0;
};

// Reads n bytes at offset into buf; false when they are not all there.
using ReadAtFn = std::function<bool(uint64_t offset, uint8_t* buf, size_t n)>;

// Walks the top-level boxes of a file of fileSize bytes up to its media data
// box. Every size before it is checked against the file; a box of size 0
// runs to the end of the file, so none follows it. A media data box whose
// size runs past the file (its end was set, the file's growth was lost) is
// taken up to the end of the file. False when no media data box is found or
// a box before it is damaged.
bool FindMediaData(const ReadAtFn& readAt, uint64_t fileSize,
                   MediaDataLocation* out);

// The frame duration (100 ns) that gave a track's fixed sample duration of
// fixedMs milliseconds: from the SPS timing when it agrees, else the usual
// capture rate that truncates to fixedMs, else fixedMs x 10000.
int64_t RecoverFrameDuration(const uint8_t* sps, size_t spsBytes,
                             uint32_t fixedMs);

// Rebuilds mp4Path's movie box from journalPath. closeFlags as for the
// writer (kMp4Flag64BitTime gives version-1 times). The MP4 file is opened
// for writing only after the journal and the file's boxes were read; false
// (file unchanged) when either cannot be read or is not a regular file, the
// journal holds no track, the file has no media data box with a 64-bit
// size, or no sample of the journal is found in the file. A track without
// samples is left out. The journal is left in place, and repairing a
// repaired file again finds the same samples.
bool MP4Close2(const std::string& mp4Path, const std::string& journalPath,
               uint32_t closeFlags);

}  // namespace mp4

#endif  // KESTRIUM_ENCODER_MP4_MP4_REPAIR_H_
