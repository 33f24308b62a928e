/*
 * Keeps the site grid as a locked table of two-cell rows and fills it from the profile folder.
 * Each mutating member changes rows_ under mutex_, releases the lock and then calls changed(). The
 * free functions turn the profile file names into site names sorted bytewise. They then write
 * serial and name into the grid, either only when the named sites differ (followProfileFolder) or
 * over the first n rows (refreshSiteList).
 */
#include "engine/profile/site_list.h"

#include <algorithm>

#include "engine/profile/site_profile.h"

namespace qm {

SiteList::SiteList(int rows) {
    setRowCount(rows);
}

int SiteList::rowCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

void SiteList::setRowCount(int rows) {
    {
        std::lock_guard lock(mutex_);
        // New rows get kSiteListColumns empty cells, so every row has two cells and siteNames can
        // read row[1] without a check.
        rows_.resize(rows < 0 ? 0 : static_cast<std::size_t>(rows),
                     std::vector<Text>(kSiteListColumns));
    }
    changed();
}

Text SiteList::cell(int row, int column) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 ||
        column >= kSiteListColumns)
        return Text();
    return rows_[row][column];
}

void SiteList::setCell(int row, int column, const Text& value) {
    {
        std::lock_guard lock(mutex_);
        if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 ||
            column >= kSiteListColumns)
            return;
        rows_[row][column] = value;
    }
    changed();
}

void SiteList::removeRow(int row) {
    {
        std::lock_guard lock(mutex_);
        if (row < 0 || row >= static_cast<int>(rows_.size())) return;
        rows_.erase(rows_.begin() + row);
    }
    changed();
}

void SiteList::appendRow() {
    {
        std::lock_guard lock(mutex_);
        rows_.emplace_back(kSiteListColumns);
    }
    changed();
}

TextList SiteList::siteNames() const {
    std::lock_guard lock(mutex_);
    TextList names;
    names.reserve(rows_.size());
    for (const auto& row : rows_) names.push_back(row[1]);
    return names;
}

void SiteList::setOnChange(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    onChange_ = std::move(listener);
}

void SiteList::changed() {
    std::function<void()> listener;
    {
        std::lock_guard lock(mutex_);
        // The copy lets the listener run outside the lock, so it may call back into this list
        // without blocking on the mutex.
        listener = onChange_;
    }
    if (listener) listener();
}

TextList listedSiteNames(const Text& runDir) {
    TextList names = list_files(profileFolder(runDir), kProfilePattern, false);
    for (Text& name : names) name = siteNameOfFile(name);
    // Name order (std::string compares bytes as unsigned char, so this is the byte
    // order of the GBK names): the grid stays the same however the file system lists.
    std::stable_sort(names.begin(), names.end());
    return names;
}

bool followProfileFolder(SiteList& list, const Text& runDir) {
    const TextList listed = listedSiteNames(runDir);
    TextList shown;
    for (Text& name : list.siteNames())
        if (!name.empty()) shown.push_back(std::move(name));
    // Only non-empty rows count: 25 rows holding a and b then blanks equal a listed {a, b}, so
    // nothing changes.
    if (shown == listed) return false;
    // The resize fires the listener once, and each setCell fires it again; three sites give seven
    // calls.
    list.setRowCount(static_cast<int>(listed.size()));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        list.setCell(static_cast<int>(i), 0, to_text(static_cast<int>(i) + 1));
        list.setCell(static_cast<int>(i), 1, listed[i]);
    }
    return true;
}

int refreshSiteList(SiteList& list, const Text& runDir) {
    const TextList names = listedSiteNames(runDir);
    const int n = static_cast<int>(names.size());
    if (n == 0) return 0;
    // With 25 rows, 30 files give 30 rows and 21 files give 21 rows, while 10 files keep 25 rows.
    if (n >= kSiteListGrowFrom) list.setRowCount(n);
    // Fewer files than the grid has rows: write the first n rows and keep the rest.
    if (list.rowCount() < n) list.setRowCount(n);
    for (int i = 1; i <= n; ++i) {
        list.setCell(i - 1, 0, to_text(i));
        list.setCell(i - 1, 1, names[i - 1]);
    }
    return n;
}

}  // namespace qm
