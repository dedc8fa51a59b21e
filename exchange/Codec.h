// The message codec: a 24-byte MessageHeader and an opaque payload, sealed
// with the payload's checksum, bit-scrambled byte by byte and written with
// CodecAlphabet, four characters for every three bytes.
//
// Operations returning int give 1 for success and 0 for failure; on failure
// nothing is handed out. Buffers handed out come from ::operator new and are
// released by the receiver with ::operator delete. The codec keeps no state
// and takes no lock; it needs PrepareCodecAlphabet to have run.
#pragma once

#include <cstdint>

namespace velmo {

// Six 32-bit little-endian fields, in this order, 24 bytes on the wire.
struct MessageHeader {
  uint32_t checksum;       // ComputeChecksum of the payload alone
  uint32_t payloadLength;  // payload bytes after the header
  uint32_t userId;         // 0 while the server has assigned none
  uint32_t sequence;       // NextSequence of the request; a reply repeats it
  uint32_t requestType;    // RequestType; a reply repeats it
  int32_t timestamp;       // seconds since 1970-01-01 UTC; not examined on replies
};

inline constexpr uint32_t kHeaderSize = 24;

// The path and query prefix of every request address.
inline constexpr const char* kRequestPath = "/dezuruvuvadeda.dll?";

// Padded length: `length` rounded up to a multiple of 3; text length: the
// padded length / 3 * 4. The padded length never wraps (2^32 - 1 is a
// multiple of 3); the text length fits 32 bits up to a padded length of
// 0xBFFFFFFD, beyond which EncodeMessage refuses to encode.
void EncodedSizes(uint32_t length, uint32_t* paddedLength, uint32_t* textLength);

// destination[i] = P(source[i]) for a fixed permutation P of the bit
// positions (its inverse for UnscrambleBytes). Fail when count is 0, a pointer
// is null or destinationSize != count. Source and destination may coincide.
int ScrambleBytes(const unsigned char* source, uint32_t count, unsigned char* destination,
                  uint32_t destinationSize);
int UnscrambleBytes(const unsigned char* source, uint32_t count, unsigned char* destination,
                    uint32_t destinationSize);

// Three bytes to four characters, lowest six bits of the first byte first.
// Fail on a null pointer, a zero count or size, a count not a multiple of 3
// or a destination size other than count / 3 * 4. No terminator is written.
int Encode6(const unsigned char* source, uint32_t count, char* destination,
            uint32_t destinationSize);
// The inverse; also fails on any character outside CodecAlphabet (the zero
// byte included).
int Decode6(const char* source, uint32_t count, unsigned char* destination,
            uint32_t destinationSize);

// Seals the payload's checksum into *header, then hands out the message text
// with a terminating zero; *textSize counts that zero. header->payloadLength
// must already equal payloadLength. Fails for a null or empty payload.
int EncodeMessage(MessageHeader* header, const unsigned char* payload, uint32_t payloadLength,
                  char** text, uint32_t* textSize);

// Decodes a message text into its header and a new payload buffer of
// header->payloadLength bytes (a zero-size buffer, still to be released, for
// a length of 0). Fails for texts shorter than 32 characters or not a
// multiple of 4, a character outside CodecAlphabet, or a payloadLength beyond
// the decoded bytes; then *payload is null, *payloadLength 0 and *header is
// left as it was.
int DecodeMessage(const char* text, uint32_t textLength, MessageHeader* header,
                  unsigned char** payload, uint32_t* payloadLength);

// Writes AppServerHost(), kRequestPath and the message text into a new
// zero-terminated address. Returns 0, or E_OUT_OF_MEMORY on any failure; the
// address is null then.
int32_t BuildRequestUrl(const unsigned char* payload, uint32_t payloadLength,
                        MessageHeader* header, char** address);

// Whether the address BuildRequestUrl builds for a payload of this length
// stays within VELMO_MAX_ADDRESS_LENGTH, the longest the transfer sends;
// false also when the host cannot be read for want of memory.
bool RequestAddressFits(uint32_t payloadLength);

// Decodes a reply and checks it against the request: payload checksum, user
// id (when the request's is not 0), request type and sequence number. On
// rejection *payload is null and *payloadLength 0.
int VerifyReply(const char* text, uint32_t textLength, uint32_t userId, uint32_t sequence,
                uint32_t requestType, unsigned char** payload, uint32_t* payloadLength);

}  // namespace velmo
