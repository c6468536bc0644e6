#pragma once

// What the supervisor and its worker agree on: the variables that pass between them and
// the exit statuses of the worker's clean ends. Any other end of a worker is a fault,
// and the supervisor starts it again.

#include <cstdint>

namespace supervisor {

// Set for the worker: its end of the channel to the supervisor. Its presence makes a
// process the worker; the locks, not the variable, keep a second agent out.
inline constexpr const char* kWorkerVariable = "QUORVEL_AGENT_WORKER";
// How the worker draws its panel when its crashes say so: "fixed-function" or "none".
inline constexpr const char* kPanelVariable = "QUORVEL_AGENT_PANEL";
// Every variable of the agent's own starts with this; a new version inherits none.
inline constexpr const char* kVariablePrefix = "QUORVEL_AGENT_";

// The worker's clean ends. Not restarted; the supervisor ends with them.
inline constexpr uint32_t kClosed = 80;          // a close request: "window closed: stop apps"
inline constexpr uint32_t kUpdated = 81;         // the name passed to a new version: "stop apps"
inline constexpr uint32_t kAlreadyRunning = 82;  // another worker holds the worker lock
inline constexpr uint32_t kFatal = 83;           // a fatal line: no restart can mend it
inline constexpr uint32_t kTrialOver = 84;       // on trial, not up in time or abandoned

// What the worker tells its supervisor on the channel, one byte each.
inline constexpr char kCameUp = 'U';          // on trial: panel drawn, first report answered
inline constexpr char kDownloadStarts = 'D';  // the CPU guard leaves a download alone
inline constexpr char kDownloadEnds = 'd';

}  // namespace supervisor
