#pragma once

// Standard base64: "A" to "Z", "a" to "z", "0" to "9", "+" and "/", with "="
// padding.

namespace kiln {

inline constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decodes into output, which needs room for input_len * 3 / 4 + 1 bytes.
// Bytes outside the alphabet are skipped; decoding ends at the first "=" or
// at the end, where an unpadded partial group is dropped. Returns the number
// of errors (1 when a single symbol precedes "=", else 0) and always stores
// the number of bytes written.
int _base64Decode(const unsigned char* input, unsigned int input_len, unsigned char* output,
                  unsigned int* output_len);
// Writes the NUL-terminated encoding, 4 characters per 3 bytes and a padded
// final group.
void _base64Encode(const unsigned char* input, unsigned int input_len, char* output);

} // namespace kiln

// Decodes into a new malloc-ed buffer stored in *out, which the caller frees.
// Returns the number of bytes; on a decoding error or a failed allocation
// stores null and returns 0.
int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out);
// Encodes into a new malloc-ed NUL-terminated text stored in *out, which the
// caller frees (null when the allocation failed). Returns the size reserved
// for the text, 4 * inLength / 3 plus 4 when inLength is not a multiple of 3,
// which can exceed the text's length.
int base64Encode(const unsigned char* in, unsigned int inLength, char** out);
