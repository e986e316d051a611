/*
 * Builds real H.264 and AAC test media by running ffmpeg, splits them into access units and ADTS
 * frames, and replays them through two fake encoders that push each unit to a bound sink. Feed
 * interleaves the two fakes in timestamp order. The remaining helpers read results back: they
 * probe packets and stream fields with ffprobe, hash packets with framemd5, check that files
 * decode without errors, and walk the MP4 box tree to locate a box by path.
 */
#include "mp4_test_media.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "common/test_support.h"

namespace mp4test {
namespace {

using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProcess;

// Any nonzero exit throws with ffmpeg's stderr, so a test never goes on with partial media; on
// success the output file is read back whole.
Bytes Run(const std::vector<std::string>& argv, const std::string& outFile) {
  auto r = RunProcess(argv, 120000);
  if (r.exitCode != 0) throw std::runtime_error("ffmpeg failed: " + r.err);
  return ReadBytes(outFile);
}

// NAL units of an Annex-B stream (without start codes).
std::vector<std::pair<size_t, size_t>> Nals(const Bytes& s) {
  // Each pair is the offset of a NAL's start code and the offset of the next start code, or the
  // stream end for the last NAL. Bytes before the first start code are dropped.
  std::vector<std::pair<size_t, size_t>> out;
  const unsigned char* begin = s.data();
  const unsigned char* end = begin + s.size();
  int len = 0;
  const unsigned char* code = FindStartCode(begin, end, &len);
  while (code != end) {
    const unsigned char* nal = code + len;
    int nextLen = 0;
    const unsigned char* next = FindStartCode(nal, end, &nextLen);
    out.push_back(
        {static_cast<size_t>(code - begin), static_cast<size_t>(next - begin)});
    code = next;
    len = nextLen;
  }
  return out;
}

// A start code is either 00 00 01 or 00 00 00 01, so the third byte tells which; the result is the
// offset of the NAL header byte.
size_t NalStart(const Bytes& s, size_t codeAt) {
  return s[codeAt + 2] == 1 ? codeAt + 3 : codeAt + 4;
}

}  // namespace

// A file that cannot be opened yields an empty vector, not an error.
Bytes ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f),
               std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()),
          static_cast<std::streamsize>(data.size()));
}

// Access unit delimiter, SEI, SPS and PPS NALs, and any slice whose first_mb_in_slice is 0, open a
// new unit. The split only happens once the current unit already holds a slice, so leading SPS,
// PPS and SEI stay with the picture that follows. Units keep their start codes.
std::vector<Bytes> SplitAccessUnits(const Bytes& s) {
  std::vector<Bytes> units;
  Bytes cur;
  bool curHasSlice = false;
  for (auto [at, end] : Nals(s)) {
    size_t nal = NalStart(s, at);
    if (nal >= end) continue;
    uint8_t type = s[nal] & 0x1F;
    bool slice = type == 1 || type == 5;
    // first_mb_in_slice is the first Exp-Golomb field after the header, and the value 0 is coded
    // as a single 1 bit, so a set top bit marks the first slice of a picture. With three slices
    // per picture, only the first of the three starts a unit.
    bool firstSlice = slice && nal + 1 < end && (s[nal + 1] & 0x80);
    bool startsUnit =
        (type == 9 || type == 6 || type == 7 || type == 8 || firstSlice);
    if (startsUnit && curHasSlice) {
      units.push_back(cur);
      cur.clear();
      curHasSlice = false;
    }
    cur.insert(cur.end(), s.begin() + static_cast<long>(at),
               s.begin() + static_cast<long>(end));
    curHasSlice = curHasSlice || slice;
  }
  if (!cur.empty()) units.push_back(cur);
  return units;
}

