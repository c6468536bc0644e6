/*
 * Runs a helper program in the mode named by CHILD_DO and checks what sys::ChildProcess tells
 * about it: how it ended, what it sent and how much memory it holds. The cases build their options
 * with helper(), spawn the child and compare the text DescribeEnd() gives for its end. That end
 * comes from waitEnd() where the child exits by itself, and from Kill() or Stop() where it would
 * run for ever.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "pkg/sys/process.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace std::chrono_literals;

sys::SpawnOptions helper(const std::string& todo) {
  sys::SpawnOptions options;
  options.program = AGENT_CHILD_PROCESS_HELPER;
  options.set = {{"CHILD_DO", todo}};
  options.channelVariable = "CHILD_CHANNEL";
  return options;
}

// Waits for the child's end, up to a minute (a loaded machine under Wine is slow to start).
sys::ProcessEnd waitEnd(sys::ChildProcess& child) {
  std::optional<sys::ProcessEnd> end = child.Wait(60s);
  EXPECT_TRUE(end) << "the child did not end";
  // After a timeout this gives an end that no case expects, so the caller's own comparison fails
  // too instead of reading an empty optional.
  return end.value_or(sys::ProcessEnd{-1, 0});
}

TEST(ChildProcess, AnExitStatusIsTheChildsOwn) {
  auto child = sys::ChildProcess::Spawn(helper("exit3"));
  ASSERT_TRUE(child.ok()) << child.err.message();
  const sys::ProcessEnd end = waitEnd(child.value);
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.status, 3u);
  EXPECT_EQ(sys::DescribeEnd(end), "exit status 3");
}

TEST(ChildProcess, TheChildGetsTheVariablesSetAndNotTheOnesUnsetAndItsChannelOnlyOnce) {
#ifdef _WIN32
  // The variable has to be present here first, or its absence in the child would not show that
  // unset removed it.
  ASSERT_TRUE(SetEnvironmentVariableW(L"CHILD_UNSET", L"present"));
#else
  ASSERT_EQ(::setenv("CHILD_UNSET", "present", 1), 0);
#endif
  sys::SpawnOptions options = helper("env");
  options.set.emplace_back("CHILD_SET", "yes");
  options.unset = {"CHILD_UNSET"};
  auto child = sys::ChildProcess::Spawn(options);
  ASSERT_TRUE(child.ok()) << child.err.message();
  EXPECT_EQ(sys::DescribeEnd(waitEnd(child.value)), "exit status 0");
}

TEST(ChildProcess, WhatTheChildSendsArrivesInOrder) {
  auto child = sys::ChildProcess::Spawn(helper("tell"));
  ASSERT_TRUE(child.ok()) << child.err.message();
  EXPECT_EQ(sys::DescribeEnd(waitEnd(child.value)), "exit status 0");
  // Read after the child has ended. The first call takes the text, so the second finds none.
  EXPECT_EQ(child.value.Messages(), "ab");
  EXPECT_EQ(child.value.Messages(), "");
}

TEST(ChildProcess, AChildThatWouldNotEndIsMeasuredAndKilled) {
  auto child = sys::ChildProcess::Spawn(helper("wait"));
  ASSERT_TRUE(child.ok()) << child.err.message();
  // Running out of time leaves the child alive, which the measurement and the kill below need.
  EXPECT_FALSE(child.value.Wait(200ms));
  const auto usage = child.value.Usage(true);
  ASSERT_TRUE(usage.ok()) << usage.err.message();
  EXPECT_GT(usage.value.residentBytes, 0u);
  const sys::ProcessEnd end = child.value.Kill();
#ifdef _WIN32
  EXPECT_EQ(sys::DescribeEnd(end), "exit status 1");
#else
  EXPECT_EQ(sys::DescribeEnd(end), "killed by signal 9");
#endif
}

#ifndef _WIN32
TEST(ChildProcess, AStopAsksFirstAndEndsAChildThatDoesNotCatchIt) {
  auto child = sys::ChildProcess::Spawn(helper("wait"));
  ASSERT_TRUE(child.ok()) << child.err.message();
  child.value.Stop(10s);
  const std::optional<sys::ProcessEnd> end = child.value.Wait(0ms);
  ASSERT_TRUE(end) << "Stop returned before the child ended";
  // 15 is SIGTERM. A forced end would show signal 9, as after Kill().
  EXPECT_EQ(sys::DescribeEnd(*end), "killed by signal 15");
}
#endif

}  // namespace
