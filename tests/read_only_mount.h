// A read-only bind mount for tests that need a folder nothing can be written to.
#pragma once

#include <sys/mount.h>

#include <string>

namespace qm::test {

// A read-only bind mount of a folder over itself while the object lives: nothing in it
// can be written, by root either (permissions would not stop root). Mounting needs
// root (CAP_SYS_ADMIN); without it mounted() is false and the test skips.
class ReadOnlyMount {
  public:
    explicit ReadOnlyMount(const std::string& folder) : folder_(folder) {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
        bound_ = true;
        mounted_ = ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                           nullptr) == 0;
    }
    ~ReadOnlyMount() {
        if (bound_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

    bool mounted() const { return mounted_; }
    // Why a test that needs it skips.
    static const char* skipReason() {
        return "a read-only bind mount needs root (CAP_SYS_ADMIN); the test runs as root in CI";
    }

  private:
    std::string folder_;
    bool bound_ = false;
    bool mounted_ = false;
};

}  // namespace qm::test
