/*
 * Gives a run its own package folder: the constructor clears folders that killed runs left, makes
 * a fresh one and locks it; the destructor unlocks it and removes it.
 */
#include "presentation/package_folder.h"

#include "platform/files.h"

namespace kestrov {

PackageFolder::PackageFolder(const std::string& moduleDirectory) {
  const std::string parent = platform::NativePath(moduleDirectory);
  // This runs before MakePrivateFolder, so the new folder cannot be among those removed.
  platform::RemoveAbandonedFolders(parent, platform::kPrivateFolderPrefix, kOwnerLockName);
  path_ = platform::MakePrivateFolder(parent);
  if (made()) ownerLock_ = platform::LockAsOwner(path_, kOwnerLockName);
}

PackageFolder::~PackageFolder() {
  // Released first: Windows keeps a folder whose file is open.
  platform::UnlockFile(ownerLock_);
  if (made()) platform::RemoveFolder(path_);
}

std::string PackageFolder::File(std::string_view name) const {
  return path_ + platform::kPathSeparator + std::string(name);
}

}  // namespace kestrov
