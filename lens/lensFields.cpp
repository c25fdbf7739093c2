/*
 * Splits one text at underscores and reads its fields as numbers, with a failure state that
 * sticks. Once reject has cleared ok_ nothing sets it again, not even another split, so a caller
 * can read many fields in a row and test ok() at the end. The object owns the tokens: pointers
 * from field() end with the next split or the destructor.
 */
#include "lens/lensFields.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kvlens {

LensFields::~LensFields()
{
    calibText_freeTokens(tokens_, count_);
}

bool LensFields::split(const char* text, int capacity, int needed)
{
    calibText_freeTokens(tokens_, count_);
    // Zeroed before splitting, so a failed split leaves nothing for the destructor to free again.
    count_ = 0;
    // tokens_ has exactly this many slots.
    if (capacity > CALIB_TEXT_TOKENS_QUAD) {
        capacity = CALIB_TEXT_TOKENS_QUAD;
    }
    const int n = calibText_split(text, tokens_, capacity, "_");
    if (n < 0) {
        return reject("cannot be split or has more than %d fields", capacity);
    }
    count_ = n;
    return requireCount(needed);
}

bool LensFields::requireCount(int needed)
{
    if (ok_ && count_ < needed) {
        return reject("has %d fields, %d needed", count_, needed);
    }
    return ok_;
}

// Ask for the field count first: an index past the end reads as 0 here without a rejection.
float LensFields::decimal(int i)
{
    float v = 0.0f;
    if (ok_ && !calibText_readFloat(field(i), &v)) {
        fail(i);
    }
    return ok_ ? v : 0.0f;
}

int LensFields::integer(int i)
{
    int v = 0;
    if (ok_ && !calibText_readInt(field(i), &v)) {
        fail(i);
    }
    return ok_ ? v : 0;
}

int LensFields::truncated(int i)
{
    int v = 0;
    if (ok_ && !calibText_readTruncated(field(i), &v)) {
        fail(i);
    }
    return ok_ ? v : 0;
}

void LensFields::unused(int i)
{
    if (ok_ && (!field(i) || !std::isfinite(calibText_toDouble(field(i))))) {
        fail(i);
    }
}

int LensFields::checkedInt(double v, const char* what)
{
    // Checked before the cast, which is undefined for values outside int; -2147483648.5 still
    // passes and truncates to the smallest int.
    if (!std::isfinite(v) || v <= -2147483649.0 || v >= 2147483648.0) {
        if (ok_) {
            reject("%s out of range", what);
        }
        return 0;
    }
    return static_cast<int>(v);
}

bool LensFields::requireNonZero(double v, const char* what)
{
    if (ok_ && v == 0.0) {
        reject("%s is 0", what);
    }
    return ok_;
}

bool LensFields::reject(const char* fmt, ...)
{
    // Later failures keep the first reason, which vsnprintf cuts to the buffer if needed.
    if (ok_) {
        va_list args;
        va_start(args, fmt);
        vsnprintf(reason_, sizeof(reason_), fmt, args);
        va_end(args);
    }
    ok_ = false;
    return false;
}

void LensFields::copyReason(char* out, size_t size) const
{
    if (out && size > 0) {
        snprintf(out, size, "%s", reason_);
    }
}

void LensFields::fail(int i)
{
    reject("field %d is not a usable number", i);
}

}  // namespace kvlens