VideoMedia MakeVideo(const std::string& dir, int seconds, int gop, int slices) {
  // The name carries gop and slices so that media of different settings can share one directory.
  std::string out =
      dir + "/v" + std::to_string(gop) + "_" + std::to_string(slices) + ".h264";
  std::string params = "slices=" + std::to_string(slices);
  Bytes s = Run({"ffmpeg",
                 "-v",
                 "error",
                 "-y",
                 "-f",
                 "lavfi",
                 "-i",
                 "testsrc=size=320x240:rate=30",
                 "-t",
                 std::to_string(seconds),
                 "-c:v",
                 "libx264",
                 "-preset",
                 "veryfast",
                 "-threads",
                 "1",
                 "-g",
                 std::to_string(gop),
                 "-bf",
                 "0",
                 "-x264-params",
                 params,
                 "-pix_fmt",
                 "yuv420p",
                 "-f",
                 "h264",
                 out},
                out);
  VideoMedia m;
  m.width = 320;
  m.height = 240;
  m.units = SplitAccessUnits(s);
  // idr stays index-parallel to units. The first SPS and PPS found in any unit are kept without
  // their start codes.
  for (const Bytes& u : m.units) {
    bool idr = false;
    for (auto [at, end] : Nals(u)) {
      size_t nal = NalStart(u, at);
      uint8_t type = u[nal] & 0x1F;
      if (type == 5) idr = true;
      if (type == 7 && m.sps.empty())
        m.sps.assign(u.begin() + static_cast<long>(nal),
                     u.begin() + static_cast<long>(end));
      if (type == 8 && m.pps.empty())
        m.pps.assign(u.begin() + static_cast<long>(nal),
                     u.begin() + static_cast<long>(end));
    }
    m.idr.push_back(idr);
  }
  return m;
}

AudioMedia MakeAudio(const std::string& dir, int seconds) {
  std::string out = dir + "/a.aac";
  Bytes s = Run(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds),
       "-ac", "2", "-c:a", "aac", "-b:a", "128k", "-f", "adts", out},
      out);
  AudioMedia m;
  size_t at = 0;
  // The loop stops at the first position without the 12-bit 0xFFF sync word or without room for a
  // 7-byte header.
  while (at + 7 <= s.size() && s[at] == 0xFF && (s[at + 1] & 0xF0) == 0xF0) {
    // The 13-bit frame_length counts the header and spans the low 2 bits of byte 3, all of byte 4
    // and the top 3 bits of byte 5. For bytes 01 02 20: (1<<11)|(2<<3)|1 = 2065.
    size_t len = ((s[at + 3] & 3u) << 11) | (s[at + 4] << 3) | (s[at + 5] >> 5);
    // A set protection_absent bit means there is no CRC and a 7-byte header; otherwise the 2-byte
    // CRC makes the header 9 bytes.
    size_t header = (s[at + 1] & 1) ? 7 : 9;
    // A length shorter than its header or past the data ends parsing, so a truncated last frame is
    // dropped.
    if (len < header || at + len > s.size()) break;
    m.adts.emplace_back(s.begin() + static_cast<long>(at),
                        s.begin() + static_cast<long>(at + len));
    m.raw.emplace_back(s.begin() + static_cast<long>(at + header),
                       s.begin() + static_cast<long>(at + len));
    at += len;
  }
  return m;
}

FakeVideoEncoder::FakeVideoEncoder(const VideoMedia* media, int holdBack)
    : media_(media), holdBack_(holdBack) {
  frameDuration_ = 333333;
  width_ = media->width;
  height_ = media->height;
}

int FakeVideoEncoder::GetOutputParams(int* frameDuration, int* width,
                                      int* height, unsigned char* sps,
                                      int* spsBytes, unsigned char* pps,
                                      int* ppsBytes) {
  if (failParams) return 0;
  *frameDuration = frameDuration_;
  *width = width_;
  *height = height_;
  std::memcpy(sps, media_->sps.data(), media_->sps.size());
  *spsBytes = static_cast<int>(media_->sps.size());
  std::memcpy(pps, media_->pps.data(), media_->pps.size());
  *ppsBytes = static_cast<int>(media_->pps.size());
  return 1;
}

