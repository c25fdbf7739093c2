// Compares what the EXIF reader read with what exiftool, an independent
// reader, reports for the same file.
#pragma once

#include "mediainfo/jpegExif.h"
#include "tests/common/test_support.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace exiftest {

// The value stays text, because only the type in the reader's own node tells whether to compare it
// as text, integers or a quotient.
struct ToolTag {
    uint32_t kind;
    uint16_t id;
    std::string value;
};

// Returns 0 for a group outside these five, which makes exiftoolTags drop the line.
inline uint32_t kindOfGroup(const std::string& g) {
    if (g == "[IFD0]") return EXIF_IFD_0TH;
    if (g == "[IFD1]") return EXIF_IFD_1ST;
    if (g == "[ExifIFD]") return EXIF_IFD_EXIF;
    if (g == "[GPS]") return EXIF_IFD_GPS;
    if (g == "[InteropIFD]") return EXIF_IFD_INTEROP;
    return 0;
}

// Every EXIF tag exiftool finds, with its numeric id, value conversion only.
inline std::vector<ToolTag> exiftoolTags(const std::string& path) {
    std::string out;
    // The switches fix the form the parser below relies on: -G1 puts the group first, -D adds the
    // id in decimal, and -n keeps values numeric. With -a repeated tags are listed too, so the
    // comparison has to skip them.
    kvtest::run("exiftool -a -u -s -G1 -D -n -EXIF:all -- " + kvtest::shellQuote(path) + " 2>/dev/null", &out);
    std::vector<ToolTag> tags;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream ls(line);
        std::string group, id, name;
        ls >> group >> id >> name;
        const uint32_t kind = kindOfGroup(group);
        if (!kind || id.empty() || id == "-") continue;
        // The search starts behind the name, so a ": " inside the value does no harm. "[IFD0] 274
        // Orientation : 8" gives id 274 and value "8".
        const size_t colon = line.find(": ", line.find(name) + name.size());
        if (colon == std::string::npos) continue;
        tags.push_back({kind, uint16_t(std::strtoul(id.c_str(), nullptr, 10)), line.substr(colon + 2)});
    }
    return tags;
}

// Writes the values as exiftool prints them, with one space between. It reads count slots, which
// suits integer types; a rational takes two slots per value.
inline std::string numbersText(const ExifTagNode* n) {
    std::string s;
    for (uint32_t i = 0; i < n->count; ++i) {
        if (i) s += ' ';
        long long v = n->numbers[i];
        // The slots hold 32 unsigned bits, so signed types are narrowed first to get their sign
        // back: 0xFB as a signed byte is -5, not 251. Unsigned values pass through unchanged,
        // 4294967295 included.
        if (n->type == EXIF_TYPE_SBYTE) v = int8_t(n->numbers[i] & 0xFF);
        if (n->type == EXIF_TYPE_SSHORT) v = int16_t(n->numbers[i] & 0xFFFF);
        if (n->type == EXIF_TYPE_SLONG) v = int32_t(n->numbers[i]);
        s += std::to_string(v);
    }
    return s;
}

// The count lets a caller demand a minimum, since an empty mismatch list alone would also come
// from comparing nothing.
struct CompareResult {
    int compared = 0;
    std::vector<std::string> mismatches;
};

