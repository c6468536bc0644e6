#pragma once

// Starting a test program and waiting for it, one file per platform.

#include <filesystem>
#include <string>
#include <vector>

namespace apitest {

// Runs the program with the arguments, its standard error written to `stderrFile`,
// and returns its exit status (-1 when it could not be started).
int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& stderrFile);

// Whether the file carries the hidden attribute (always false where there is none).
bool IsHidden(const std::filesystem::path& file);

// Where the standard descriptors 0 to 2 of the program an update starts lead, as the
// helper describes them; empty where it is not asked to (Windows).
std::string StartedProgramDescriptors();

// What another program of the user gets when it opens `file` to write, to read, or as a
// start opens a program (to read and run, sharing reading and deletion), and when it
// deletes or renames it: one "<try>: <outcome>" each, the outcome "allowed", "sharing
// violation" or the error's number. Windows only; nothing elsewhere.
std::vector<std::string> TriesOfAnotherProgram(const std::filesystem::path& file);

// The file's identity on its volume (not its name), as text; empty when it cannot be had.
std::string FileIdentity(const std::filesystem::path& file);

}  // namespace apitest
