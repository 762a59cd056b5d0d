// How the rules spell paths: names joined by '/', as git does, whatever separators the
// system also takes. Roots are the system's: "/" on POSIX, "C:/" and "//server/share/" too on
// Windows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zentrova::rules {

// path with the system's other separator turned into '/' (Windows: '\'); as it is on POSIX.
std::string Slashed(const std::string& path);
// The length of the root at the start of a slashed path ("/" 1; on Windows "C:/" 3, "C:" 2,
// "//server/share/" to past its last '/'); 0 for a relative path.
std::size_t Root_Size(const std::string& path);

// Whether a slashed path is a root and nothing more.
bool Is_Root(const std::string& path);
// The folder a slashed path is in: its root for the root itself or a name right below it,
// "." for a bare name.
std::string Parent_Folder(const std::string& path);
// The full path of what exists at path, links resolved, slashed; nullopt with errno where
// realpath fails. Never bounded by PATH_MAX, which is 260 on Windows while its long path
// form goes far past it.
std::optional<std::string> Resolved_Path(const std::string& path);
// What Resolved_Path gives for name in folder, where folder is already resolved (as
// Resolved_Path gives it) and name is a folder there, no link, looked at without following
// one: one look instead of realpath's of every name on the way. nullopt where that cannot be
// told so (a link, "." or "..", anything else, a failure; on Windows always, where a link
// looks like what it leads to): Resolved_Path then answers.
std::optional<std::string> Resolved_Below(const std::string& folder, const std::string& name);
// name in folder, one '/' between.
std::string Join_Path(const std::string& folder, const std::string& name);

} // namespace zentrova::rules
