#pragma once

// Build-time settings; nothing is configurable at run time. They are defined in one
// generated source per executable (buildinfo.cpp.in), so that builds which differ only in
// these settings share every other object.
namespace buildinfo {
extern const char BaseUrl[];
extern const char ProjectCode[];
extern const char AppVersion[];
extern const long long ReportMaxAgeSeconds;
// How long an updated version has to come up before the update is rolled back.
extern const long long TrialSeconds;
// The supervisor's first pause before a restart and its longest, and how long a worker
// may use more than half a core; only test variants change them.
extern const long long RestartPauseMs;
extern const long long RestartPauseLongestMs;
extern const long long CpuGuardSeconds;
// The base64 line of the minisign public key releases are signed with, or empty.
extern const char UpdateKey[];
// "QUORVEL-AGENT-VERSION=<AppVersion>" in the executable's read-only data: how a Linux
// self-update reads the version of a downloaded build.
extern const char VersionMarker[];
// A test variant's graphics fault, called right before each buffer swap of the panel: a
// crash there, as a broken driver's. Null in the agent and in every build but the test
// variants made with TEST_CRASH_IN_SWAP (agent_variant).
extern void (*const TestBeforeSwap)();
}  // namespace buildinfo
