// What the version query says over HTTP, without the socket: the address
// it is sent to, the query and the request that carries it, and the
// reading of the answer. JSON is written and read with jsoncpp; nothing of
// the caller's or the server's text is spliced into JSON or into a header
// unchecked.
#ifndef KESTRIUM_PROTOCOL_UPGRADE_UPGRADE_MESSAGES_H_
#define KESTRIUM_PROTOCOL_UPGRADE_UPGRADE_MESSAGES_H_

#include <cstddef>
#include <string>

#include "encoding/secret_text.h"
#include "libvqprotocol.h"

namespace vqupgrade {

// Request and answer buffers of the client.
constexpr size_t kRequestRoom = 3072;
constexpr size_t kAnswerRoom = 3072;
// Bounds of the answer's texts (the record's fields, terminator excluded).
constexpr size_t kMaxApiText = 2047;
constexpr size_t kMaxVersionText = 31;
constexpr size_t kMaxUrlConn = sizeof(VQL_UPGRADE_RECEIVE_INFO::urlConn) - 1;
constexpr size_t kMaxAddTime = sizeof(VQL_UPGRADE_RECEIVE_INFO::addTime) - 1;

struct WebAddress {
  std::string host;
  int port = 80;
  std::string path;  // "/" when the address has none
};

// "http://host[:port]/path" (the scheme optional): the host after "//",
// up to ":" or the path; the port after ":" (80 without one); the path from
// the first "/" after the host. Only the first 259 characters are read, and
// the path is cut at 255. False for an empty host, a port that is not
// 1..65535, or a host or path holding a blank or a control character:
// those would end up in the request's header lines.
bool ParseWebAddress(const char* address, WebAddress* out);

// {"lists_data":{"deviceId":...,"nameId":...,"softwareVersion":"a.b.c"}},
// with the device id read from its 16-byte field up to its terminator (or
// all 16 bytes when it has none). Empty when jsoncpp cannot write it.
std::string BuildQueryJson(const VQL_UPGRADE_SEND_INFO& info);

// The POST request with the form body "api=" + scrambled. False when it
// would not fit kRequestRoom.
bool BuildRequest(const WebAddress& to, const std::string& scrambled,
                  std::string* request);

// Reads one answer: the header block up to its blank line, the JSON body
// whose string member "api" holds the scrambled reply, and the reply with
// "result_versions" true and a "version" object with "softwareVersion"
// (at least "major.minor"), "urlConn" and "addTime". Every value's type is
// checked before it is read and every text against its bound. True with
// *info filled (cleared first); false, with *why set when not NULL, for
// anything else, an incomplete answer included. Throws nothing.
bool ParseAnswer(const char* bytes, size_t size, const vqcodec::SecretText& key,
                 VQL_UPGRADE_RECEIVE_INFO* info, std::string* why = nullptr);

}  // namespace vqupgrade

#endif  // KESTRIUM_PROTOCOL_UPGRADE_UPGRADE_MESSAGES_H_
