// String: exactly sized arrays, deep copies, keep, and sources that are the String's own text.
#include "foundation/string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer's own count
#endif

namespace {

// Bytes the allocator gave the array: exact under the address sanitizer, rounded up otherwise.
size_t arrayBytes(const String& s) { return malloc_usable_size(s.text); }

// Bytes the program holds on the heap now.
size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

TEST(String, NewStringIsEmptyAndNotNull) {
    String s;
    ASSERT_NE(s.text, nullptr);
    EXPECT_STREQ(s.text, "");
    EXPECT_EQ(s.keep, 0);
}

TEST(String, OperationsGiveTheirText) {
    struct Case {
        const char* start;
        void (*op)(String&);
        const char* expected;
    };
    const Case cases[] = {
        {"ab", [](String& s) { assign(s, "xyz"); }, "xyz"},
        {"ab", [](String& s) { clear(s); }, ""},
        {"ab", [](String& s) { append(s, "cd"); }, "abcd"},
        {"ab", [](String& s) { format(s, "%s|%s", "12", "34"); }, "12|34"},
        {"ab", [](String& s) { format(s, "%d-%d", 7, -3); }, "7--3"},
        // The source is the String's own text.
        {"ab", [](String& s) { append(s, s.text); }, "abab"},
        {"ab", [](String& s) { assign(s, s.text + 1); }, "b"},
        {"ab", [](String& s) { format(s, "%s|%s", s.text, s.text); }, "ab|ab"},
    };
    for (const Case& c : cases) {
        String s;
        assign(s, c.start);
        c.op(s);
        EXPECT_STREQ(s.text, c.expected);
    }
}

TEST(String, ChangesReplaceTheArray) {
    String s;
    assign(s, "ab");
    const char* before = s.text;
    char* keepAlive = static_cast<char*>(std::malloc(3));  // stops the allocator reusing at once
    append(s, "");
    EXPECT_STREQ(s.text, "ab");
    EXPECT_NE(s.text, before) << "append of \"\" still builds a new array";
    std::free(keepAlive);
}

TEST(String, FormatBuildsAnExactlySizedArray) {
    String s;
    format(s, "%s|%s", "12", "34");
    EXPECT_EQ(std::strlen(s.text), 5u);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(arrayBytes(s), 6u) << "the sanitizer's allocator reports the exact size asked for";
#else
    EXPECT_GE(arrayBytes(s), 6u);
#endif
}

TEST(String, DestroyHonoursKeep) {
    String freed;
    destroy(freed);
    EXPECT_EQ(freed.text, nullptr);

    String kept;
    assign(kept, "held");
    kept.keep = 1;
    char* text = kept.text;
    destroy(kept);
    EXPECT_EQ(kept.text, text) << "a kept text stays allocated";
    EXPECT_STREQ(text, "held");
    std::free(text);
    kept.text = nullptr;  // the owner took the array; nothing left to free
}

TEST(String, CopiesNeverShareAnArray) {
    String a;
    assign(a, "main");
    String b = a;
    EXPECT_NE(a.text, b.text);
    String c;
    c = a;
    EXPECT_NE(c.text, a.text);
    EXPECT_STREQ(c.text, "main");
    String* heap = newString();
    append(*heap, "x");
    deleteString(heap);
}

TEST(String, AKeptStringFreesTheArraysItsChangesReplace) {
    // keep speaks only for destruction: every change of a kept String frees the array it replaces.
    const std::string long_(1000, 'x');
    String s;
    s.keep = 1;
    const size_t before = heapInUse();
    for (int i = 0; i < 1000; ++i) {
        assign(s, long_.c_str());
        format(s, "%s", long_.c_str());
        append(s, "y");
        clear(s);
    }
    EXPECT_LT(heapInUse(), before + 64 * 1024)
        << "4,000 replaced arrays of about 1 KB were not freed";
    s.keep = 0;
}

}  // namespace
