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

// The error text of the last failed FileDigest call (empty until one failed). Nothing in the
// program reads it; it is kept for diagnosis.
const std::string& FileDigestError();

}  // namespace kestrov
