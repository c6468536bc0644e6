/*
 * Decides from Windows security descriptors whether the executable and its folder are the current
 * user's own. NotUsersOwn takes the user's SID from the process token, then reads the descriptor
 * of the folder and of the executable, in that order. NotUsersOwnDescriptor judges each one by its
 * owner first and its access list second. The first objection ends the search and comes back as
 * text; no value means that neither object raised one.
 */
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "internal/app/api/update/detail/update_gate.h"
#include "internal/app/api/update/detail/update_platform.h"
#include "pkg/sys/handle_windows.h"

namespace api {
namespace {

// What lets a holder change the file or what the folder holds: its data, its entries,
// its deletion, its access list or owner.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                     DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

std::string sidText(PSID sid) {
  LPSTR text = nullptr;
  // The text only names the account in a message, so a failed conversion does not change the
  // verdict.
  if (!ConvertSidToStringSidA(sid, &text) || !text) return "an unknown account";
  std::string copy(text);
  (void)LocalFree(text);  // it returns the memory only when freeing failed: nothing to do then
  return copy;
}

bool trusted(PSID sid, PSID user) {
  return EqualSid(sid, user) || IsWellKnownSid(sid, WinLocalSystemSid) ||
         IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
         IsWellKnownSid(sid, WinCreatorOwnerRightsSid);  // the owner, who is the user
}

// GetNamedSecurityInfoW allocates the descriptor, and its caller must release it with LocalFree.
struct LocalTraits {
  static PSECURITY_DESCRIPTOR InvalidValue() { return nullptr; }
  static void Free(PSECURITY_DESCRIPTOR sd) { LocalFree(sd); }
};

}  // namespace

std::optional<std::string> NotUsersOwnDescriptor(const std::string& what, const void* descriptor,
                                                 const void* user) {
  const auto sd = const_cast<PSECURITY_DESCRIPTOR>(descriptor);
  const auto userSid = const_cast<PSID>(user);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !owner) return what + " has no owner";
  // Stricter than trusted(): a file owned by the Administrators group is refused here, although an
  // entry granting that group write access is accepted below.
  if (!EqualSid(owner, userSid)) return what + " belongs to " + sidText(owner) + ", not this user";
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted))
    return what + ": its access list cannot be read";
  // A missing list grants everyone full access. An empty one (AceCount 0) grants nothing, so it
  // passes the loop without an objection.
  if (!present || !dacl) return what + " has no access list: anyone may write it";
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return what + ": its access list cannot be read";
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // Only for what is created inside: not this object's own access.
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    // The allowing kinds a file system uses share this layout; denials grant nothing.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
        header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
      continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    // The SID lies inside the entry itself, beginning at SidStart, so its address serves as the
    // PSID and is valid only as long as the descriptor.
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    // One write right is enough: an entry giving another account only FILE_APPEND_DATA is
    // reported, one giving only FILE_GENERIC_READ is not. Denials are not weighed against it, so
    // the answer leans towards refusing.
    if ((allowed->Mask & kWriteRights) && !trusted(sid, userSid))
      return what + " is writable by " + sidText(sid);
  }
  return std::nullopt;
}

std::optional<std::string> NotUsersOwn(const std::filesystem::path& executable) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return std::string("this user's account cannot be read");
  const sys::UniqueHandle ownToken(token);
  DWORD size = 0;
  // This call is expected to fail; it only reports the size needed. A size still 0 means that even
  // this could not be learned.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    return std::string("this user's account cannot be read");
  // Points into `buffer`, which must therefore outlive the loop.
  const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  for (const auto& [what, path] : {std::pair{"the folder ", executable.parent_path()},
                                   std::pair{"the executable ", executable}}) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, nullptr, nullptr, &sd);
    // Owned before `rc` is looked at, so each way out of this round frees it; after a failure it
    // is still null.
    const base::ScopedGeneric<PSECURITY_DESCRIPTOR, LocalTraits> owned(sd);
    const std::string name = what + platform::pathText(path);
    if (rc != ERROR_SUCCESS) return name + ": its owner and access list cannot be read";
    if (auto why = NotUsersOwnDescriptor(name, sd, user)) return why;
  }
  return std::nullopt;
}

}  // namespace api
