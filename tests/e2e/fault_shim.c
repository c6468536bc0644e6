/* Preloaded into the native agent by the end-to-end tests: makes the first calls of a
 * system query fail, as a directory service unreachable at logon or a broken storage
 * driver would. Each variable gives how many calls fail ("always" for every call):
 *   FAULT_ACCOUNT     getpwuid_r, with EIO
 *   FAULT_INTERFACES  getifaddrs, with ENOBUFS
 *   FAULT_DISKS       opening /sys/block, with EIO
 *   FAULT_RENAME      rename of a file whose name ends in ".new" (the update's new file),
 *                     with EIO
 *   FAULT_TRIAL_LOCKS opening the agent's session and worker locks in a process that runs
 *                     from a file whose name starts with "." (a version on trial), with
 *                     EACCES
 * Every failure is written to standard error as "fault: <call>", so that a test sees
 * that the fault was met. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <pwd.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <dirent.h>

enum { kAccount, kInterfaces, kDisks, kRename, kTrialLocks, kFaults };
static const char* const kVariables[kFaults] = {"FAULT_ACCOUNT", "FAULT_INTERFACES", "FAULT_DISKS",
                                                "FAULT_RENAME", "FAULT_TRIAL_LOCKS"};
static const char* const kCalls[kFaults] = {"getpwuid_r", "getifaddrs", "/sys/block", "rename",
                                            "session lock"};
static atomic_int used[kFaults];

/* Whether this call fails. */
static int fails(int fault) {
  const char* text = getenv(kVariables[fault]);
  if (text == NULL || *text == '\0') return 0;
  if (strcmp(text, "always") != 0 && atomic_fetch_add(&used[fault], 1) >= atoi(text)) {
    return 0;
  }
  const char* call = kCalls[fault];
  (void)!write(2, "fault: ", 7);
  (void)!write(2, call, strlen(call));
  (void)!write(2, "\n", 1);
  return 1;
}

static int is_disks(const char* path) {
  return path != NULL && (strcmp(path, "/sys/block") == 0 || strcmp(path, "/sys/block/") == 0);
}

int getpwuid_r(uid_t uid, struct passwd* pwd, char* buf, size_t size, struct passwd** result) {
  static int (*real)(uid_t, struct passwd*, char*, size_t, struct passwd**);
  if (fails(kAccount)) {
    *result = NULL;
    return EIO;
  }
  if (real == NULL) real = dlsym(RTLD_NEXT, "getpwuid_r");
  return real(uid, pwd, buf, size, result);
}

int getifaddrs(struct ifaddrs** list) {
  static int (*real)(struct ifaddrs**);
  if (fails(kInterfaces)) {
    errno = ENOBUFS;
    return -1;
  }
  if (real == NULL) real = dlsym(RTLD_NEXT, "getifaddrs");
  return real(list);
}

DIR* opendir(const char* path) {
  static DIR* (*real)(const char*);
  if (is_disks(path) && fails(kDisks)) {
    errno = EIO;
    return NULL;
  }
  if (real == NULL) real = dlsym(RTLD_NEXT, "opendir");
  return real(path);
}

/* The agent's lock files, in a process on trial. */
static int is_trial_lock(const char* path) {
  if (path == NULL || strncmp(path, "quorvel-agent", 13) != 0) return 0;
  const size_t length = strlen(path);
  if (length < 5 || strcmp(path + length - 5, ".lock") != 0) return 0;
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 0;
  exe[n] = '\0';
  const char* name = strrchr(exe, '/');
  return name != NULL && name[1] == '.';
}

/* The standard library's directory iterator opens the folder with openat; the session
 * lock opens its files in their folder with it. */
int openat(int dir, const char* path, int flags, ...) {
  static int (*real)(int, const char*, int, ...);
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (is_disks(path) && fails(kDisks)) {
    errno = EIO;
    return -1;
  }
  if (is_trial_lock(path) && fails(kTrialLocks)) {
    errno = EACCES;
    return -1;
  }
  if (real == NULL) real = dlsym(RTLD_NEXT, "openat");
  return real(dir, path, flags, mode);
}

static int is_new_file(const char* path) {
  const size_t length = path == NULL ? 0 : strlen(path);
  return length >= 4 && strcmp(path + length - 4, ".new") == 0;
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (is_new_file(from) && fails(kRename)) {
    errno = EIO;
    return -1;
  }
  if (real == NULL) real = dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}
