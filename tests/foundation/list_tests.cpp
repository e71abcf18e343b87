// Lists, named lists and byte buffers: links stay consistent through every change, names are
// bounded, and a failed allocation leaves the containers exactly as they were.
#include "foundation/list.h"
#include "foundation/string.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

// Walks a list both ways and checks count, owner and the prev/next mirror.
template <class T> std::vector<T> checkedValues(const List<T>& list) {
    // Call this even when the values don't matter: the walk itself does the link checks. They are
    // EXPECTs because gtest's ASSERT macros return without a value, which a function returning a
    // vector can't do.
    std::vector<T> values;
    const ListNode<T>* prev = nullptr;
    for (const ListNode<T>* n = list.first; n; n = n->next) {
        EXPECT_EQ(n->prev, prev);
        EXPECT_EQ(n->owner, &list);
        // A linked node carries end 0, while the cursor from a failed append carries end 1.
        EXPECT_EQ(n->end, 0);
        values.push_back(n->value);
        prev = n;
    }
    // After the loop prev is the last node visited, or null if there was none, so this also
    // requires an empty list to have a null last.
    EXPECT_EQ(list.last, prev);
    EXPECT_EQ(list.count, values.size());
    return values;
}

List<int> listOf(std::initializer_list<int> values) {
    List<int> list;
    for (int v : values) append(list, v);
    return list;
}

// Counts from zero. Stepping past the last node gives an invalid cursor rather than a bad one: on
// {1, 2}, n = 2 advances from 1 to 2 and then to the end.
ListCursor<int> nth(const List<int>& list, int n) {
    ListCursor<int> c = begin(list);
    while (n-- > 0) advance(c);
    return c;
}

