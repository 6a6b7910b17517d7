// The configuration file's entries of the database login, and how long each may be.
#pragma once

#include <cstddef>

namespace kestrov {

inline constexpr char kIniKeyLogin[] = "LOGIN";
inline constexpr char kIniKeyPassword[] = "PASS";
inline constexpr char kIniKeyDbSystem[] = "DB_SYSTEM";
inline constexpr char kIniKeyNet8[] = "NET8";

inline constexpr size_t kMaxLoginUser = 199;
inline constexpr size_t kMaxLoginPassword = 199;
inline constexpr size_t kMaxDbSystemName = 40;
// The network alias is taken only with 1 to 41 characters; otherwise it stays empty.
inline constexpr size_t kMinNet8Alias = 1;
inline constexpr size_t kMaxNet8Alias = 41;

}  // namespace kestrov
