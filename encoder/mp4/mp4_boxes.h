// One function per box of what the MP4 writer produces. Each appends its box
// (size, type, fields, children) to the writer given.
#ifndef KESTRIUM_ENCODER_MP4_MP4_BOXES_H_
#define KESTRIUM_ENCODER_MP4_MP4_BOXES_H_

#include <vector>

#include "mp4/mp4_bytes.h"
#include "mp4/mp4_track.h"

namespace mp4 {

void WriteFtyp(ByteWriter& w);
// The 16-byte header of a media data box with a 64-bit size (0 until the
// file is finished).
void WriteMdatHeader(ByteWriter& w, uint64_t size);

void WriteMoov(ByteWriter& w, const Mp4Movie& movie,
               const std::vector<Mp4Track>& tracks);
void WriteMvhd(ByteWriter& w, const Mp4Movie& movie, uint64_t duration,
               uint32_t nextTrackId);
void WriteIods(ByteWriter& w, const Mp4Movie& movie, bool hasVideo,
               bool hasAudio);
void WriteTrak(ByteWriter& w, const Mp4Movie& movie, const Mp4Track& t);
void WriteTkhd(ByteWriter& w, const Mp4Movie& movie, const Mp4Track& t);
void WriteMdia(ByteWriter& w, const Mp4Movie& movie, const Mp4Track& t);
void WriteMdhd(ByteWriter& w, const Mp4Movie& movie, const Mp4Track& t);
void WriteHdlr(ByteWriter& w, const Mp4Track& t);
void WriteMinf(ByteWriter& w, const Mp4Track& t);
void WriteVmhd(ByteWriter& w);
void WriteSmhd(ByteWriter& w);
void WriteDinf(ByteWriter& w);
void WriteStbl(ByteWriter& w, const Mp4Track& t);
void WriteStsd(ByteWriter& w, const Mp4Track& t);
void WriteAvc1(ByteWriter& w, const Mp4Track& t);
void WriteAvcC(ByteWriter& w, const Mp4Track& t);
void WriteMp4a(ByteWriter& w, const Mp4Track& t);
void WriteEsds(ByteWriter& w, const Mp4Track& t);
void WriteStts(ByteWriter& w, const Mp4Track& t);
void WriteStss(ByteWriter& w, const Mp4Track& t);
void WriteStsc(ByteWriter& w, const Mp4Track& t);
void WriteStsz(ByteWriter& w, const Mp4Track& t);
void WriteCo64(ByteWriter& w, const Mp4Track& t);

}  // namespace mp4

#endif  // KESTRIUM_ENCODER_MP4_MP4_BOXES_H_
