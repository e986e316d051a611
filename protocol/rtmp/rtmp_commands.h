// Bodies of the AMF0 command messages a publisher sends, and of its
// "@setDataFrame" "onMetaData" message.
#ifndef KESTRIUM_PROTOCOL_RTMP_RTMP_COMMANDS_H_
#define KESTRIUM_PROTOCOL_RTMP_RTMP_COMMANDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "rtmp/rtmp_address.h"

namespace rtmp {

// The query that the connect command carries for authentication: empty
// unless both authmod and user are set, then "?authmod=A&user=U", with
// "&challenge=C&response=R" when a response was computed and "&opaque=O"
// after it when the server sent one. The user name is escaped so that no
// character of it can add or end a pair.
struct ConnectAuth {
  std::string authmod;
  std::string user;
  std::string clientChallenge;
  std::string response;
  std::string opaque;
  std::string Query() const;
};

std::vector<uint8_t> BuildConnect(double transaction, const RtmpAddress& a,
                                  const std::string& query);
// releaseStream, FCPublish and FCUnPublish: name, transaction, null, stream.
std::vector<uint8_t> BuildStreamCommand(const char* name, double transaction,
                                        const std::string& stream);
std::vector<uint8_t> BuildCreateStream(double transaction);
std::vector<uint8_t> BuildPublish(double transaction,
                                  const std::string& stream);
std::vector<uint8_t> BuildDeleteStream(double transaction, double streamId);
std::vector<uint8_t> BuildCheckBw(double transaction);

struct VideoFormat {
  bool enabled = false;
  int width = 0;
  int height = 0;
  int frameDuration = 0;  // 100 ns units
  int keyFrameInterval = 0;
};

struct AudioFormat {
  bool enabled = false;
  int sampleRate = 0;
  int channels = 0;
  int samplesPerFrame = 0;
};

// "@setDataFrame", "onMetaData", then one object: when the stream name is
// not empty the descriptive texts (the title and author given here, the
// fixed keywords, an empty copyright), then the video and audio
// properties of the enabled streams. The address's query pairs are not
// written: they often hold the stream key, and every viewer receives
// metadata.
std::vector<uint8_t> BuildMetaData(const std::string& stream,
                                   const std::string& title,
                                   const std::string& author,
                                   const VideoFormat& video,
                                   const AudioFormat& audio);

}  // namespace rtmp

#endif  // KESTRIUM_PROTOCOL_RTMP_RTMP_COMMANDS_H_
