// SitemapWriter: a site's sitemap (sitemaps.org protocol 0.9) written as its
// addresses arrive, one record at a time, so memory does not grow with the site.
//
// Addresses go into part files of at most limits.maxUrls addresses and
// limits.maxBytes bytes each (the protocol's 50,000 and 50 MB). finish() then puts
// them in place: a single part becomes sitemap.xml itself; several become
// sitemap-1.xml, sitemap-2.xml, ... and sitemap.xml is written as the sitemap index
// naming them. A site without any address still gets a well-formed, empty
// sitemap.xml. Every file is written whole (engine/site_index/index_file.h); until
// finish() nothing in the site folder changes, and abandon() leaves it unchanged.
//
// Part files of an earlier, larger sitemap that the new one no longer names are
// left where they are.
//
// One thread; not copyable.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/layout/site_layout.h"
#include "foundation/status.h"
#include "foundation/text_kit.h"

namespace qm {

class IndexFile;

struct SitemapLimits {
    std::size_t maxUrls = 50000;
    std::size_t maxBytes = 52428800;  // 50 MB
};

// The file names kSitemapFile and sitemapPartName(n): engine/layout/site_layout.h.

class SitemapWriter {
  public:
    // siteFolder: where the files go (GBK path). siteAddress: "http://<host>", no
    // trailing "/", already a valid URI needing no XML escaping (siteAddress()).
    SitemapWriter(Text siteFolder, std::string siteAddress, SitemapLimits limits = {});
    ~SitemapWriter();
    SitemapWriter(const SitemapWriter&) = delete;
    SitemapWriter& operator=(const SitemapWriter&) = delete;

    // Adds siteAddress + path; path starts with "/" and needs no escaping. lastmod is
    // a W3C date or empty. False once a file could not be written (failure()).
    bool add(std::string_view path, std::string_view lastmod);
    // Puts the files in place (see above). False when a file could not be written;
    // failure() tells it (sitemap.xml while there was only one part).
    bool finish();
    // Drops every file written so far.
    void abandon();

    // The first file that could not be written, as (path, 写入失败, reason) with the
    // system's error number as its code; ok while all went well.
    const Status& failure() const { return failure_; }
    const Text& failedPath() const { return failure_.what(); }
    // The system's error number of that failure.
    int failedError() const { return failure_.code(); }
    std::size_t addressCount() const { return addresses_; }
    std::size_t partCount() const { return parts_.size(); }

  private:
    bool startPart();
    bool closePart();
    bool fail(const IndexFile& file);

    Text folder_;
    std::string address_;
    SitemapLimits limits_;
    std::vector<std::unique_ptr<IndexFile>> parts_;
    std::size_t inPart_ = 0;  // addresses in the last part
    std::size_t addresses_ = 0;
    std::string entry_;  // reused for each address
    Status failure_;
    bool failed_ = false;
};

}  // namespace qm
