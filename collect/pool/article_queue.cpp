/*
 * Keeps queue rows in a vector and bounds-checks every access by row and column: out-of-range
 * reads give empty text, and out-of-range writes or removals do nothing.
 */
#include "collect/pool/article_queue.h"

namespace qm {

int ArticleQueue::addRow(ArticleRow row) {
    rows_.push_back(std::move(row));
    // The new row is last, so its number is the count less one: with three rows before it, it gets
    // 3.
    return rowCount() - 1;
}

Text ArticleQueue::cell(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= kQueueColumns) return {};
    return rows_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)];
}

void ArticleQueue::setCell(int row, int column, const Text& value) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= kQueueColumns) return;
    rows_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)] = value;
}

void ArticleQueue::removeRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    // Erasing shifts every later row down by one, so their numbers change.
    rows_.erase(rows_.begin() + row);
}

}  // namespace qm
