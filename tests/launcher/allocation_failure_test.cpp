// Running out of memory on the way to a launch, in the alias dialog and in
// the script reader is reported as each of them reports it, never by an
// exception that ends the program. Allocations of a chosen size and more
// fail while a test asks for it; every other allocation goes on as usual.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "launch_dialog_script.h"
#include "launch_test_env.h"

// The replacement pair below is malloc and free underneath, which the
// compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

size_t failFrom = 0; // 0: nothing fails

void* allocate(size_t size) {
    if (failFrom != 0 && size >= failFrom) return nullptr;
    return std::malloc(size ? size : 1);
}

} // namespace

void* operator new(size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

// Large allocations fail while it lives.
struct LargeAllocationsFail {
    LargeAllocationsFail() { failFrom = 8 * 1024; }
    ~LargeAllocationsFail() { failFrom = 0; }
};

// A configuration file whose first line needs a large buffer to read.
struct MemoryBench {
    ChildBench child;
    std::string config = child.dir / "config.znt";
    MemoryBench() {
        child.env.set("CONFIG_FILE", config);
        writeFile(config, "# " + std::string(100 * 1024, '-') + "\ntunnex dbname far=t:far\n");
        linkFixture(child.bin, "quillet");
        linkFixture(child.bin, "tool");
        std::strcpy(loginState.user, "u");
        std::strcpy(loginState.password, "p");
        std::strcpy(loginState.host, "far");
        loadLauncherTestScript();
    }
    ~MemoryBench() {
        loginState = LoginState{};
        termAttachDevice(nullptr);
        resetScreenModel();
    }
};

TEST(OutOfMemory, LookingUpTheHostOfALaunchIsAStartThatFailed) {
    MemoryBench bench;
    queueKeys({KeyAlt8});
    {
        LargeAllocationsFail failing;
        EXPECT_EQ(runQuillet(nullptr), -1);
    }
    EXPECT_TRUE(allKeysUsed());
    EXPECT_TRUE(bench.child.runs().empty());
    // With memory again the same launch goes ahead.
    EXPECT_EQ(runQuillet(nullptr), 0);
    ASSERT_EQ(bench.child.runs().size(), 1u);
    EXPECT_EQ(bench.child.runs()[0].args[1], "u/p@t:far");
}

TEST(OutOfMemory, ExpandingAUserProgramShowsItsPopup) {
    MemoryBench bench;
    std::string label = "Mine", text = "utool %USERNAME%";
    MenuItem item{};
    item.label = label.data();
    item.program = text.data();
    item.command = runUserProgram;
    queueKeys({KeyAltP});
    {
        LargeAllocationsFail failing;
        EXPECT_EQ(runUserProgram(&item), KeyAltP);
    }
    EXPECT_TRUE(allKeysUsed());
    EXPECT_TRUE(bench.child.runs().empty());
}

TEST(OutOfMemory, TheAliasDialogSaysTheAliasWasNotAdded) {
    MemoryBench bench;
    std::string before = *readFile(bench.config);
    queueText("new");
    queueKeys({KeyDown});
    queueText("h");
    queueKeys({KeyAltO, KeyAltE});
    {
        LargeAllocationsFail failing;
        EXPECT_EQ(addNetAlias(nullptr), EOF);
    }
    EXPECT_TRUE(allKeysUsed());
    EXPECT_EQ(readFile(bench.config), before);
}

TEST(OutOfMemory, ReadingTheScriptIsError4) {
    std::string text =
        "# " + std::string(100 * 1024, '-') + "\nscreen mainScreen, Main\nend screen\n";
    FILE* f = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(f, nullptr);
    resetScreenModel();
    int16_t code;
    {
        LargeAllocationsFail failing;
        code = readScreenScript(f, screenList, popupList, commandTable, fieldTable,
                                [](int16_t c, const char*) { return c; });
    }
    std::fclose(f);
    resetScreenModel();
    EXPECT_EQ(code, 4);
}

} // namespace
