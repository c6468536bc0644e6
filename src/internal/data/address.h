#pragma once

// Text forms of network addresses as the inventory reports them.

#include <cstdint>
#include <string>
#include <vector>

#include "internal/data/os_facts_platform.h"

namespace data {

// Dotted decimal for IPv4; RFC 5952 for IPv6 (lower-case groups without leading
// zeros, the first longest run of two or more zero groups as "::", and an IPv4-mapped
// address as ::ffff:a.b.c.d). Empty for any other length.
std::string FormatIp(const IpAddress& address);

// Each byte as two lower-case hexadecimal digits, joined by ":"; empty for no bytes.
std::string FormatHardwareAddress(const std::vector<uint8_t>& bytes);

}  // namespace data
