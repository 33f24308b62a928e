/*
 * Streams sitemap entries into numbered part files held as IndexFile objects, opening a new part
 * whenever the current one would pass the address or byte limit. At finish() a lone part is
 * retargeted to sitemap.xml; otherwise every part is committed and then an index naming them. Any
 * write error goes through fail(), which keeps the first failure's status, sets failed_ so later
 * add() and finish() calls return false, and drops all parts. entry_ is one buffer reused for each
 * address.
 */
#include "engine/site_index/sitemap_writer.h"

#include "engine/site_index/index_file.h"

namespace qm {
namespace {

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view kUrlsetOpen =
    "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
constexpr std::string_view kUrlsetClose = "</urlset>\n";
constexpr std::string_view kIndexOpen =
    "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
constexpr std::string_view kIndexClose = "</sitemapindex>\n";

}  // namespace

SitemapWriter::SitemapWriter(Text siteFolder, std::string siteAddress, SitemapLimits limits)
    : folder_(std::move(siteFolder)), address_(std::move(siteAddress)), limits_(limits) {}

SitemapWriter::~SitemapWriter() {
    abandon();
}

bool SitemapWriter::fail(const IndexFile& file) {
    // Only the first failure is recorded; a later call still marks the writer failed and drops the
    // parts.
    if (!failed_) {
        // While there is one part it is on its way to be sitemap.xml: the operator is
        // told that name.
        const bool single = parts_.size() == 1 && parts_[0].get() == &file;
        failure_ = file.status();
        if (single) failure_ = failure_.withWhat(join_path(folder_, kSitemapFile));
    }
    failed_ = true;
    abandon();
    return false;
}

bool SitemapWriter::startPart() {
    // Parts are named by their number until finish() knows whether there is one.
    parts_.push_back(
        std::make_unique<IndexFile>(join_path(folder_, sitemapPartName(parts_.size() + 1))));
    // inPart_ counts the addresses of the newest part only, so the maxUrls check starts again from
    // zero in each part.
    inPart_ = 0;
    IndexFile& part = *parts_.back();
    if (!part.append(kXmlHead) || !part.append(kUrlsetOpen)) return fail(part);
    return true;
}

bool SitemapWriter::closePart() {
    IndexFile& part = *parts_.back();
    if (!part.append(kUrlsetClose) || !part.close()) return fail(part);
    return true;
}

bool SitemapWriter::add(std::string_view path, std::string_view lastmod) {
    if (failed_) return false;
    entry_.clear();
    entry_ += "<url><loc>";
    entry_ += address_;
    entry_ += path;
    entry_ += "</loc>";
    if (!lastmod.empty()) {
        entry_ += "<lastmod>";
        entry_ += lastmod;
        entry_ += "</lastmod>";
    }
    entry_ += "</url>\n";
    // The frame is what an otherwise empty part needs around its entries: the XML head and the
    // urlset open and close tags.
    const std::size_t frame = kXmlHead.size() + kUrlsetOpen.size() + kUrlsetClose.size();
    // An entry too long for even an empty part is skipped without error and is not counted in
    // addresses_.
    if (frame + entry_.size() > limits_.maxBytes) return true;  // fits no file at all
    if (parts_.empty()) {
        if (!startPart()) return false;
    } else if (inPart_ >= limits_.maxUrls ||
               parts_.back()->size() + entry_.size() + kUrlsetClose.size() > limits_.maxBytes) {
        if (!closePart() || !startPart()) return false;
    }
    if (!parts_.back()->append(entry_)) return fail(*parts_.back());
    ++inPart_;
    ++addresses_;
    return true;
}

bool SitemapWriter::finish() {
    if (failed_) return false;
    // A site with no addresses still gets one part holding an empty urlset.
    if (parts_.empty() && !startPart()) return false;
    if (!closePart()) return false;
    const Text sitemap = join_path(folder_, kSitemapFile);
    if (parts_.size() == 1) {
        // The single part is renamed before its commit, so no sitemap-1.xml appears in the folder.
        parts_[0]->retarget(sitemap);
        if (!parts_[0]->commit()) return fail(*parts_[0]);
        parts_.clear();
        return true;
    }
    // Several parts: they go in place first, then the index that names them.
    IndexFile index(sitemap);
    bool written = index.append(kXmlHead) && index.append(kIndexOpen);
    std::string entry;
    for (std::size_t n = 1; written && n <= parts_.size(); ++n) {
        // Each part's address is the site address, "/", and the part name, numbered from 1 in the
        // same order as parts_.
        entry = "<sitemap><loc>" + address_ + "/" + sitemapPartName(n) + "</loc></sitemap>\n";
        written = index.append(entry);
    }
    written = written && index.append(kIndexClose) && index.close();
    if (!written) return fail(index);
    for (auto& part : parts_)
        if (!part->commit()) return fail(*part);
    // The parts are cleared once committed, so the destructor's abandon() has nothing of theirs to
    // drop.
    parts_.clear();
    if (!index.commit()) return fail(index);
    return true;
}

void SitemapWriter::abandon() {
    parts_.clear();  // each part removes its temporary file
    inPart_ = 0;
}

}  // namespace qm
