// The digest every DOWNLOAD ... BEGIN command announces after "/C:".
#pragma once

#include <string>

namespace kestrov {

// MD5 of the lower-cased bare file name (the text after the last "\" or "/") followed by the
// file's content, as 32 upper-case hex digits. The file is read in chunks, never whole. When the
// file cannot be opened, returns the previous call's result (empty before the first).
std::string FileDigest(const std::string& path);

}  // namespace kestrov
