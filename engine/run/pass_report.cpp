/*
 * Keeps the record of one pass under one mutex. beginPass replaces it and gives it the next
 * number, and beginSite appends a site entry. Counts and failures go to the last site entry, or to
 * the collection before any site has begun. Each stored failure line loses its trailing line
 * breaks and adds one to the record's failure total. endPass stamps the end and hands a copy to
 * the listener once the lock is released.
 */
#include "engine/run/pass_report.h"

namespace qm {
namespace {

// The line as the report keeps it: without the line break it was logged with.
Text withoutLineBreak(Text line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Strips every trailing \n and \r, so "x\r\n" becomes "x" and a line of breaks only becomes
    // empty.
    return line;
}

}  // namespace

void PassReport::beginPass(int collectTarget, int localTarget) {
    std::lock_guard lock(mutex_);
    record_ = PassRecord{};
    record_.number = ++passes_;
    record_.start = std::chrono::system_clock::now();
    record_.collectTarget = collectTarget;
    record_.localTarget = localTarget;
}

void PassReport::collectionFigures(int linksFound, int articlesStored) {
    std::lock_guard lock(mutex_);
    record_.collection.linksFound = linksFound;
    record_.collection.articlesStored = articlesStored;
}

void PassReport::collectionFailure(const Text& line) {
    std::lock_guard lock(mutex_);
    record_.collection.errors.push_back(withoutLineBreak(line));
    ++record_.failures;
}

void PassReport::beginSite(const Text& domain, bool news) {
    std::lock_guard lock(mutex_);
    PassSiteRecord site;
    site.domain = domain;
    site.news = news;
    record_.sites.push_back(std::move(site));
}

void PassReport::articlesTaken(int count) {
    std::lock_guard lock(mutex_);
    // A count made before any beginSite is dropped; it is not charged to the collection.
    if (!record_.sites.empty()) record_.sites.back().articlesTaken += count;
}

void PassReport::pageWritten() {
    std::lock_guard lock(mutex_);
    if (!record_.sites.empty()) ++record_.sites.back().pagesWritten;
}

void PassReport::failure(const Text& line) {
    std::lock_guard lock(mutex_);
    TextList& errors =
        record_.sites.empty() ? record_.collection.errors : record_.sites.back().errors;
    errors.push_back(withoutLineBreak(line));
    ++record_.failures;
}

int PassReport::currentSite() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(record_.sites.size()) - 1;
}

void PassReport::siteFailure(int site, const Text& line) {
    std::lock_guard lock(mutex_);
    // An index that currentSite gave before any site began is -1, so that failure goes to the
    // collection; an index past the end goes there too.
    if (site < 0 || site >= static_cast<int>(record_.sites.size())) {
        record_.collection.errors.push_back(withoutLineBreak(line));
    } else {
        record_.sites[static_cast<std::size_t>(site)].errors.push_back(withoutLineBreak(line));
    }
    ++record_.failures;
}

void PassReport::endPass() {
    std::function<void(const PassRecord&)> listener;
    PassRecord finished;
    {
        std::lock_guard lock(mutex_);
        record_.end = std::chrono::system_clock::now();
        listener = listener_;
        // The copy is made only when someone listens, and the callback runs outside the lock, so a
        // listener that calls snapshot does not deadlock.
        if (listener) finished = record_;
    }
    if (listener) listener(finished);
}

PassRecord PassReport::snapshot() const {
    std::lock_guard lock(mutex_);
    return record_;
}

void PassReport::setListener(std::function<void(const PassRecord&)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

}  // namespace qm
