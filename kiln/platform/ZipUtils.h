#pragma once

#include <sys/types.h>

#include <cstdint>

namespace kiln {

// Static helpers that inflate compressed data: zlib or gzip streams in
// memory, gzip files, and CCZ containers (a 16-byte big-endian header in
// front of a zlib stream, the body optionally enciphered).
//
// Output buffers come from malloc and are released by the caller with free.
//
// The sizes inside compressed data come from outside: no inflation, CCZ body
// or zip member read (ZipFile, FileUtils) produces more than the maximum
// inflated size, so a small file cannot ask for gigabytes.
class ZipUtils
{
public:
    // 256 MiB, in bytes.
    static constexpr int64_t DEFAULT_MAX_INFLATED_SIZE = 256LL * 1024 * 1024;
    // Lengths are reported as int, so no limit can pass INT_MAX.
    static constexpr int64_t LARGEST_MAX_INFLATED_SIZE = 0x7FFFFFFF;

    // The most bytes one inflation may produce. A value below 1 or above
    // LARGEST_MAX_INFLATED_SIZE is refused (logged; the limit stays).
    static void setMaxInflatedSize(int64_t bytes);
    static int64_t getMaxInflatedSize();

    // Inflates a zlib or gzip stream (the header is detected) into a buffer
    // that starts at outLengthHint bytes and doubles whenever it fills.
    // Returns the zlib status (Z_OK on success); outLength is the number of
    // bytes produced. Output beyond the maximum inflated size is a
    // Z_MEM_ERROR. On failure the buffer, when one was allocated, is left
    // in out for the caller to free.
    static int inflateMemoryWithHint(unsigned char* in, ssize_t inLength, unsigned char** out, ssize_t* outLength,
                                     ssize_t outLengthHint);
    // The same; on any failure the buffer is freed, out becomes null and the
    // result is 0. Otherwise the number of bytes produced.
    static ssize_t inflateMemoryWithHint(unsigned char* in, ssize_t inLength, unsigned char** out,
                                         ssize_t outLengthHint);
    // inflateMemoryWithHint with a hint of 256 KiB.
    static ssize_t inflateMemory(unsigned char* in, ssize_t inLength, unsigned char** out);

    // Reads a gzip file whole; the number of bytes, or -1 (out null) when the
    // file cannot be opened, a read fails, the file ends inside its stream or
    // it inflates beyond the maximum inflated size.
    static int inflateGZipFile(const char* filename, unsigned char** out);
    // Whether the file, found through the file utilities, starts like gzip.
    static bool isGZipFile(const char* filename);
    // At least 2 bytes beginning 1F 8B.
    static bool isGZipBuffer(const unsigned char* buffer, ssize_t len);

    // Reads the file through the file utilities and inflates it as a CCZ
    // container; the length or -1.
    static int inflateCCZFile(const char* filename, unsigned char** out);
    // The uncompressed length, or -1 (out null) when the header is refused,
    // declares more than the maximum inflated size, or the body does not
    // inflate to exactly the length the header declares.
    static int inflateCCZBuffer(const unsigned char* buffer, ssize_t len, unsigned char** out);
    static bool isCCZFile(const char* filename);
    // At least 16 bytes beginning "CCZ!" or "CCZp".
    static bool isCCZBuffer(const unsigned char* buffer, ssize_t len);

    // The 128-bit key of enciphered ("CCZp") bodies, as four 32-bit parts
    // (index 0 to 3). A part that changes invalidates the keystream.
    static void setPvrEncryptionKeyPart(int index, unsigned int value);
    static void setPvrEncryptionKey(unsigned int keyPart1, unsigned int keyPart2, unsigned int keyPart3,
                                    unsigned int keyPart4);

private:
    // Combines the enciphered words with the keystream, making it first when
    // it is not valid. The words are in the buffer's byte order.
    static void decodeEncodedPvr(unsigned int* data, ssize_t len);
    static void makeEncryptionKey();

    static unsigned int s_uEncryptedPvrKeyParts[4];
    static unsigned int s_uEncryptionKey[1024];
    static bool s_bEncryptionKeyIsValid;
};

} // namespace kiln
