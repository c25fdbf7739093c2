// Lens text splitting and the two parsers that fill Parvalo's records.
#pragma once

#include <string>
#include <vector>

#include "parvalo/Parvalo.h"

namespace parvalo {

// Cuts text at every run of separator characters; no empty tokens. At most
// the table size of the lens forms is taken: a longer text gives -1 and an
// empty out. Returns the token count, or -1 when there is none.
int splitLensString(const std::string& text, const char* separator, std::vector<std::string>& out);

// Append the lenses of a calibration text to the record. A text that is not
// a well-formed one- or two-lens calibration changes nothing, except that
// parseImageData stores every non-empty text in lensText first.
void parseImageData(ImageData& data, const std::string& text);
void parsePanoData(PanoData& data, const std::string& text);

}  // namespace parvalo
