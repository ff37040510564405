/*
 * Checks that TryFinally hands back the body's value, runs the cleanup once after the body whether
 * that returns or throws, and lets an exception from the cleanup reach the caller in place of the
 * body's own.
 */
#include "TryFinally.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(TryFinallyTest, TheCleanupRunsOnceAfterTheBodyWhicheverWayItEnds) {
    std::vector<std::string> order;
    EXPECT_EQ(TryFinally(
                  [&] {
                      order.push_back("body");
                      return 7;
                  },
                  [&] { order.push_back("cleanup"); }),
              7);
    // One comparison covers both order and count: a second cleanup would add a third element.
    EXPECT_EQ(order, (std::vector<std::string>{"body", "cleanup"}));

    order.clear();
    EXPECT_THROW(TryFinally(
                     [&] {
                         order.push_back("body");
                         throw std::runtime_error("body");
                     },
                     [&] { order.push_back("cleanup"); }),
                 std::runtime_error);
    EXPECT_EQ(order, (std::vector<std::string>{"body", "cleanup"}));
}

TEST(TryFinallyTest, AFailedCleanupIsWhatTheCallerSees) {
    const struct Case {
        const char* name;
        bool bodyRaises;
    } cases[] = {{"after a body that returned", false}, {"after a body that raised", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // With bodyRaises set, the cleanup throws after the body has; thrown out of a
            // destructor during unwinding, that would end the program.
            TryFinally(
                [&] {
                    if (c.bodyRaises) throw std::runtime_error("body");
                },
                [] { throw std::logic_error("cleanup"); });
            ADD_FAILURE() << "nothing raised";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "cleanup");
        }
    }
}

}  // namespace
