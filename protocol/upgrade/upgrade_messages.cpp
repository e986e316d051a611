/*
 * Builds the version query's HTTP request and reads its answer without any socket. ParseWebAddress
 * splits the caller's address into host, port and path and refuses anything that could break a
 * header line. BuildQueryJson and BuildRequest produce the body and the POST around it.
 * ParseAnswer finds the body after the header block; ReadApiReply parses its JSON and unscrambles
 * the "api" text into a second JSON object; ReadReply checks that object's members into the
 * record. Each refusal goes through Refuse, so *why names the first check that failed.
 */
#include "upgrade/upgrade_messages.h"

#include <json/json.h>
#include <string.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "upgrade/api_scrambler.h"

namespace vqupgrade {

namespace {

constexpr size_t kMaxAddress = 259;
constexpr size_t kMaxPath = 255;

bool HasBlankOrControl(const std::string& text) {
  for (unsigned char c : text) {
    // Bytes are read unsigned, so only space, the controls below it and 0x7F are refused; bytes
    // from 0x80 up pass.
    if (c <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool Refuse(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return false;
}

// Parses JSON text; false (never an exception) when it is not JSON.
bool ParseJson(const char* begin, const char* end, Json::Value* root) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["allowSpecialFloats"] = false;
  // Limits nesting depth, so a deeply nested body is refused rather than read.
  builder["stackLimit"] = 64;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  // Invalid JSON comes back as false with the reader's message in errors, which is not passed on.
  return reader->parse(begin, end, root, &errors);
}

// "result_versions" as the service means it: a non-zero number, true, or
// a non-empty text, array or object.
bool IsTrue(const Json::Value& v) {
  switch (v.type()) {
    case Json::booleanValue: return v.asBool();
    case Json::intValue: return v.asLargestInt() != 0;
    case Json::uintValue: return v.asLargestUInt() != 0;
    case Json::realValue: return v.asDouble() != 0.0;
    case Json::stringValue: return !v.asString().empty();
    case Json::arrayValue:
    case Json::objectValue: return !v.empty();
    // A null or missing member lands here and counts as false.
    default: return false;
  }
}

// A number's leading decimal digits (0 without any); false above 65535.
bool ReadVersionNumber(const std::string& part, uint16_t* out) {
  unsigned long value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Checked after every digit, so the value never passes 655359 before the refusal. "12rc" reads
    // as 12, and an empty part reads as 0.
    if (value > 0xFFFF) return false;
  }
  *out = static_cast<uint16_t>(value);
  return true;
}

// "major.minor[.build...]": the first part, the second, then the rest.
bool ReadVersion(const std::string& text, VQL_UPGRADE_RECEIVE_INFO* info) {
  const size_t first = text.find('.');
  if (first == std::string::npos) return false;
  const size_t second = text.find('.', first + 1);
  const std::string minor =
      text.substr(first + 1, second == std::string::npos ? std::string::npos
                                                         : second - first - 1);
  const std::string build =
      second == std::string::npos ? std::string() : text.substr(second + 1);
  return ReadVersionNumber(text.substr(0, first), &info->major) &&
         ReadVersionNumber(minor, &info->minor) &&
         ReadVersionNumber(build, &info->build);
}

// A text member that may be missing (empty) but, when there, is a text
// within its bound.
bool ReadBoundedText(const Json::Value& object, const char* name, size_t bound,
                     char* out) {
  const Json::Value& v = object[name];
  if (v.isNull()) return true;
  if (!v.isString()) return false;
  const std::string text = v.asString();
  // bound excludes the terminator, so out needs bound + 1 bytes. An embedded zero is refused
  // because the record's C text would end there.
  if (text.size() > bound || text.find('\0') != std::string::npos) {
    return false;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

// The body's "api" text, unscrambled into *reply.
bool ReadApiReply(const char* body, size_t size, const vqcodec::SecretText& key,
                  Json::Value* reply, std::string* why) {
  Json::Value root;
  if (!ParseJson(body, body + size, &root) || !root.isObject()) {
    return Refuse(why, "body is no JSON object");
  }
  const Json::Value& api = root["api"];
  if (!api.isString()) return Refuse(why, "no api text");
  const std::string scrambled = api.asString();
  if (scrambled.size() > kMaxApiText) return Refuse(why, "api text too long");
  // Sized exactly as UnscrambleApiText's room check requires. Since kMaxApiText is below
  // kMaxScrambledText, only a bad key can fail that check here.
  std::vector<char> plain(scrambled.size() / 4 + 1);
  size_t length = 0;
  if (!UnscrambleApiText(scrambled.c_str(), scrambled.size() + 1, plain.data(),
                         plain.size(), key, &length)) {
    return Refuse(why, "api text not unscrambled");
  }
  // Only the length bytes that were unscrambled are parsed, not the rest of the buffer.
  if (!ParseJson(plain.data(), plain.data() + length, reply) ||
      !reply->isObject()) {
    return Refuse(why, "reply is no JSON object");
  }
  return true;
}

bool ReadReply(const Json::Value& reply, VQL_UPGRADE_RECEIVE_INFO* info,
               std::string* why) {
  if (!IsTrue(reply["result_versions"])) {
    return Refuse(why, "result_versions not true");
  }
  // Clears every field first, so urlConn or addTime left missing by ReadBoundedText reads as an
  // empty text.
  std::memset(info, 0, sizeof *info);
  const Json::Value& version = reply["version"];
  if (!version.isObject()) return Refuse(why, "no version object");
  const Json::Value& number = version["softwareVersion"];
  if (!number.isString()) return Refuse(why, "no softwareVersion text");
  const std::string text = number.asString();
  if (text.size() > kMaxVersionText) return Refuse(why, "version too long");
  if (!ReadVersion(text, info)) return Refuse(why, "version not a.b[.c]");
  if (!ReadBoundedText(version, "urlConn", kMaxUrlConn, info->urlConn) ||
      !ReadBoundedText(version, "addTime", kMaxAddTime, info->addTime)) {
    return Refuse(why, "urlConn or addTime not a text within bounds");
  }
  return true;
}

}  // namespace

bool ParseWebAddress(const char* address, WebAddress* out) {
  if (address == nullptr) return false;
  // At most kMaxAddress bytes are read, whether or not the address is terminated within them.
  const std::string text(address, strnlen(address, kMaxAddress));
  const size_t slashes = text.find("//");
  const size_t hostStart = slashes == std::string::npos ? 0 : slashes + 2;
  const size_t pathStart = text.find('/', hostStart);
  const size_t hostEnd =
      pathStart == std::string::npos ? text.size() : pathStart;
  const size_t colon = text.find(':', hostStart);
  WebAddress a;
  if (colon != std::string::npos && colon < hostEnd) {
    a.host = text.substr(hostStart, colon - hostStart);
    const std::string port = text.substr(colon + 1, hostEnd - colon - 1);
    // At most five digits, so atoi cannot overflow; the range check then rejects 0 and values such
    // as 99999.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    a.port = std::atoi(port.c_str());
    if (a.port < 1 || a.port > 65535) return false;
  } else {
    a.host = text.substr(hostStart, hostEnd - hostStart);
  }
  a.path = pathStart == std::string::npos ? std::string("/")
                                          : text.substr(pathStart, kMaxPath);
  if (a.host.empty() || HasBlankOrControl(a.host) ||
      HasBlankOrControl(a.path)) {
    return false;
  }
  *out = std::move(a);
  return true;
}

std::string BuildQueryJson(const VQL_UPGRADE_SEND_INFO& info) {
  try {
    Json::Value query(Json::objectValue);
    Json::Value& lists = query["lists_data"];
    // strnlen is bounded by the field, so a device id that fills all its bytes without a
    // terminator is still read safely.
    lists["deviceId"] = std::string(
        info.deviceId, strnlen(info.deviceId, sizeof info.deviceId));
    lists["nameId"] = info.nameId;
    lists["softwareVersion"] = std::to_string(info.major) + "." +
                               std::to_string(info.minor) + "." +
                               std::to_string(info.build);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, query);
  } catch (const std::exception&) {
    // An empty string is the failure signal; SendQuery refuses an empty query.
    return std::string();
  }
}

bool BuildRequest(const WebAddress& to, const std::string& scrambled,
                  std::string* request) {
  std::string r = "POST " + to.path +
                  " HTTP/1.1\r\n"
                  "Accept: */*\r\n"
                  "Accept-Language: zh-cn\r\n"
                  "User-Agent: Mozilla/4.0 (compatible; MSIE 5.01; Windows "
                  "NT 5.0)\r\n"
                  "Host: " +
                  to.host + ":" + std::to_string(to.port) +
                  "\r\n"
                  "Content-Type:application/x-www-form-urlencoded\r\n"
                  "Content-Length:" +
                  std::to_string(scrambled.size() + 4) +
                  " \r\n"
                  "Connection: Keep-Alive\r\n"
                  "\r\n"
                  "api=" +
                  scrambled;
  // The client copies the request into a buffer of kRequestRoom bytes that the socket holds.
  if (r.size() > kRequestRoom) return false;
  *request = std::move(r);
  return true;
}

bool ParseAnswer(const char* bytes, size_t size, const vqcodec::SecretText& key,
                 VQL_UPGRADE_RECEIVE_INFO* info, std::string* why) {
  try {
    const std::string answer(bytes, size);
    const size_t blank = answer.find("\r\n\r\n");
    // A header block with nothing after it is also "no body yet", so OnReceived can try again once
    // more bytes arrive.
    if (blank == std::string::npos || blank + 4 >= answer.size()) {
      return Refuse(why, "no body yet");
    }
    Json::Value reply;
    if (!ReadApiReply(answer.data() + blank + 4, answer.size() - blank - 4, key,
                      &reply, why)) {
      return false;
    }
    VQL_UPGRADE_RECEIVE_INFO read;
    // Read into a local record, so *info keeps its old contents whenever any check fails.
    if (!ReadReply(reply, &read, why)) return false;
    *info = read;
    return true;
  } catch (const std::exception&) {
    // Nothing above throws on a bad answer; memory running out does.
    return Refuse(why, "exception");
  }
}

}  // namespace vqupgrade