// Without a sink the unit still counts as delivered but adds nothing to results.
void FakeVideoEncoder::Deliver(size_t i) {
  const Bytes& u = media_->units[i];
  EncodedFrameInfo info{};
  info.isKeyFrame = media_->idr[i] ? 1 : 0;
  // Each picture advances by 3000. Audio advances by 1920 per 1024 samples at 48000 Hz. Both equal
  // 90000 per second, so the two streams share one time scale.
  info.pts = info.dts = static_cast<int64_t>(i) * 3000;
  if (sink_)
    results.push_back(sink_->OnData(u.data(), static_cast<int>(u.size()), &info,
                                    sizeof info));
  delivered_ = i + 1;
}

int FakeVideoEncoder::PutFrame(const unsigned char*, int) {
  if (taken_ >= media_->units.size()) return 0;
  ++taken_;
  // The input picture is ignored. With holdBack 2, the third call delivers unit 0, and Flush later
  // delivers units 1 and 2. Once every unit has been taken, the call returns 0 and delivers
  // nothing.
  if (taken_ > static_cast<size_t>(holdBack_)) Deliver(taken_ - 1 - holdBack_);
  return 1;
}

// Delivers every unit taken but not yet delivered, in order. A second Flush with nothing new
// delivers nothing but still counts.
int FakeVideoEncoder::Flush() {
  ++flushes;
  while (delivered_ < taken_) Deliver(delivered_);
  return 1;
}

FakeAudioEncoder::FakeAudioEncoder(const AudioMedia* media, bool adts,
                                   int holdBack)
    : media_(media), adts_(adts), holdBack_(holdBack) {}

int FakeAudioEncoder::GetAudioParams(int* sampleRate, int* channels,
                                     int* samplesPerFrame) {
  if (failParams) return 0;
  *sampleRate = 48000;
  *channels = 2;
  *samplesPerFrame = 1024;
  return 1;
}

void FakeAudioEncoder::Deliver(size_t i) {
  // The adts flag picks whole ADTS frames or the same frames stripped of their header. Every frame
  // is marked as a key frame.
  const Bytes& f = adts_ ? media_->adts[i] : media_->raw[i];
  EncodedFrameInfo info{};
  info.isKeyFrame = 1;
  info.pts = info.dts = static_cast<int64_t>(i) * 1920;
  if (sink_)
    results.push_back(sink_->OnData(f.data(), static_cast<int>(f.size()), &info,
                                    sizeof info));
  delivered_ = i + 1;
}

void FakeAudioEncoder::Put() {
  // The end is judged by the adts list, which always has as many entries as raw.
  if (taken_ >= media_->adts.size()) return;
  ++taken_;
  if (taken_ > static_cast<size_t>(holdBack_)) Deliver(taken_ - 1 - holdBack_);
}

void FakeAudioEncoder::Flush() {
  ++flushes;
  while (delivered_ < taken_) Deliver(delivered_);
}

void Feed(FakeVideoEncoder* video, size_t videoUnits, FakeAudioEncoder* audio,
          size_t audioUnits, int pauseUs, long stopAfter) {
  size_t i = 0, j = 0;
  long put = 0;
  // The loop runs until both counts are reached. A null encoder counts as finished, and return
  // values of PutFrame are ignored.
  while ((video && i < videoUnits) || (audio && j < audioUnits)) {
    // The check comes before each put, so exactly stopAfter units reach the encoders. SIGKILL
    // cannot be caught, so nothing is flushed or closed.
    if (stopAfter >= 0 && put == stopAfter) raise(SIGKILL);
    // Video picture i is at i / 30 s, audio frame j at j x 1024 / 48000 s.
    bool videoNext = video && i < videoUnits &&
                     (!audio || j >= audioUnits ||
                      static_cast<int64_t>(i) * 48000 <=
                          static_cast<int64_t>(j) * 1024 * 30);
    // Times are compared cross-multiplied to avoid fractions, and a tie goes to video. For i=1,
    // j=1: 48000 > 30720, so audio frame 1 (about 21 ms) goes before picture 1 (about 33 ms).
    if (videoNext) {
      video->PutFrame(nullptr, 0);
      ++i;
    } else {
      audio->Put();
      ++j;
    }
    ++put;
    if (pauseUs > 0) usleep(static_cast<useconds_t>(pauseUs));
  }
}

