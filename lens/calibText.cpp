/*
 * Cuts delimited text into heap-allocated tokens and converts text to range-checked numbers. A
 * caller splits first, reads the tokens one by one, then returns them to calibText_freeTokens with
 * the count it got. Both number conversions share one lazily made locale object, and the bool
 * readers build on them, leaving *out untouched when they return false.
 */
#include "lens/calibText.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// The "C" numeric locale, made once and never changed afterwards, so that
// "95.5" reads the same whatever LC_NUMERIC the host program set.
locale_t cLocale()
{
    // C++ initialises a local static once even when several threads arrive together. A failed
    // newlocale is remembered as 0, and the callers then fall back to the process locale.
    static const locale_t loc = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
    return loc;
}

}  // namespace

extern "C" {

int calibText_hasPrefix(const char* text, const char* prefix)
{
    if (!text || !prefix) {
        return 0;
    }
    return strncmp(text, prefix, strlen(prefix)) == 0 ? 1 : 0;
}

const char* calibText_skipPrefix(const char* text, const char* prefix)
{
    if (!calibText_hasPrefix(text, prefix)) {
        return NULL;
    }
    return text + strlen(prefix);
}

char* panoStrdup(const char* text)
{
    if (!text) {
        return NULL;
    }
    size_t len = strlen(text);
    char* copy = static_cast<char*>(malloc(len + 1));
    if (!copy) {
        return NULL;
    }
    memcpy(copy, text, len + 1);
    return copy;
}

void calibText_freeTokens(char** tokens, int count)
{
    if (!tokens) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        free(tokens[i]);
        // Cleared slots make a second call on the same array harmless.
        tokens[i] = NULL;
    }
}

int calibText_split(const char* text, char** tokens, int capacity, const char* delimiters)
{
    if (!text || !tokens || capacity <= 0 || !delimiters) {
        return -1;
    }
    // Each token is copied straight out of the text: no work copy of the
    // whole text, and never a look past its first CALIB_TEXT_MAX_LENGTH
    // characters.
    const size_t len = strnlen(text, CALIB_TEXT_MAX_LENGTH);
    // strchr also finds the terminating NUL, so '\0' would count as a delimiter; strnlen keeps it
    // out of the scanned range.
    auto isDelimiter = [delimiters](char c) { return strchr(delimiters, c) != NULL; };
    int count = 0;
    size_t i = 0;
    while (true) {
        // Skipping the whole run is what prevents empty tokens: "2__95.5_" cut at "_" gives "2"
        // and "95.5".
        while (i < len && isDelimiter(text[i])) {
            ++i;
        }
        if (i >= len) {
            break;
        }
        size_t end = i;
        while (end < len && !isDelimiter(text[end])) {
            ++end;
        }
        // Tested only once a further token has been found, so exactly capacity tokens succeed,
        // even with delimiters behind them.
        if (count >= capacity) {
            calibText_freeTokens(tokens, count);
            return -1;
        }
        char* token = static_cast<char*>(malloc(end - i + 1));
        if (!token) {
            calibText_freeTokens(tokens, count);
            return -1;
        }
        memcpy(token, text + i, end - i);
        token[end - i] = '\0';
        tokens[count++] = token;
        i = end;
    }
    if (count == 0) {
        return -1;
    }
    return count;
}

double calibText_toDouble(const char* text)
{
    if (!text) {
        return 0.0;
    }
    locale_t loc = cLocale();
    if (loc == (locale_t)0) {
        return strtod(text, NULL);
    }
    return strtod_l(text, NULL, loc);
}

long long calibText_toInteger(const char* text)
{
    if (!text) {
        return 0;
    }
    locale_t loc = cLocale();
    if (loc == (locale_t)0) {
        return strtoll(text, NULL, 10);
    }
    return strtoll_l(text, NULL, 10, loc);
}

bool calibText_readFloat(const char* text, float* out)
{
    double d = calibText_toDouble(text);
    // The bound is the largest finite float; "1e39" is a finite double but is refused before the
    // cast.
    if (!std::isfinite(d) || std::fabs(d) > 3.4028234663852886e38) {
        return false;
    }
    *out = static_cast<float>(d);
    return true;
}

bool calibText_readInt(const char* text, int* out)
{
    if (!text) {
        return false;
    }
    // strtoll leaves errno alone on success, so an old ERANGE would otherwise reject a good
    // number.
    errno = 0;
    long long v = calibText_toInteger(text);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

// Reads through the double conversion, so exponents count: "1e3" gives 1000 here but 1 in
// calibText_readInt. "2147483647.9" gives 2147483647, while "2147483648" is refused.
bool calibText_readTruncated(const char* text, int* out)
{
    double d = calibText_toDouble(text);
    // Exclusive bounds: anything inside truncates to a representable int.
    if (!std::isfinite(d) || d <= -2147483649.0 || d >= 2147483648.0) {
        return false;
    }
    *out = static_cast<int>(d);
    return true;
}

}  // extern "C"
