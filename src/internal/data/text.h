#pragma once

// Text rules the inventory applies to names it gets from the system.

#include <string>
#include <string_view>

namespace data {

// Upper case by the Unicode simple (one-to-one) mapping, character by character; ß and
// other characters without a single upper-case form stay as they are. Invalid UTF-8
// becomes U+FFFD.
std::string ToUpper(std::string_view utf8);

// Removes leading and trailing white space: spaces, tabs, line breaks and the other
// Unicode white-space characters (U+0085, U+00A0, U+2000..U+200A, U+3000, ...).
std::string TrimSpace(std::string_view utf8);

}  // namespace data
