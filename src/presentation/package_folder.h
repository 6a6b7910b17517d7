// The folder one run builds its profile package in: made fresh inside the module folder (so on
// the same disk, and a rename from it replaces a module-folder file in one step), used by this
// run only, and removed with everything in it when the run is done with it, however it ends.
// Runs side by side on one module folder never see each other's files. The folder holds a lock
// while its run lives; a run that starts removes the folders beside its own whose lock it can
// take, left by runs that were killed.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace kestrov {

class PackageFolder {
 public:
  // Makes the folder inside `moduleDirectory` (an installation path, "\" separators allowed;
  // "" for the working directory), after removing the folders there that killed runs left.
  // made() tells whether that worked.
  explicit PackageFolder(const std::string& moduleDirectory);
  ~PackageFolder();
  PackageFolder(const PackageFolder&) = delete;
  PackageFolder& operator=(const PackageFolder&) = delete;

  bool made() const { return !path_.empty(); }
  // The folder's path as this system spells it.
  const std::string& path() const { return path_; }
  // The path of the file `name` (a bare name) in the folder.
  std::string File(std::string_view name) const;
  // The package file. Its name is the folder's own, whatever the profile's name holds; the
  // terminal is told the profile's name.
  std::string Package() const { return File("package.prf"); }

  // The name of the lock file in every such folder; no package file ends so.
  static constexpr char kOwnerLockName[] = "owner.lck";

 private:
  std::string path_;
  platform::LockHandle ownerLock_ = platform::kNoLock;
};

}  // namespace kestrov
