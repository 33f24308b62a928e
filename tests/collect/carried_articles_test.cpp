// Carried articles made on demand: a feed entry's body is sanitised only when its row
// is asked for, and only once.
#include "collect/portal/carried_articles.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(CarriedArticles, AnArticleIsMadeWhenItsRowIsFirstAskedForAndOnlyThen) {
    CarriedArticles carried;
    int made = 0;
    carried.carry(2, [&made] {
        ++made;
        return ArticleParts{"title", "body"};
    });
    carried.carry(3, ArticleParts{});
    EXPECT_EQ(made, 0);
    EXPECT_EQ(carried.find(1), nullptr);  // a link to fetch
    const ArticleParts* first = carried.find(2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->body, "body");
    EXPECT_EQ(carried.find(2), first);
    EXPECT_EQ(made, 1);
    ASSERT_NE(carried.find(3), nullptr);
    EXPECT_TRUE(carried.find(3)->title.empty());  // carries nothing to store
}

}  // namespace
}  // namespace qm
