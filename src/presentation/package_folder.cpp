#include "presentation/package_folder.h"

#include "platform/files.h"

namespace kestrov {

PackageFolder::PackageFolder(const std::string& moduleDirectory)
    : path_(platform::MakePrivateFolder(platform::NativePath(moduleDirectory))) {}

PackageFolder::~PackageFolder() {
  if (made()) platform::RemoveFolder(path_);
}

std::string PackageFolder::File(std::string_view name) const {
  return path_ + platform::kPathSeparator + std::string(name);
}

}  // namespace kestrov
