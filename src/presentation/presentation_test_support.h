// Pieces shared by the presentation tests: an installation folder with the archiver beside the
// working directory, and stand-in archivers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace kestrov::test {

// <root>/bin/run is the working directory, <root>/bin/zip the archiver ("../zip" from there),
// <root>/modules the module files ("../../modules/" from there). The process's working
// directory is changed for the object's life.
class ArchiverFolder {
 public:
  ArchiverFolder() {
    const std::string bin = dir_.File("bin");
    ::mkdir(bin.c_str(), 0755);
    ::mkdir(workDir().c_str(), 0755);
    ::mkdir(modules().c_str(), 0755);
    char here[4096];
    if (::getcwd(here, sizeof here) != nullptr) previous_ = here;
    EXPECT_EQ(::chdir(workDir().c_str()), 0);
  }
  ~ArchiverFolder() {
    if (!previous_.empty()) (void)::chdir(previous_.c_str());
  }
  ArchiverFolder(const ArchiverFolder&) = delete;
  ArchiverFolder& operator=(const ArchiverFolder&) = delete;

  const std::string& root() const { return dir_.path(); }
  std::string workDir() const { return dir_.File("bin/run"); }
  std::string modules() const { return dir_.File("modules"); }
  std::string archiver() const { return dir_.File("bin/zip"); }

  // The real archiver, as an installation links it.
  void LinkZip() const { EXPECT_EQ(::symlink("/usr/bin/zip", archiver().c_str()), 0); }
  // A stand-in archiver: a shell script with `body`.
  void FakeArchiver(const std::string& body) const { WriteScript(archiver(), body); }

  static void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
  }

 private:
  TempDir dir_;
  std::string previous_;
};

}  // namespace kestrov::test
