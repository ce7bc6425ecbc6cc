#pragma once

#include <string>
#include <string_view>

namespace orvella {

// A fresh directory that only this user may enter (mode 0700), for files
// that must not be reachable by other users of the machine: the instance's
// socket, the files the display uploads. It is made under $XDG_RUNTIME_DIR
// when that names a directory of this user that no one else may enter,
// otherwise under the system's temporary directory ($TMPDIR or /tmp), as
// "<base>/<prefix>-XXXXXX" with a random suffix, so nothing placed there
// beforehand is reused. It is removed with everything in it by Remove or
// when the object goes; a process that is killed leaves it behind.
//
//     PrivateDirectory dir;
//     if (!dir.Create("orvella-uploads")) { ... errno ... }
//     ... dir.Path() + "/name" ...
class PrivateDirectory {
  public:
    PrivateDirectory() = default;
    ~PrivateDirectory() { Remove(); }
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    // Removes a directory made before, then makes a new one. False, with
    // errno set and no directory, when none can be made.
    bool Create(std::string_view prefix);
    // The directory's absolute path; empty when there is none.
    const std::string& Path() const { return path_; }
    // Removes the directory and everything in it; links inside are removed,
    // never followed.
    void Remove();

  private:
    std::string path_;
};

}  // namespace orvella
