/*
 * Builds the AMF0 bodies a publisher sends. Each builder starts a byte vector and writes, through
 * an Amf0Writer, the command name and the transaction number, then null where the command takes no
 * object, then its arguments. ConnectAuth::Query produces the text that BuildConnect appends to
 * app, swfUrl and tcUrl, so the credentials travel inside the connect command.
 */
#include "rtmp/rtmp_commands.h"

#include "rtmp/amf0.h"
#include "rtmp/rtmp_auth.h"

namespace rtmp {

std::string ConnectAuth::Query() const {
  // If either field is empty there is no query at all, and BuildConnect sends the address
  // unchanged.
  if (authmod.empty() || user.empty()) return std::string();
  // The user name is the caller's text; the other values are ours or were
  // checked when the server sent them.
  std::string q = "?authmod=" + authmod + "&user=" + QueryEscape(user);
  // Without a response the query stops after the user: authmod A and user u give
  // "?authmod=A&user=u".
  if (!response.empty()) {
    q += "&challenge=" + clientChallenge + "&response=" + response;
    if (!opaque.empty()) q += "&opaque=" + opaque;
  }
  return q;
}

std::vector<uint8_t> BuildConnect(double transaction, const RtmpAddress& a,
                                  const std::string& query) {
  std::vector<uint8_t> body;
  Amf0Writer w(&body);
  w.String("connect");
  w.Number(transaction);
  w.ObjectBegin();
  // The same query follows the application name as well as each of the two URLs.
  w.Property("app", a.app + query);
  w.Property("type", std::string("nonprivate"));
  w.Property("flashVer", std::string("FMLE/3.0 (compatiuble; FMSc/1.0"));
  w.Property("swfUrl", a.tcUrl + query);
  w.Property("tcUrl", a.tcUrl + query);
  w.ObjectEnd();
  return body;
}

std::vector<uint8_t> BuildStreamCommand(const char* name, double transaction,
                                        const std::string& stream) {
  std::vector<uint8_t> body;
  Amf0Writer w(&body);
  w.String(name);
  w.Number(transaction);
  w.Null();
  w.String(stream);
  return body;
}

std::vector<uint8_t> BuildCreateStream(double transaction) {
  std::vector<uint8_t> body;
  Amf0Writer w(&body);
  w.String("createStream");
  w.Number(transaction);
  w.Null();
  return body;
}

std::vector<uint8_t> BuildPublish(double transaction,
                                  const std::string& stream) {
  std::vector<uint8_t> body =
      BuildStreamCommand("publish", transaction, stream);
  // A second writer on the same vector appends the publish type, giving "publish", transaction,
  // null, stream, "live".
  Amf0Writer(&body).String("live");
  return body;
}

std::vector<uint8_t> BuildDeleteStream(double transaction, double streamId) {
  std::vector<uint8_t> body;
  Amf0Writer w(&body);
  w.String("deleteStream");
  w.Number(transaction);
  w.Null();
  // The stream id is written after the null as an AMF0 number, like the transaction.
  w.Number(streamId);
  return body;
}

std::vector<uint8_t> BuildCheckBw(double transaction) {
  std::vector<uint8_t> body;
  Amf0Writer w(&body);
  w.String("_checkbw");
  w.Number(transaction);
  w.Null();
  return body;
}

std::vector<uint8_t> BuildMetaData(const std::string& stream,
                                   const std::string& title,
                                   const std::string& author,
                                   const VideoFormat& video,
                                   const AudioFormat& audio) {
  std::vector<uint8_t> body;
  Amf0Writer w(&body);
  w.String("@setDataFrame");
  w.String("onMetaData");
  w.ObjectBegin();
  // An empty stream name leaves out all four descriptive properties, so the object holds only the
  // media properties.
  if (!stream.empty()) {
    w.Property("keywords", std::string("orvane rtmp live stream"));
    w.Property("copyright", std::string());
    w.Property("author", author);
    w.Property("title", title);
  }
  if (video.enabled) {
    w.Property("videokeyframe_frequency",
               static_cast<double>(video.keyFrameInterval));
    w.Property("avclevel", 31.0);
    w.Property("width", static_cast<double>(video.width));
    w.Property("videocodecid", std::string("avc1"));
    w.Property("height", static_cast<double>(video.height));
    // Hundredths of frames per second, truncated: 333333 gives 30.0 and
    // 333667 gives 29.97.
    const double rate =
        video.frameDuration > 0
            ? static_cast<double>(1000000000 / video.frameDuration) / 100.0
            : 0.0;
    // A frame duration of 0 or less is written as a rate of 0 instead of being divided by.
    w.Property("framerate", rate);
  }
  if (audio.enabled) {
    w.Property("audiosamplerate", static_cast<double>(audio.sampleRate));
    w.Property("audiochannels", static_cast<double>(audio.channels));
    w.Property("audiocodecid", std::string("aac"));
    // Any count above one counts as stereo, so six channels also report it.
    w.PropertyBool("stereo", audio.channels > 1);
  }
  w.ObjectEnd();
  return body;
}

}  // namespace rtmp