namespace {

// Parses one line of ffprobe compact output, such as "duration=1024|size=371|flags=K__"; fields
// without '=' are skipped.
std::map<std::string, std::string> ParseKeyValues(const std::string& line) {
  std::map<std::string, std::string> kv;
  std::stringstream ss(line);
  std::string field;
  while (std::getline(ss, field, '|')) {
    size_t eq = field.find('=');
    if (eq != std::string::npos) kv[field.substr(0, eq)] = field.substr(eq + 1);
  }
  return kv;
}

}  // namespace

std::vector<Packet> ProbePackets(const std::string& file, const char* stream) {
  auto r = RunProcess({"ffprobe", "-v", "error", "-select_streams", stream,
                       "-show_entries", "packet=duration,size,flags", "-of",
                       "compact=p=0", file});
  std::vector<Packet> out;
  std::stringstream ss(r.out);
  std::string line;
  while (std::getline(ss, line)) {
    if (line.empty()) continue;
    auto kv = ParseKeyValues(line);
    Packet p;
    // ffprobe prints N/A when a packet has no duration; that becomes -1.
    p.duration = std::stoll(kv["duration"] == "N/A" ? "-1" : kv["duration"]);
    p.size = std::stoll(kv["size"]);
    p.key = kv["flags"].find('K') != std::string::npos;
    out.push_back(p);
  }
  return out;
}

std::map<std::string, std::string> ProbeStream(const std::string& file,
                                               const char* stream) {
  auto r = RunProcess({"ffprobe", "-v", "error", "-select_streams", stream,
                       "-show_streams", "-of", "flat=s=_", file});
  std::map<std::string, std::string> kv;
  std::stringstream ss(r.out);
  std::string line;
  while (std::getline(ss, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    // streams_stream_0_codec_name -> codec_name
    const std::string prefix = "streams_stream_0_";
    // flat=s=_ prefixes each key with its section path. Only stream 0's prefix is removed, and a
    // selection normally yields one stream.
    if (key.rfind(prefix, 0) == 0) key = key.substr(prefix.size());
    std::string value = line.substr(eq + 1);
    // String values are quoted in flat output and lose their quotes here; numbers come unquoted.
    if (value.size() >= 2 && value.front() == '"')
      value = value.substr(1, value.size() - 2);
    kv[key] = value;
  }
  return kv;
}

namespace {

std::map<int, std::vector<std::string>> ParseFrameMd5(const std::string& text) {
  std::map<int, std::vector<std::string>> out;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Lines starting with '#' are framemd5 header lines. Each other line begins with its stream
    // index before the first comma, and lines keep their order within a stream.
    out[std::stoi(line.substr(0, line.find(',')))].push_back(line);
  }
  return out;
}

}  // namespace

std::map<int, std::vector<std::string>> FrameMd5(const std::string& file) {
  auto r = RunProcess({"ffmpeg", "-v", "error", "-i", file, "-map", "0", "-c",
                       "copy", "-f", "framemd5", "-"});
  return ParseFrameMd5(r.out);
}

