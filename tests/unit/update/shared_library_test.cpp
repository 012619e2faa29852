/*
 * Tests the dynamic loading layer. SharedLibrary::open loads a library by file name under a label
 * used in error messages, and resolve fills a function pointer by symbol name, returning an error
 * instead of crashing when something is missing. The load_curl, load_sodium and load_archive
 * tables are checked to come back as one shared table when loaded from many threads, with every
 * slot filled.
 */
#include "update/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "update/lib_archive.h"
#include "update/lib_curl.h"
#include "update/lib_sodium.h"

namespace update {
namespace {

// A library or symbol that is missing must come back as an error naming the
// library, never as a crash at the call.
TEST(SharedLibrary, MissingLibraryIsAnErrorNamingIt) {
    // The second argument is the label that error messages name.
    auto lib = SharedLibrary::open("libtalvenix-does-not-exist.so.7", "libnothing");
    ASSERT_FALSE(lib);
    EXPECT_TRUE(lib.error().text.starts_with("could not load libnothing: ")) << lib.error().text;
    EXPECT_NE(lib.error().text.find("libtalvenix-does-not-exist.so.7"), std::string::npos)
        << lib.error().text;
}

TEST(SharedLibrary, MissingSymbolIsAnErrorAndLeavesTheSlotAlone) {
    auto lib = SharedLibrary::open("libsodium.so.23", "libsodium");
    ASSERT_TRUE(lib) << lib.error().text;
    // Starts null and must still be null after the failed resolve.
    int (*f)() = nullptr;
    auto r = lib->resolve("sodium_no_such_function", f);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text.starts_with("could not load libsodium: ")) << r.error().text;
    EXPECT_NE(r.error().text.find("sodium_no_such_function"), std::string::npos) << r.error().text;
    EXPECT_EQ(f, nullptr);
}

TEST(SharedLibrary, ResolvedFunctionIsTheLibrarysOwn) {
    auto lib = SharedLibrary::open("libsodium.so.23", "libsodium");
    ASSERT_TRUE(lib) << lib.error().text;
    decltype(&::sodium_library_version_major) major = nullptr;
    ASSERT_TRUE(lib->resolve("sodium_library_version_major", major));
    // The resolved pointer must give the same answer as the directly linked libsodium function.
    EXPECT_EQ(major(), ::sodium_library_version_major());
}

// Every function table is complete once loaded, and loading from many threads
// at once yields one table.
template <class Load>
void expect_one_table_from_many_threads(Load load) {
    // Each of the 8 threads stores the table address it got, or leaves nullptr if loading failed.
    std::vector<const void*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            auto api = load();
            if (api) seen[i] = *api;
        });
    for (auto& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    // Every thread must have received the same table address.
    for (const void* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(LibraryTables, LoadOnceAcrossThreads) {
    expect_one_table_from_many_threads(load_curl);
    expect_one_table_from_many_threads(load_sodium);
    expect_one_table_from_many_threads(load_archive);
}

// Copies the table's bytes into an array of function pointers and checks that none is null. This
// relies on the table holding only function pointers.
template <class Api>
bool all_resolved(const Api& api) {
    // Each table is a plain array of function pointers.
    static_assert(sizeof(Api) % sizeof(void (*)()) == 0);
    void (*slots[sizeof(Api) / sizeof(void (*)())])();
    std::memcpy(slots, &api, sizeof api);
    for (auto* s : slots)
        if (!s) return false;
    return true;
}

TEST(LibraryTables, EveryFunctionIsResolved) {
    auto curl = load_curl();
    ASSERT_TRUE(curl) << curl.error().text;
    // The Result holds a pointer to the table, hence the double dereference.
    EXPECT_TRUE(all_resolved(**curl));
    auto sodium = load_sodium();
    ASSERT_TRUE(sodium) << sodium.error().text;
    EXPECT_TRUE(all_resolved(**sodium));
    auto archive = load_archive();
    ASSERT_TRUE(archive) << archive.error().text;
    EXPECT_TRUE(all_resolved(**archive));
}

}  // namespace
}  // namespace update
