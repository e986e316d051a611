// Base64 (standard alphabet, "=" padding) and hexadecimal text, as the
// RTMP authentication and the version query use them. Plain functions
// without state; any thread.
//
// Results: the number of characters or bytes written (the terminating zero
// not counted), the room needed when the destination is NULL where noted,
// and kCodecBadArgument (-3) for a NULL pointer or a negative length.
#ifndef KESTRIUM_PROTOCOL_ENCODING_TEXT_CODECS_H_
#define KESTRIUM_PROTOCOL_ENCODING_TEXT_CODECS_H_

namespace vqcodec {

constexpr int kCodecBadArgument = -3;

// Writes the Base64 text of length bytes and a terminating zero;
// destination needs (length + 2) / 3 * 4 + 1 characters. Returns the text
// length.
int Base64Encode(const unsigned char* source, char* destination, int length);
// Decodes the first length / 4 * 4 characters group by group; a group with
// a character outside the alphabet ("=" included) ends the text after the
// bytes it still gives. destination needs length / 4 * 3 bytes. Returns the
// bytes written; 0 for fewer than 4 characters.
int Base64Decode(int length, unsigned char* destination, const char* source);
// encode != 0: Base64Encode, else Base64Decode. With a NULL destination,
// returns the room needed instead.
int Base64Convert(int encode, void* destination, const void* source,
                  int length);

// Two upper-case hexadecimal characters per byte and a terminating zero.
// Returns 2 * length; with a NULL destination the room, 2 * length + 1.
int HexEncode(int length, char* destination, const unsigned char* source);
// One byte per pair of hexadecimal characters (either case), stopping at the
// first pair that is not one. Returns the bytes written; with a NULL
// destination the room, length / 2.
int HexDecode(int length, const char* source, unsigned char* destination);
// encode != 0: HexEncode, else HexDecode.
int HexConvert(int encode, void* destination, const void* source, int length);

}  // namespace vqcodec

#endif  // KESTRIUM_PROTOCOL_ENCODING_TEXT_CODECS_H_
