// The server's cache of environments and models: bounded by count and by
// bytes, the least recently used dropped first.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "serve/bounded_cache.h"

namespace preview {
namespace {

std::shared_ptr<const std::string> value(const std::string& text) { return std::make_shared<const std::string>(text); }

bool kept(BoundedCache<std::string>& cache, const std::string& key) { return cache.find(key) != nullptr; }

TEST(BoundedCache, DropsTheLeastRecentlyUsedToStayWithinItsBytes) {
    BoundedCache<std::string> cache(8, 100);
    cache.insert("a", value("a"), 40);
    cache.insert("b", value("b"), 40);
    ASSERT_TRUE(kept(cache, "a"));  // now b is the least recently used
    cache.insert("c", value("c"), 40);
    EXPECT_EQ(cache.bytes(), 80u);
    EXPECT_FALSE(kept(cache, "b"));
    EXPECT_EQ(*cache.find("a"), "a");
    EXPECT_EQ(*cache.find("c"), "c");
    // One that needs all the room takes it.
    cache.insert("d", value("d"), 100);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.bytes(), 100u);
    EXPECT_TRUE(kept(cache, "d"));
    // One beyond the bound is not kept, and drops nothing.
    cache.insert("e", value("e"), 101);
    EXPECT_FALSE(kept(cache, "e"));
    EXPECT_TRUE(kept(cache, "d"));
}

TEST(BoundedCache, KeepsAtMostItsCountAndReplacesAKeyInPlace) {
    BoundedCache<std::string> cache(2, 1000);
    cache.insert("a", value("a"), 1);
    cache.insert("b", value("b"), 1);
    std::shared_ptr<const std::string> c = value("c");
    cache.insert("c", c, 1);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(kept(cache, "a"));
    cache.insert("b", value("b2"), 5);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.bytes(), 6u);
    EXPECT_EQ(*cache.find("b"), "b2");
    EXPECT_TRUE(cache.holds(c.get()));
    cache.insert("d", value("d"), 1);  // c is the least recently used
    EXPECT_FALSE(cache.holds(c.get()));
}

// What the server drops of its models' scenes once their model or their
// environment is gone: the bytes they held are free again.
TEST(BoundedCache, DroppingByKeyOrValueFreesTheirBytes) {
    BoundedCache<std::string> cache(8, 100);
    cache.insert("env1\nm", value("m"), 30);
    cache.insert("env2\nm", value("m"), 30);
    cache.insert("env2\nn", value("n"), 30);
    cache.erase_if([](const std::string& key, const std::string& v) { return key.rfind("env2", 0) == 0 && v == "m"; });
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.bytes(), 60u);
    EXPECT_TRUE(cache.contains("env1\nm"));
    EXPECT_FALSE(cache.contains("env2\nm"));
    EXPECT_TRUE(cache.contains("env2\nn"));
    cache.insert("big", value("big"), 40);  // fits in what was freed
    EXPECT_TRUE(kept(cache, "env1\nm"));
    EXPECT_TRUE(kept(cache, "big"));
}

}  // namespace
}  // namespace preview