// Text, integer and single-rational tags are compared value by value; the
// APEX rationals, which exiftool converts to other units, are left out.
inline CompareResult compareWithExiftool(const std::string& path, IfdTableArray* array) {
    CompareResult r;
    const std::vector<ToolTag> tool = exiftoolTags(path);
    std::set<std::pair<uint32_t, uint16_t>> seen;
    // exiftool gives the thumbnail offset from the start of the file.
    const std::string data = kvtest::readFile(path);
    // The length is given because the marker ends in two zero bytes, where a plain C string would
    // stop after "Exif".
    const size_t exif = data.find(std::string("Exif\0\0", 6));
    // Offsets inside the segment count from the byte after this 6-byte marker.
    const long long tiffStart = exif == std::string::npos ? 0 : (long long)(exif + 6);
    for (const ToolTag& t : tool) {
        // Only the first report of a tag in a table is compared. The pair is stored before the
        // lookup, so tags that are missing or marked as errors are also known to the reverse check
        // at the end.
        if (!seen.insert({t.kind, t.id}).second) continue;
        const ExifTagNode* n = tagNodeInTable(ifdTableOfKind(array, t.kind), t.id);
        const std::string where = std::string(exifTagName(t.kind, t.id)) + " (kind " +
                                  std::to_string(t.kind) + ", 0x" + std::to_string(t.id) + ")";
        if (!n) {
            r.mismatches.push_back("missing " + where);
            continue;
        }
        // An error node holds no value, so it is neither a mismatch nor counted as compared.
        if (n->error) continue;
        switch (n->type) {
        case EXIF_TYPE_ASCII: {
            // Reads up to the first zero byte, so the comparison covers the text before any
            // padding with zeros.
            std::string mine(reinterpret_cast<const char*>(n->bytes));
            std::string theirs = t.value;
            while (!mine.empty() && mine.back() == ' ') mine.pop_back();
            while (!theirs.empty() && theirs.back() == ' ') theirs.pop_back();
            if (mine != theirs) r.mismatches.push_back(where + ": '" + mine + "' vs '" + theirs + "'");
            ++r.compared;
            break;
        }
        case EXIF_TYPE_BYTE:
        case EXIF_TYPE_SHORT:
        case EXIF_TYPE_LONG:
        case EXIF_TYPE_SBYTE:
        case EXIF_TYPE_SSHORT:
        case EXIF_TYPE_SLONG:
            // With the marker at byte 6 of the file, tiffStart is 12, and a stored offset of 500
            // has to match exiftool's 512.
            if (t.kind == EXIF_IFD_1ST && t.id == EXIF_TAG_THUMB_OFFSET && n->count == 1) {
                if ((long long)n->numbers[0] + tiffStart != std::atoll(t.value.c_str()))
                    r.mismatches.push_back(where + ": " + numbersText(n) + " + " + std::to_string(tiffStart) +
                                           " vs " + t.value);
            } else if (numbersText(n) != t.value) r.mismatches.push_back(where + ": " + numbersText(n) + " vs " + t.value);
            ++r.compared;
            break;
        case EXIF_TYPE_RATIONAL:
        case EXIF_TYPE_SRATIONAL: {
            // The three ids are the APEX tags. They and lists of rationals leave the switch before
            // the counter, so they do not add to compared.
            if (n->count != 1 || t.id == 0x9201 || t.id == 0x9202 || t.id == 0x9205) break;
            const bool s = n->type == EXIF_TYPE_SRATIONAL;
            // A signed numerator of -2 is stored as 4294967294, so it has to become an int32_t
            // before it becomes a double.
            const double num = s ? double(int32_t(n->numbers[0])) : double(n->numbers[0]);
            const double den = s ? double(int32_t(n->numbers[1])) : double(n->numbers[1]);
            // There is no quotient to compare when the denominator is zero.
            if (den == 0) break;
            const double mine = num / den;
            const double theirs = std::strtod(t.value.c_str(), nullptr);
            // The tolerance is absolute up to 1 and relative above it: 1e-6 for a value of 0.5,
            // but 3e-4 for 300.
            if (std::fabs(mine - theirs) > 1e-6 * std::fmax(1.0, std::fabs(theirs)))
                r.mismatches.push_back(where + ": " + std::to_string(mine) + " vs " + t.value);
            ++r.compared;
            break;
        }
        default:
            break;
        }
    }
    // The other way round: every text the reader found is known to exiftool.
    for (IfdTableArray* p = array; p && *p; ++p) {
        for (const ExifTagNode* n = (*p)->tags; n; n = n->next) {
            if (n->type != EXIF_TYPE_ASCII || n->error) continue;
            // Presence is enough here, as values were compared in the first loop. Error nodes are
            // passed over.
            if (!seen.count({(*p)->kind, n->tag}))
                r.mismatches.push_back("exiftool lacks " + std::string(exifTagName((*p)->kind, n->tag)));
        }
    }
    return r;
}

}  // namespace exiftest