std::vector<ReadBack> ReadFilesBack(const std::vector<std::string>& files) {
  std::vector<ReadBack> backs(files.size());
  // A file without a movie box (a repair that found nothing to keep) is one
  // that ffmpeg cannot open, which would end the run for every file: it
  // has no packets and does not decode.
  std::vector<size_t> movies;
  for (size_t i = 0; i < files.size(); ++i) {
    if (FindBox(ReadBytes(files[i]), "moov").found) {
      movies.push_back(i);
    } else {
      backs[i].errors = "no movie box";
    }
  }
  if (movies.empty()) return backs;
  // Two outputs of each input: its packets copied into framemd5, and each
  // of its streams decoded into nothing, whose errors reach stderr. One
  // thread per decoder and filter graph, or a run over many files starts
  // hundreds.
  std::vector<std::string> argv = {
      "ffmpeg", "-v", "error", "-nostdin", "-y", "-filter_threads", "1"};
  for (size_t i : movies)
    argv.insert(argv.end(), {"-threads", "1", "-i", files[i]});
  // Input n counts only the files that have a movie box, so -map uses the position in movies, not
  // in files.
  for (size_t n = 0; n < movies.size(); ++n) {
    const std::string input = std::to_string(n);
    argv.insert(argv.end(),
                {"-map", input, "-c", "copy", "-f", "framemd5",
                 files[movies[n]] + ".md5", "-map", input, "-f", "null", "-"});
  }
  const ProcessResult r = RunProcess(argv, 300000);
  for (size_t i : movies) {
    // Any stderr output fails the joint run for all files, because it cannot tell which file
    // caused it. Each file is then hashed and decoded by runs of its own.
    if (r.exitCode == 0 && r.err.empty()) {
      backs[i].md5 = ParseFrameMd5(ReadFile(files[i] + ".md5"));
      backs[i].decodesCleanly = true;
    } else {
      backs[i].md5 = FrameMd5(files[i]);
      backs[i].decodesCleanly = DecodesCleanly(files[i], &backs[i].errors);
    }
  }
  return backs;
}

// A clean decode needs both a zero exit and an empty stderr, since ffmpeg can report decode errors
// and still exit 0.
bool DecodesCleanly(const std::string& file, std::string* errors) {
  auto r = RunProcess({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"});
  if (errors) *errors = r.err;
  return r.exitCode == 0 && r.err.empty();
}

namespace {

uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
         (uint32_t(p[2]) << 8) | p[3];
}

// Bytes between a box header and its first child.
uint64_t ChildSkip(const std::string& type) {
  // stsd's version, flags and entry count, and the fixed fields of the avc1 and mp4a sample
  // entries, come before their children. Any other type is taken to have children right after its
  // header.
  if (type == "stsd") return 8;
  if (type == "avc1") return 78;
  if (type == "mp4a") return 28;
  return 0;
}

}  // namespace

// Each path part narrows [begin, end) to the children of the box it matched, and the box returned
// is the one matched by the last part.
FoundBox FindBox(const Bytes& file, const std::string& path) {
  FoundBox box;
  uint64_t begin = 0, end = file.size();
  std::stringstream ss(path);
  std::string part;
  while (std::getline(ss, part, '/')) {
    int wanted = 0;
    // "#n" counts from 0 among siblings of that type only, so "trak#1" is the second trak.
    size_t hash = part.find('#');
    if (hash != std::string::npos) {
      wanted = std::stoi(part.substr(hash + 1));
      part = part.substr(0, hash);
    }
    bool found = false;
    int seen = 0;
    for (uint64_t at = begin; at + 8 <= end;) {
      uint64_t size = Be32(&file[at]);
      uint32_t header = 8;
      // A size of 1 means the real 64-bit size follows the type, making the header 16 bytes.
      if (size == 1) {
        size = (uint64_t(Be32(&file[at + 8])) << 32) | Be32(&file[at + 12]);
        header = 16;
      }
      // A size of 0 means the box runs to the end of the enclosing range.
      if (size == 0) size = end - at;
      // A size that cannot hold its header or overruns the parent ends the whole search as not
      // found, rather than skipping on.
      if (size < header || at + size > end) return FoundBox{};
      std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
      if (type == part && seen++ == wanted) {
        box = {true, at, size, header};
        begin = at + header + ChildSkip(type);
        end = at + size;
        found = true;
        break;
      }
      at += size;
    }
    if (!found) return FoundBox{};
  }
  return box;
}

}  // namespace mp4test
