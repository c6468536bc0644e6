#include <gtest/gtest.h>

#include "internal/data/address.h"
#include "internal/data/os_facts_platform.h"

namespace data {
namespace {

// The probe's address is the source the system picks for traffic out, so it is one of
// this machine's own interface addresses (a swapped byte or a wrong field would not be).
TEST(OutboundAddress, IsOneOfThisMachinesOwnAddresses) {
  auto facts = NewSystemOsFacts();
  ASSERT_TRUE(facts.ok()) << facts.err;
  const base::Result<IpAddress> outbound = facts.value->OutboundIpv4();
  if (!outbound.ok()) {
    // A machine without a route out: the error names the fact and the call that failed.
    EXPECT_EQ(outbound.err.message().rfind("outbound address: ", 0), 0u) << outbound.err;
    GTEST_SKIP() << "no route out: " << outbound.err;
  }
  ASSERT_EQ(outbound.value.Bytes.size(), 4u);
  const auto interfaces = facts.value->Interfaces();
  ASSERT_TRUE(interfaces.ok()) << interfaces.err;
  bool own = false;
  for (const NetworkInterface& nic : interfaces.value) {
    for (const InterfaceAddress& a : nic.Addresses)
      own = own || a.Address.Bytes == outbound.value.Bytes;
  }
  EXPECT_TRUE(own) << FormatIp(outbound.value);
}

}  // namespace
}  // namespace data