TEST(List, EraseUpdatesEndsAndCount) {
    struct Case {
        std::initializer_list<int> start;
        int erased;
        std::vector<int> after;
    };
    // The cases remove the only node, then the first, middle and last of three, so each way of
    // relinking the neighbours and the list's ends is exercised.
    const Case cases[] = {
        {{7}, 0, {}},
        {{1, 2, 3}, 0, {2, 3}},
        {{1, 2, 3}, 1, {1, 3}},
        {{1, 2, 3}, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        List<int> list = listOf(c.start);
        erase(list, nth(list, c.erased));
        EXPECT_EQ(checkedValues(list), c.after) << "erasing index " << c.erased;
        if (list.count == 0) {
            EXPECT_EQ(list.first, nullptr);
        }
    }
}

TEST(List, EndCursorsAreRefused) {
    List<int> list = listOf({1, 2});
    erase(list, endCursor<int>());
    EXPECT_FALSE(moveToEnd(list, endCursor<int>()));
    ListCursor<int> end = endCursor<int>();
    advance(end);
    EXPECT_FALSE(end.valid());
    EXPECT_FALSE(nth(list, 2).valid());
    EXPECT_EQ(checkedValues(list), (std::vector<int>{1, 2}));
    List<int> empty;
    // The cursor points into the other list, so the check that follows is on that list: erasing
    // through the wrong list must not unlink its node.
    erase(empty, begin(list));  // an empty list ignores any cursor
    EXPECT_EQ(checkedValues(list), (std::vector<int>{1, 2}));
}

TEST(List, MoveToEndBetweenListsKeepsValueAndCounts) {
    List<std::string> a, b;
    append(a, std::string("one"));
    // The middle node is the one moved, so list a has to join up the neighbours on both sides of
    // the gap.
    ListCursor<std::string> moved = append(a, std::string("two"));
    append(a, std::string("three"));
    append(b, std::string("x"));
    // The node's address is taken before the move, so that it can be compared with b.last
    // afterwards.
    ListNode<std::string>* node = moved.node;

    EXPECT_FALSE(moveToEnd(a, moved)) << "a node already in the list stays put";
    ASSERT_TRUE(moveToEnd(b, moved));
    EXPECT_EQ(node, b.last) << "the node itself moves; nothing is copied";
    EXPECT_EQ(checkedValues(a), (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(checkedValues(b), (std::vector<std::string>{"x", "two"}));
}

// A node whose storage belongs to a pool is destroyed in place by erase and clear, never freed:
// its value's own memory is released (the leak checker sees it), the storage is left alone (the
// address checker would catch a delete of this stack buffer).
TEST(List, PooledNodesAreDestroyedInPlace) {
    for (bool byClear : {false, true}) {
        // Raw aligned bytes, in which no node exists until placement new builds one. The array is
        // declared before the list and so outlives it, which any pooled node still linked at the
        // end of the scope would need.
        alignas(ListNode<std::string>) unsigned char storage[2][sizeof(ListNode<std::string>)];
        List<std::string> list;
        // An ordinary node from append goes in first, so one list holds both kinds and each has to
        // be disposed of in its own way.
        ASSERT_TRUE(append(list, std::string("allocated")).valid());
        for (auto& block : storage) {
            // Sixty-four characters are too many for the in-object buffer of the common
            // std::string implementations, so the value owns heap memory that leaks if its
            // destructor is skipped.
            ListNode<std::string>* node = new (block) ListNode<std::string>(std::string(64, 'p'));
            // The mark has to be set before the list can destroy the node, because it is what
            // keeps erase and clear from freeing stack memory.
            node->pooled = 1;
            ASSERT_TRUE(moveToEnd(list, cursorOf(node)));
        }
        EXPECT_EQ(checkedValues(list).size(), 3u);
        if (byClear) {
            clear(list);
        } else {
            // The pooled nodes were moved in behind the allocated one, so two erasures from the
            // back remove just those. The allocated node is left to the list's destructor.
            erase(list, cursorOf(list.last));
            erase(list, cursorOf(list.last));
            EXPECT_EQ(checkedValues(list), (std::vector<std::string>{"allocated"}));
        }
    }
}

TEST(List, ClearThenRefill) {
    List<int> list;
    // Clearing a list that has never held anything must work too.
    clear(list);
    EXPECT_EQ(checkedValues(list), std::vector<int>{});
    append(list, 1);
    append(list, 2);
    clear(list);
    EXPECT_EQ(list.first, nullptr);
    append(list, 3);
    EXPECT_EQ(checkedValues(list), std::vector<int>{3});
}

TEST(List, CopiesOfOwningValuesAreDeep) {
    List<String> list;
    String s;
    assign(s, "caption");
    ListCursor<String> c = append(list, s);
    ASSERT_TRUE(c.valid());
    // Different text pointers show that the node has its own buffer, which is why reassigning s
    // below can't reach the stored caption.
    EXPECT_NE(c->text, s.text);
    assign(s, "changed");
    EXPECT_STREQ(c->text, "caption");

    // Copying the whole list has to duplicate the nodes and also the text each value owns, or both
    // lists would share one buffer.
    List<String> copy = list;
    EXPECT_NE(copy.first->value.text, list.first->value.text);
    EXPECT_STREQ(copy.first->value.text, "caption");
}

TEST(List, FailedAppendChangesNothing) {
    List<int> list = listOf({1, 2});
    // Arms a failure for the next node allocation only. The count is used up by the append below,
    // so this test needs no reset.
    failNodeAllocations(1);
    ListCursor<int> c = append(list, 3);
    EXPECT_FALSE(c.valid());
    EXPECT_EQ(c.end, 1);
    EXPECT_EQ(checkedValues(list), (std::vector<int>{1, 2}));
    EXPECT_TRUE(append(list, 3).valid()) << "failing stops after the counted allocations";
}

// -------------------------------------------------------------------------------------------

NamedList<int> namedOf(std::initializer_list<std::pair<const char*, uint32_t>> entries) {
    // Values number the entries from 1 in order, so {"a", "b"} gives a = 1 and b = 2. Each cursor
    // is dereferenced unchecked: names must be within the length limit, and allocation failures
    // must be armed only after this returns. Repeating a name and tag would overwrite the earlier
    // value instead of adding an entry.
    NamedList<int> list;
    int v = 0;
    for (auto& e : entries) *getOrCreate(list, e.first, e.second, 0) = ++v;
    return list;
}

std::vector<std::string> keyNames(const NamedList<int>& list) {
    std::vector<std::string> names;
    for (const ListNode<NameKey>* k = list.keys.first; k; k = k->next)
        names.push_back(k->value.name);
    // Keys and values sit in two separate lists paired by position, so unequal counts mean that a
    // pair has been broken.
    EXPECT_EQ(list.keys.count, list.values.count);
    return names;
}

TEST(NamedList, GetOrCreateFindsByNameAndTag) {
    NamedList<int> list;
    ListCursor<int> first = getOrCreate(list, "editor", 0, 5);
    // The last argument is only the value for a new entry, so the 9 is dropped here.
    ListCursor<int> again = getOrCreate(list, "editor", 0, 9);
    EXPECT_EQ(first.node, again.node);
    EXPECT_EQ(*again, 5) << "a hit keeps the stored value";
    EXPECT_EQ(list.values.count, 1u);

    ListCursor<int> tagged = getOrCreate(list, "editor", 7, 1);
    EXPECT_NE(tagged.node, first.node);
    EXPECT_EQ(list.values.count, 2u);
    EXPECT_EQ(findByName(list, "editor").node, first.node)
        << "findByName ignores tags: first made wins";
    EXPECT_FALSE(findByName(list, "Editor").valid()) << "names are case-sensitive";
    EXPECT_EQ(list.values.count, 2u) << "findByName never creates";
}

TEST(NamedList, NamesOfMoreThan123CharactersAreRefused) {
    NamedList<int> list;
    // The two lengths sit on either side of the limit: 123 is the longest name accepted and 124
    // the shortest refused.
    std::string fits(123, 'n'), tooLong(124, 'n');
    ListCursor<int> c = getOrCreate(list, fits.c_str(), 0, 1);
    ASSERT_TRUE(c.valid());
    EXPECT_EQ(findByName(list, fits.c_str()).node, c.node);
    EXPECT_EQ(std::string(list.keys.first->value.name), fits);

    EXPECT_FALSE(getOrCreate(list, tooLong.c_str(), 0, 1).valid());
    EXPECT_FALSE(findByName(list, tooLong.c_str()).valid());
    EXPECT_FALSE(eraseByName(list, tooLong.c_str(), 0).valid());
    EXPECT_FALSE(getOrCreate(list, nullptr, 0, 1).valid());
    // Only the name that fits is stored; none of the refused calls, the null name included, left
    // an entry behind.
    EXPECT_EQ(list.values.count, 1u);
}

TEST(NamedList, KeyBytesAfterTheNameAreZero) {
    NamedList<int> list;
    getOrCreate(list, "ab", 3, 0);
    const NameKey& key = list.keys.first->value;
    // "ab" fills bytes 0 and 1, so the check starts at the terminator and runs to the end of the
    // array.
    for (size_t i = 2; i < sizeof key.name; ++i) ASSERT_EQ(key.name[i], 0) << "byte " << i;
    EXPECT_EQ(key.tag, 3u);
}

TEST(NamedList, EraseByNameMatchesTag) {
    NamedList<int> list = namedOf({{"Popup", 0}, {"Popup", 1}, {"PopupOk", 0}});
    // The result is the end cursor even when an entry was removed, so it can't tell a hit from a
    // miss; the names and counts below do that.
    EXPECT_FALSE(eraseByName(list, "Popup", 1).valid()) << "always the end cursor";
    EXPECT_EQ(keyNames(list), (std::vector<std::string>{"Popup", "PopupOk"}));
    eraseByName(list, "Popup", 5);  // no such tag: nothing happens
    EXPECT_EQ(list.values.count, 2u);
    EXPECT_EQ(*findByName(list, "PopupOk"), 3) << "values stay paired with their keys";
}

TEST(NamedList, FailedCreateLeavesBothListsAlone) {
    // after = 0 fails the key's node; after = 1 lets the key through and fails the value's node.
    for (int after = 0; after <= 1; ++after) {
        NamedList<int> list = namedOf({{"a", 0}});
        // The second argument is how many allocations succeed before the failing one. Creating an
        // entry takes two nodes, the key's first and then the value's.
        failNodeAllocations(1, after);
        ListCursor<int> c = getOrCreate(list, "b", 0, 2);
        failNodeAllocations(0);
        EXPECT_FALSE(c.valid()) << "after " << after;
        // With after = 1 the key's node had already been obtained when the value's failed, so the
        // key has to be taken back out for the names to match.
        EXPECT_EQ(keyNames(list), std::vector<std::string>{"a"}) << "after " << after;
        EXPECT_EQ(checkedValues(list.values), std::vector<int>{1});
    }
}

TEST(NamedList, EraseByValueRemovesFirstMatch) {
    int a = 0, b = 0;
    NamedList<int*> list;
    *getOrCreate(list, "one", 0, static_cast<int*>(nullptr)) = &a;
    *getOrCreate(list, "two", 0, static_cast<int*>(nullptr)) = &b;
    *getOrCreate(list, "three", 0, static_cast<int*>(nullptr)) = &a;
    // The pointer &a is stored under "one" and "three"; only "one" goes, and its key has to go
    // with it.
    EXPECT_TRUE(eraseByValue(list, &a));
    EXPECT_STREQ(list.keys.first->value.name, "two");
    EXPECT_EQ(list.values.first->value, &b);
    EXPECT_STREQ(list.keys.last->value.name, "three");
    // c holds 0, just as a and b do, so the refusal shows that the pointers are compared and not
    // the integers behind them.
    int c = 0;
    EXPECT_FALSE(eraseByValue(list, &c));
    EXPECT_EQ(list.values.count, 2u);
}

TEST(NamedList, MoveAllKeepsPairsAndOrder) {
    NamedList<int> from = namedOf({{"a", 0}, {"b", 0}, {"c", 0}});
    NamedList<int> to = namedOf({{"z", 0}});
    moveAll(from, to);
    EXPECT_EQ(from.keys.count, 0u);
    EXPECT_EQ(from.values.count, 0u);
    EXPECT_EQ(keyNames(to), (std::vector<std::string>{"z", "a", "b", "c"}));
    // The leading 1 is z's own value; the 1, 2, 3 after it came with a, b and c, which are added
    // behind what was there.
    EXPECT_EQ(checkedValues(to.values), (std::vector<int>{1, 1, 2, 3}));
    // The result is dropped on purpose: the call checks the links of the moved keys, whose owner
    // must now be this list.
    checkedValues(to.keys);
}

TEST(NamedList, MoveAllOntoItselfChangesNothing) {
    NamedList<int> list = namedOf({{"a", 0}, {"b", 0}});
    moveAll(list, list);  // returns at once
    EXPECT_EQ(keyNames(list), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(checkedValues(list.values), (std::vector<int>{1, 2}));
}

TEST(NamedList, ACopyThatRunsOutOfNodesKeepsKeysAndValuesPaired) {
    const NamedList<int> source = namedOf({{"a", 0}, {"b", 0}, {"c", 0}});
    const std::vector<std::string> names = {"a", "b", "c"};
    const std::vector<int> values = {1, 2, 3};
    // Each node of the copy in turn is the one that fails, a key (even) or a value (odd); the copy
    // made by construction and by assignment over older contents.
    for (int after = 0; after < 6; ++after) {
        for (bool assigned : {false, true}) {
            // The target is built before the failure is armed, since its own two nodes would
            // otherwise use up the count.
            NamedList<int> target = namedOf({{"old", 0}});
            failNodeAllocations(1, after);
            // Both branches must get rid of "old". The constructed case ends the target's life by
            // hand and builds the copy in the same storage, so exactly one live object is left for
            // the end of the scope to destroy.
            if (assigned)
                target = source;
            else
                target.~NamedList(), new (&target) NamedList<int>(source);
            failNodeAllocations(0);
            // Two nodes make a pair, and a half-made pair is dropped. With after = 3, a's key and
            // value and b's key succeed, b's value fails, and 3 / 2 = 1 pair remains.
            const long pairs = after / 2;
            EXPECT_EQ(keyNames(target),
                      std::vector<std::string>(names.begin(), names.begin() + pairs))
                << "after " << after << (assigned ? ", assigned" : ", constructed");
            EXPECT_EQ(checkedValues(target.values),
                      std::vector<int>(values.begin(), values.begin() + pairs));
            checkedValues(target.keys);
        }
    }
}

// The value node of the first pair whose key matches, found without any lookup helper.
ListNode<int>* walkFind(const NamedList<int>& list, const char* name, uint32_t tag, bool matchTag) {
    // Steps through both lists together, since position is all that ties a value to its key.
    // Without matchTag it gives the answer expected of findByName, with it the one expected of
    // getOrCreate.
    const ListNode<NameKey>* k = list.keys.first;
    ListNode<int>* v = list.values.first;
    for (; k && v; k = k->next, v = v->next)
        if (std::strcmp(k->value.name, name) == 0 && (!matchTag || k->value.tag == tag)) return v;
    return nullptr;
}

// Lookups by one address, repeated after each kind of change: a remembered entry must never
// outlive the change (every case looks the name up once before the change, so it is remembered).
TEST(NamedList, LookupsByTheSameAddressFollowEveryChange) {
    // Being static, the pointer can be used in the lambdas below without a capture; a capturing
    // lambda would not convert to the plain function pointer in Case.
    static const char* const a = "alpha";
    struct Case {
        const char* what;
        void (*change)(NamedList<int>& list, NamedList<int>& other);
        int expected;  // value findByName(list, a) gives afterwards; 0: not found
        int expectedInOther;
    };
    const Case cases[] = {
        {"erased", [](NamedList<int>& l, NamedList<int>&) { eraseByName(l, a, 0); }, 0, 0},
        {"erased, then made again",
         [](NamedList<int>& l, NamedList<int>&) {
             eraseByName(l, a, 0);
             *getOrCreate(l, a, 0, 0) = 7;
         },
         7, 0},
        {"value replaced in place",
         [](NamedList<int>& l, NamedList<int>&) { *findByName(l, a) = 5; }, 5, 0},
        {"an earlier entry of the name added in front",
         [](NamedList<int>& l, NamedList<int>& o) {
             *getOrCreate(o, a, 9, 0) = 8;  // tag 9: found by findByName, first in order
             // The first move puts l's pairs behind the tag 9 entry, and the second brings all
             // three back: alpha/9 = 8, alpha/0 = 1, beta = 2. The name now finds 8, though the
             // entry remembered for it still exists.
             moveAll(l, o);
             moveAll(o, l);
         },
         8, 0},
        {"cleared", [](NamedList<int>& l, NamedList<int>&) { clear(l); }, 0, 0},
        {"cleared and refilled",
         [](NamedList<int>& l, NamedList<int>&) {
             // The refill puts "beta" first, so the name comes back at another position as well as
             // with another value.
             clear(l);
             *getOrCreate(l, "beta", 0, 0) = 3;
             *getOrCreate(l, a, 0, 0) = 4;
         },
         4, 0},
        {"moved to another list", [](NamedList<int>& l, NamedList<int>& o) { moveAll(l, o); }, 0,
         1},
        {"copied over",
         [](NamedList<int>& l, NamedList<int>& o) {
             *getOrCreate(o, a, 0, 0) = 6;
             l = o;
         },
         6, 6},
        {"value node unlinked alone",
         [](NamedList<int>& l, NamedList<int>& o) { moveToEnd(o.values, begin(l.values)); }, 2, 0},
    };
    for (const Case& c : cases) {
        NamedList<int> list = namedOf({{a, 0}, {"beta", 0}});
        NamedList<int> other;
        ASSERT_EQ(*findByName(list, a), 1);
        ASSERT_EQ(*getOrCreate(list, a, 0, 0), 1);
        c.change(list, other);
        ListCursor<int> found = findByName(list, a);
        // Zero stands for a miss, so a case must not leave 0 as the value it expects to find.
        EXPECT_EQ(found.valid() ? *found : 0, c.expected) << c.what;
        if (found.valid()) {
            // A remembered node that has moved to the other list would still be readable, but its
            // owner would give it away.
            EXPECT_EQ(found.node->owner, &list.values) << c.what;
        }
        ListCursor<int> inOther = findByName(other, a);
        EXPECT_EQ(inOther.valid() ? *inOther : 0, c.expectedInOther) << c.what;
        // Both lookups agree with a plain walk over the pairs.
        EXPECT_EQ(found.node, walkFind(list, a, 0, false)) << c.what;
        // The walk has to come before getOrCreate, which adds the entry if it is absent. When the
        // walk finds nothing, as after an erase, there is no node to compare and only a valid
        // result is required.
        ListNode<int>* walked = walkFind(list, a, 0, true);
        ListCursor<int> made = getOrCreate(list, a, 0, 0);
        ASSERT_TRUE(made.valid()) << c.what;
        if (walked) {
            EXPECT_EQ(made.node, walked) << c.what;
        }
    }
}

TEST(NamedList, ALookupByAnAddressWhoseTextChangedFindsTheNewText) {
    NamedList<int> list = namedOf({{"a", 0}, {"b", 0}});
    // The buffer keeps one address while its text changes, so a lookup that trusted the address
    // alone would return the previous name's entry.
    char name[8] = "a";
    EXPECT_EQ(*findByName(list, name), 1);
    EXPECT_EQ(*getOrCreate(list, name, 0, 0), 1);
    std::strcpy(name, "b");
    EXPECT_EQ(*findByName(list, name), 2);
    EXPECT_EQ(*getOrCreate(list, name, 0, 0), 2);
    std::strcpy(name, "c");
    EXPECT_FALSE(findByName(list, name).valid());
    std::strcpy(name, "a");
    EXPECT_EQ(*findByName(list, name), 1);
    // Tags are told apart under one address.
    *getOrCreate(list, name, 4, 0) = 9;
    EXPECT_EQ(*getOrCreate(list, name, 4, 0), 9);
    EXPECT_EQ(*getOrCreate(list, name, 0, 0), 1);
    EXPECT_EQ(*findByName(list, name), 1);
    // The three are a and b with tag 0 and a with tag 4; looking up "c" added nothing.
    EXPECT_EQ(list.keys.count, 3u);
}

TEST(NamedList, AFailedCreateIsNotRemembered) {
    NamedList<int> list;
    const char* name = "popup";
    failNodeAllocations(1, 1);  // the key is stored, the value is not
    EXPECT_FALSE(getOrCreate(list, name, 0, 0).valid());
    failNodeAllocations(0);
    EXPECT_EQ(list.keys.count, 0u);
    EXPECT_FALSE(findByName(list, name).valid());
    // The new entry must hold the 3 passed here; a leftover of the failed attempt would hold 0.
    ListCursor<int> made = getOrCreate(list, name, 0, 3);
    ASSERT_TRUE(made.valid());
    EXPECT_EQ(*findByName(list, name), 3);
    EXPECT_EQ(findByName(list, name).node, made.node);
}

TEST(List, MoveFirstToEndMovesAPrefixInOrder) {
    List<int> from = listOf({1, 2, 3, 4});
    List<int> to = listOf({9});
    // The node passed is the last one to move, itself included: index 1 holds 2, so 1 and 2 go and
    // the count returned is 2.
    EXPECT_EQ(moveFirstToEnd(to, from, nth(from, 1).node), 2u);
    EXPECT_EQ(checkedValues(from), (std::vector<int>{3, 4}));
    EXPECT_EQ(checkedValues(to), (std::vector<int>{9, 1, 2}));
    // Passing the source's last node moves everything and must leave the source properly empty.
    EXPECT_EQ(moveFirstToEnd(to, from, from.last), 2u);
    EXPECT_EQ(checkedValues(from), std::vector<int>{});
    EXPECT_EQ(from.first, nullptr);
    EXPECT_EQ(checkedValues(to), (std::vector<int>{9, 1, 2, 3, 4}));
    List<int> empty;
    EXPECT_EQ(moveFirstToEnd(empty, to, to.first), 1u) << "onto an empty list";
    EXPECT_EQ(checkedValues(empty), std::vector<int>{9});
    // Moving a list onto itself, or passing no node, moves nothing and reports 0. The second call
    // names int explicitly because T can't be deduced from nullptr.
    EXPECT_EQ(moveFirstToEnd(to, to, to.first), 0u);
    EXPECT_EQ(moveFirstToEnd<int>(to, empty, nullptr), 0u);
    EXPECT_EQ(checkedValues(to), (std::vector<int>{1, 2, 3, 4}));
}

// -------------------------------------------------------------------------------------------

TEST(ByteBuffer, WriteIsBoundedByTheRoomLeft) {
    ByteBuffer buffer;
    ASSERT_TRUE(allocate(buffer, 8));
    // The result is the number of bytes taken: 8 of the 10 offered fit. The buffer adds no
    // terminator, so the strings below are built with an explicit length.
    EXPECT_EQ(write(buffer, "0123456789", 10), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), 8), "01234567");
    EXPECT_EQ(write(buffer, "x", 1), 0u) << "a full buffer takes nothing more";
    // Rewinding moves only the write position back; the old bytes stay, which is why "ab" leaves
    // "234567" behind it.
    rewind(buffer);
    EXPECT_EQ(write(buffer, "ab", 2), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), 8), "ab234567");
    EXPECT_EQ(write(buffer, "cd", 0), 0u);
}

TEST(ByteBuffer, NoBlockRefusesEveryWrite) {
    ByteBuffer buffer;
    // A size of zero counts as success although there is no block, so a true result doesn't
    // promise a usable data pointer.
    ASSERT_TRUE(allocate(buffer, 0));
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 0u);
    EXPECT_EQ(write(buffer, "a", 1), 0u);
    rewind(buffer);
    EXPECT_EQ(buffer.cursor, nullptr);
    allocate(buffer, 4);
    // Releasing must bring the buffer back to the state without a block, where writes take
    // nothing.
    release(buffer);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(write(buffer, "a", 1), 0u);
}

TEST(ByteBuffer, CopiesAreDeepAndKeepTheWritePosition) {
    ByteBuffer buffer;
    allocate(buffer, 4);
    write(buffer, "ab", 2);
    ByteBuffer copy = buffer;
    EXPECT_NE(copy.data, buffer.data);
    // The copy's cursor has to be set at the same offset in its own block. Had the pointer simply
    // been copied, it would point into the original's memory and the next write would land there.
    EXPECT_EQ(copy.cursor - copy.data, 2);
    write(copy, "cd", 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.data), 4), "abcd");
}

}  // namespace
