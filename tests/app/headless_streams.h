// Standard output and error of one in-process headless run, as files the test reads
// while the run writes them.
#pragma once

#include <cstdio>
#include <string>

#include "engine/run_fixture.h"

namespace qm::runtest {

class Streams {
  public:
    explicit Streams(const fs::path& folder)
        : outPath_(folder / "out.txt"), errPath_(folder / "err.txt") {
        out = std::fopen(outPath_.c_str(), "w");
        err = std::fopen(errPath_.c_str(), "w");
    }
    ~Streams() {
        std::fclose(out);
        std::fclose(err);
    }
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;

    std::string outText() const { return readBytes(outPath_); }
    std::string errText() const { return readBytes(errPath_); }

    std::FILE* out;
    std::FILE* err;

  private:
    fs::path outPath_, errPath_;
};

}  // namespace qm::runtest
