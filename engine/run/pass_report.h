// PassReport: the account of one task pass that a front end can hand on (the headless
// runner writes it as JSON with --report): when the pass started and ended, the two
// totals, what collection found and stored, and for every site the pass served its
// mode, the articles it took, the pages it wrote and the failures it reported, each
// with its run-log text.
//
// The run context owns one. The task worker fills it: beginPass at the start of a
// pass, the collection's figures after collection, beginSite when the generation pass
// starts serving a site, and the counts and failures of that site as they happen;
// endPass closes the pass and hands a copy to the listener (on the worker). Failures
// go to the site begun last, or to the collection before any site has begun.
//
// Texts are GBK, error texts without their line break. Thread-safe: snapshot() and
// the listener may be used from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/text_kit.h"

namespace qm {

struct PassSiteRecord {
    Text domain;
    bool news = true;  // news mode; custom-article mode when false
    int articlesTaken = 0;
    int pagesWritten = 0;
    TextList errors;

    bool operator==(const PassSiteRecord&) const = default;
};

struct PassCollectionRecord {
    int linksFound = 0;
    int articlesStored = 0;
    TextList errors;
};

struct PassRecord {
    int number = 0;  // 1 for the first pass of the run, and so on
    std::chrono::system_clock::time_point start{};
    std::chrono::system_clock::time_point end{};
    int collectTarget = 0;
    int localTarget = 0;
    PassCollectionRecord collection;
    std::vector<PassSiteRecord> sites;
    int failures = 0;  // every error above, counted once
};

class PassReport {
  public:
    // Starts a pass record (the previous one is forgotten; the number goes up).
    void beginPass(int collectTarget, int localTarget);
    void collectionFigures(int linksFound, int articlesStored);
    void collectionFailure(const Text& line);
    void beginSite(const Text& domain, bool news);
    void articlesTaken(int count);
    void pageWritten();
    // A failure of the current site (of the collection before any site began).
    void failure(const Text& line);
    // The site begun last (its index in the record's sites), -1 before any; and a
    // failure of that site found later in the pass (when its library files are let go).
    int currentSite() const;
    void siteFailure(int site, const Text& line);
    // Stamps the end of the pass and tells the listener.
    void endPass();

    PassRecord snapshot() const;
    // Called by endPass with the finished record, on the worker; {} removes it. It must
    // not block on the window's thread.
    void setListener(std::function<void(const PassRecord&)> listener);

  private:
    mutable std::mutex mutex_;
    PassRecord record_;
    int passes_ = 0;
    std::function<void(const PassRecord&)> listener_;
};

}  // namespace qm
