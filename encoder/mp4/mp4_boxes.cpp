#include "mp4/mp4_boxes.h"

#include <algorithm>
#include <cstring>

namespace mp4 {
namespace {

const uint32_t kUnityMatrix[9] = {0x00010000, 0, 0, 0,         0x00010000,
                                  0,          0, 0, 0x40000000};

void WriteMatrix(ByteWriter& w) {
  for (uint32_t v : kUnityMatrix) w.U32(v);
}

// Creation time, modification time, then the fields between them and the
// duration, in 32 or 64 bits by the movie's time flag.
void WriteTime(ByteWriter& w, bool times64, uint64_t v) {
  if (times64) {
    w.U64(v);
  } else {
    w.U32(static_cast<uint32_t>(v));
  }
}

uint64_t ToMovieUnits(const Mp4Movie& movie, const Mp4Track& t) {
  if (t.timeScale == 0) return 0;
  if (t.timeScale == movie.timeScale) return t.duration;
  return t.duration * movie.timeScale / t.timeScale;
}

// The length field of an MPEG-4 descriptor, 7 bits per byte.
void DescriptorLength(ByteWriter& w, uint32_t n) {
  if (n >= (1u << 21)) w.U8(0x80 | ((n >> 21) & 0x7F));
  if (n >= (1u << 14)) w.U8(0x80 | ((n >> 14) & 0x7F));
  if (n >= (1u << 7)) w.U8(0x80 | ((n >> 7) & 0x7F));
  w.U8(n & 0x7F);
}

size_t DescriptorSize(size_t payload) {
  size_t lenBytes = payload >= (1u << 21)   ? 4
                    : payload >= (1u << 14) ? 3
                    : payload >= (1u << 7)  ? 2
                                            : 1;
  return 1 + lenBytes + payload;
}

// At least the bytes of the track's box that the writer holds: the sample
// tables at their largest (every sample a sync sample, one sample-to-chunk
// entry per chunk) and room for the rest; the size and time tables too
// unless they stay where they are (tablesInPlace).
size_t TrakSizeBound(const Mp4Track& t, bool tablesInPlace) {
  size_t n = 1024 + t.esConfig.size();
  for (const auto& s : t.sps) n += 2 + s.size();
  for (const auto& p : t.pps) n += 2 + p.size();
  n += t.SampleCount() * 4;
  if (!tablesInPlace) n += (t.sizeTable.size() + t.timeTable.size()) * 4;
  n += t.chunkSamples.size() * 12 + t.chunkOffsets.size() * 8;
  return n;
}

}  // namespace

void WriteFtyp(ByteWriter& w) {
  size_t m = w.BeginBox("ftyp");
  w.FourCC("mp42");
  w.U32(0);
  w.FourCC("mp42");
  w.FourCC("isom");
  w.EndBox(m);
}

void WriteMdatHeader(ByteWriter& w, uint64_t size) {
  w.U32(1);
  w.FourCC("mdat");
  w.U64(size);
}

void WriteMoov(ByteWriter& w, const Mp4Movie& movie,
               const std::vector<Mp4Track>& tracks) {
  // One allocation for the whole box: a one-hour index is megabytes, and
  // growing to it by doubling copies it over and over.
  size_t bound = 1024;
  for (const Mp4Track& t : tracks) bound += TrakSizeBound(t, w.gathers());
  w.Reserve(bound);
  size_t m = w.BeginBox("moov");
  uint64_t duration = 0;
  uint32_t maxId = 0;
  bool hasVideo = false, hasAudio = false;
  for (const Mp4Track& t : tracks) {
    duration = std::max(duration, ToMovieUnits(movie, t));
    maxId = std::max(maxId, t.id);
    (t.kind == TrackKind::kVideo ? hasVideo : hasAudio) = true;
  }
  WriteMvhd(w, movie, duration, maxId + 1);
  WriteIods(w, movie, hasVideo, hasAudio);
  for (const Mp4Track& t : tracks) WriteTrak(w, movie, t);
  w.EndBox(m);
}

void WriteMvhd(ByteWriter& w, const Mp4Movie& movie, uint64_t duration,
               uint32_t nextTrackId) {
  size_t m = w.BeginFullBox("mvhd", movie.times64 ? 1 : 0, 0);
  WriteTime(w, movie.times64, movie.creationTime);
  WriteTime(w, movie.times64, movie.modificationTime);
  w.U32(movie.timeScale);
  WriteTime(w, movie.times64, duration);
  w.U32(0x00010000);  // rate 1.0
  w.U16(0x0100);      // volume 1.0
  w.Zeros(2 + 8);
  WriteMatrix(w);
  w.Zeros(24);
  w.U32(nextTrackId);
  w.EndBox(m);
}

void WriteIods(ByteWriter& w, const Mp4Movie& movie, bool hasVideo,
               bool hasAudio) {
  size_t m = w.BeginFullBox("iods", 0, 0);
  w.U8(0x10);  // MP4_IOD_Tag
  DescriptorLength(w, 7);
  w.U16((1 << 6) | 0x0F);  // object descriptor id 1, no URL, reserved bits
  w.U8(0xFF);              // OD profile: none required
  w.U8(0xFF);              // scene profile
  w.U8(hasAudio ? movie.audioProfileLevel : 0xFF);
  w.U8(hasVideo ? movie.videoProfileLevel : 0xFF);
  w.U8(0xFF);  // graphics profile
  w.EndBox(m);
}

void WriteTrak(ByteWriter& w, const Mp4Movie& movie, const Mp4Track& t) {
  size_t m = w.BeginBox("trak");
  WriteTkhd(w, movie, t);
  WriteMdia(w, movie, t);
  w.EndBox(m);
}

void WriteTkhd(ByteWriter& w, const Mp4Movie& movie, const Mp4Track& t) {
  // Flags: enabled and in the movie.
  size_t m = w.BeginFullBox("tkhd", movie.times64 ? 1 : 0, 3);
  WriteTime(w, movie.times64, movie.creationTime);
  WriteTime(w, movie.times64, movie.modificationTime);
  w.U32(t.id);
  w.U32(0);
  WriteTime(w, movie.times64, ToMovieUnits(movie, t));
  w.Zeros(8);
  w.U16(0);  // layer
  w.U16(0);  // alternate group
  w.U16(t.kind == TrackKind::kAudio ? 0x0100 : 0);
  w.U16(0);
  WriteMatrix(w);
  bool video = t.kind == TrackKind::kVideo;
  w.U32(video ? static_cast<uint32_t>(t.width) << 16 : 0);
  w.U32(video ? static_cast<uint32_t>(t.height) << 16 : 0);
  w.EndBox(m);
}

void WriteMdia(ByteWriter& w, const Mp4Movie& movie, const Mp4Track& t) {
  size_t m = w.BeginBox("mdia");
  WriteMdhd(w, movie, t);
  WriteHdlr(w, t);
  WriteMinf(w, t);
  w.EndBox(m);
}

void WriteMdhd(ByteWriter& w, const Mp4Movie& movie, const Mp4Track& t) {
  size_t m = w.BeginFullBox("mdhd", movie.times64 ? 1 : 0, 0);
  WriteTime(w, movie.times64, movie.creationTime);
  WriteTime(w, movie.times64, movie.modificationTime);
  w.U32(t.timeScale);
  WriteTime(w, movie.times64, t.duration);
  w.U16(0x55C4);  // language "und"
  w.U16(0);
  w.EndBox(m);
}

void WriteHdlr(ByteWriter& w, const Mp4Track& t) {
  size_t m = w.BeginFullBox("hdlr", 0, 0);
  w.U32(0);
  bool video = t.kind == TrackKind::kVideo;
  w.FourCC(video ? "vide" : "soun");
  w.Zeros(12);
  const char* name = video ? "VideoHandler" : "SoundHandler";
  w.Bytes(name, std::strlen(name) + 1);
  w.EndBox(m);
}

void WriteMinf(ByteWriter& w, const Mp4Track& t) {
  size_t m = w.BeginBox("minf");
  if (t.kind == TrackKind::kVideo) {
    WriteVmhd(w);
  } else {
    WriteSmhd(w);
  }
  WriteDinf(w);
  WriteStbl(w, t);
  w.EndBox(m);
}

void WriteVmhd(ByteWriter& w) {
  size_t m = w.BeginFullBox("vmhd", 0, 1);
  w.Zeros(8);  // graphics mode, op colour
  w.EndBox(m);
}

void WriteSmhd(ByteWriter& w) {
  size_t m = w.BeginFullBox("smhd", 0, 0);
  w.Zeros(4);  // balance, reserved
  w.EndBox(m);
}

void WriteDinf(ByteWriter& w) {
  size_t m = w.BeginBox("dinf");
  size_t d = w.BeginFullBox("dref", 0, 0);
  w.U32(1);
  size_t u = w.BeginFullBox("url ", 0, 1);  // media in this file
  w.EndBox(u);
  w.EndBox(d);
  w.EndBox(m);
}

void WriteStbl(ByteWriter& w, const Mp4Track& t) {
  size_t m = w.BeginBox("stbl");
  WriteStsd(w, t);
  WriteStts(w, t);
  WriteStss(w, t);
  WriteStsc(w, t);
  WriteStsz(w, t);
  WriteCo64(w, t);
  w.EndBox(m);
}

void WriteStsd(ByteWriter& w, const Mp4Track& t) {
  size_t m = w.BeginFullBox("stsd", 0, 0);
  w.U32(1);
  if (t.kind == TrackKind::kVideo) {
    WriteAvc1(w, t);
  } else {
    WriteMp4a(w, t);
  }
  w.EndBox(m);
}

void WriteAvc1(ByteWriter& w, const Mp4Track& t) {
  size_t m = w.BeginBox("avc1");
  w.Zeros(6);
  w.U16(1);  // data reference index
  w.Zeros(16);
  w.U16(t.width);
  w.U16(t.height);
  w.U32(0x00480000);  // 72 dpi
  w.U32(0x00480000);
  w.U32(0);
  w.U16(1);     // frames per sample
  w.Zeros(32);  // compressor name
  w.U16(0x0018);
  w.U16(0xFFFF);
  WriteAvcC(w, t);
  w.EndBox(m);
}

void WriteAvcC(ByteWriter& w, const Mp4Track& t) {
  size_t m = w.BeginBox("avcC");
  w.U8(1);
  w.U8(t.profile);
  w.U8(t.compatibility);
  w.U8(t.level);
  w.U8(0xFC | (t.lengthSizeMinusOne & 3));
  w.U8(0xE0 | (t.sps.size() & 0x1F));
  for (const auto& s : t.sps) {
    w.U16(static_cast<uint32_t>(s.size()));
    w.Bytes(s.data(), s.size());
  }
  w.U8(t.pps.size() & 0xFF);
  for (const auto& p : t.pps) {
    w.U16(static_cast<uint32_t>(p.size()));
    w.Bytes(p.data(), p.size());
  }
  w.EndBox(m);
}

void WriteMp4a(ByteWriter& w, const Mp4Track& t) {
  size_t m = w.BeginBox("mp4a");
  w.Zeros(6);
  w.U16(1);  // data reference index
  w.Zeros(8);
  w.U16(t.channels);
  w.U16(16);  // sample size
  w.U16(0);
  w.U16(0);
  uint32_t rate = t.sampleRate ? t.sampleRate : t.timeScale;
  w.U32(rate <= 0xFFFF ? rate << 16 : 0);
  WriteEsds(w, t);
  w.EndBox(m);
}

void WriteEsds(ByteWriter& w, const Mp4Track& t) {
  size_t m = w.BeginFullBox("esds", 0, 0);
  size_t dsi = t.esConfig.empty() ? 0 : DescriptorSize(t.esConfig.size());
  size_t dcd = 13 + dsi;
  size_t es = 3 + DescriptorSize(dcd) + DescriptorSize(1);
  w.U8(0x03);  // ES_Descriptor
  DescriptorLength(w, static_cast<uint32_t>(es));
  w.U16(t.id);
  w.U8(0);
  w.U8(0x04);  // DecoderConfigDescriptor
  DescriptorLength(w, static_cast<uint32_t>(dcd));
  w.U8(t.audioType);
  w.U8(0x15);  // audio stream, reserved bit
  w.U24(0);    // buffer size
  w.U32(0);    // max bit rate (not computed)
  w.U32(0);    // average bit rate
  if (!t.esConfig.empty()) {
    w.U8(0x05);  // DecoderSpecificInfo
    DescriptorLength(w, static_cast<uint32_t>(t.esConfig.size()));
    w.Bytes(t.esConfig.data(), t.esConfig.size());
  }
  w.U8(0x06);  // SLConfigDescriptor
  DescriptorLength(w, 1);
  w.U8(0x02);
  w.EndBox(m);
}

// The size and time tables are held in the track as these boxes store
// them; the others count their entries first and then fill one block of
// that many, rather than growing the buffer a field at a time.

void WriteStts(ByteWriter& w, const Mp4Track& t) {
  size_t m = w.BeginFullBox("stts", 0, 0);
  w.U32(t.TimeRuns());
  w.Table(t.timeTable.data(), t.timeTable.size() * 4);
  w.EndBox(m);
}

void WriteStss(ByteWriter& w, const Mp4Track& t) {
  // Audio tracks whose samples are all sync samples leave the box out, which
  // says the same.
  if (t.kind == TrackKind::kAudio &&
      std::find(t.sync.begin(), t.sync.end(), 0) == t.sync.end()) {
    return;
  }
  size_t m = w.BeginFullBox("stss", 0, 0);
  const uint32_t entries = static_cast<uint32_t>(
      t.sync.size() - std::count(t.sync.begin(), t.sync.end(), 0));
  w.U32(entries);
  uint8_t* p = w.Grow(size_t{entries} * 4);
  for (size_t i = 0; i < t.sync.size(); ++i) {
    if (!t.sync[i]) continue;
    StoreU32(p, static_cast<uint32_t>(i + 1));
    p += 4;
  }
  w.EndBox(m);
}

void WriteStsc(ByteWriter& w, const Mp4Track& t) {
  size_t m = w.BeginFullBox("stsc", 0, 0);
  const std::vector<uint32_t>& c = t.chunkSamples;
  uint32_t entries = 0;
  for (size_t i = 0; i < c.size(); ++i) entries += i == 0 || c[i] != c[i - 1];
  w.U32(entries);
  uint8_t* p = w.Grow(size_t{entries} * 12);
  for (size_t i = 0; i < c.size(); ++i) {
    if (i > 0 && c[i] == c[i - 1]) continue;
    StoreU32(p, static_cast<uint32_t>(i + 1));
    StoreU32(p + 4, c[i]);
    StoreU32(p + 8, 1);
    p += 12;
  }
  w.EndBox(m);
}

void WriteStsz(ByteWriter& w, const Mp4Track& t) {
  size_t m = w.BeginFullBox("stsz", 0, 0);
  w.U32(0);  // sizes differ: one entry each
  w.U32(static_cast<uint32_t>(t.SampleCount()));
  w.Table(t.sizeTable.data(), t.sizeTable.size() * 4);
  w.EndBox(m);
}

void WriteCo64(ByteWriter& w, const Mp4Track& t) {
  size_t m = w.BeginFullBox("co64", 0, 0);
  w.U32(static_cast<uint32_t>(t.chunkOffsets.size()));
  w.U64s(t.chunkOffsets.data(), t.chunkOffsets.size());
  w.EndBox(m);
}

}  // namespace mp4
