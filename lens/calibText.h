// Text helpers for the lens calibration text ("2_...", "5_...", "q6_...")
// and other delimiter-separated lines. GL-free and Qt-free: the media-info
// reader, the lens metadata library and the offline stitcher link them too.
// Re-entrant: no shared tokenizer state, safe on any thread.
#pragma once

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Table sizes the calibration parsers hand to calibText_split, and the
// longest text any reader looks at (the 2000-byte calibration field less
// its NUL).
enum {
    CALIB_TEXT_TOKENS_LENS = 40,     // one- and two-lens forms
    CALIB_TEXT_TOKENS_QUAD = 71,     // four-lens form
    CALIB_TEXT_MAX_LENGTH = 1999,
};

// 1 when text starts with prefix (exact, case-sensitive, over the prefix's
// length), else 0. NULL text or prefix gives 0.
int calibText_hasPrefix(const char* text, const char* prefix);

// The text behind prefix, or NULL when text does not start with it.
// An empty prefix returns text itself.
const char* calibText_skipPrefix(const char* text, const char* prefix);

// Cuts text at every run of characters from delimiters (no empty tokens)
// and stores a malloc'd copy of each token in tokens[0..n-1]. Only the first
// CALIB_TEXT_MAX_LENGTH characters are looked at, so a fixed-size field
// without its NUL is never read past.
// Returns n, or -1 when the text holds no token, a copy fails, or the text
// holds more than capacity tokens; on -1 nothing is left allocated and
// nothing past tokens[capacity - 1] is ever written.
int calibText_split(const char* text, char** tokens, int capacity, const char* delimiters);

// Frees tokens[0..count-1] and clears the slots (count <= 0: nothing).
void calibText_freeTokens(char** tokens, int count);

// Heap copy of text (release with free); NULL for NULL text or no memory.
char* panoStrdup(const char* text);

// Number reading independent of the process locale (a point is always the
// decimal separator). Semantics follow strtod / atoi: leading blanks are
// skipped, reading stops at the first character that does not fit, no
// digits at all reads as 0.
double calibText_toDouble(const char* text);
long long calibText_toInteger(const char* text);

// Strict forms used by the calibration parsers: false when the value is
// not finite (or does not fit the target type).
bool calibText_readFloat(const char* text, float* out);
bool calibText_readInt(const char* text, int* out);
// A decimal truncated toward zero to an int.
bool calibText_readTruncated(const char* text, int* out);

#ifdef __cplusplus
}
#endif
