// The digest every DOWNLOAD ... BEGIN command announces after "/C:".
#pragma once

#include <string>

namespace kestrov {

// MD5 of the lower-cased bare file name (the text after the last "\" or "/", and on Windows
// after a drive: platform::FileNameOf) followed by the file's content, as 32 upper-case hex
// digits. The directory and the letter case of the name do not change the result. `path` is an
// installation path ("\" separators allowed).
//
// The file is read in chunks, never held whole. When the file cannot be opened or read, no
// digest is computed: "No access at file: <path>" goes into FileDigestError() and the result of
// the previous successful call is returned again (empty before the first). Callers go on with
// that text; the transfer that follows reports the missing file. The previous result is kept
// in one process-wide text, so calls are for a single thread.
std::string FileDigest(const std::string& path);

// The same over the file at `path` announced under `name` (a bare name): a file kept under a
// name of the program's own is announced, and digested, under the name the terminal is told.
std::string FileDigest(const std::string& path, const std::string& name);

// FileDigest(path) through the digest cache in `folder`, which the runs of one installation
// share ("kestrov-cache" beside the log; made when missing). The folder holds one small file
// per source (its name a hash of the source path and the announced name), written whole under
// a name of its own and put in place in one step. An entry is used only when every part of its
// key matches the file as it is now: device, file number, size, modification and change times
// to the nanosecond, the announced name and the path. A file changed within the last two
// seconds gets no entry (a change in the same clock step could keep every stamp). Runs that miss
// at the same time take turns on the source's lock file in the folder, so that one computes
// and the others read its entry. Whatever cannot be read, written or matched is computed as by
// FileDigest; the result is the same either way.
std::string CachedFileDigest(const std::string& folder, const std::string& path);

inline constexpr char kDigestCacheFolderName[] = "kestrov-cache";

// Test seam: how long a file must have been left alone before its digest is kept (nanoseconds;
// kDigestSettleNs by default).
inline constexpr int64_t kDigestSettleNs = 2000000000;
void SetDigestSettleTime(int64_t nanoseconds);

// The error text of the last failed FileDigest call (empty until one failed). Nothing in the
// program reads it; it is kept for diagnosis.
const std::string& FileDigestError();

}  // namespace kestrov
