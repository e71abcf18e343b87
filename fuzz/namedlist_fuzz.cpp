// Fuzz target: sequences of NamedList operations (getOrCreate, findByName, eraseByName,
// eraseByValue, moveAll (also onto itself), clear, deep copies, also running out of nodes part
// way, and changes of a kept String) on two lists of Strings and one list of pointers,
// checked after every step against a plain reference model (a vector of name, tag, value).
// Node allocations are made to fail on the input's demand; a failed insertion must leave the
// lists exactly as they were. After each step every list's links, counts and owners are checked.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/list.h"
#include "foundation/string.h"

namespace {

struct ModelEntry {
    std::string name;
    uint32_t tag;
    std::string value;  // for the pointer list: the pointer's index in `pool`, as text
};
using Model = std::vector<ModelEntry>;

int pool[8];  // the pointers the pointer list holds

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "namedlist fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}
void check(bool ok, const char* what, const std::string& detail = "") {
    if (!ok) fail(what, detail);
}

// The allocation-failure switch, mirrored: after arm(n, after) the next `after` allocations
// succeed and the n following fail.
struct FailSwitch {
    int failing = 0, before = 0;
    void arm(int n, int after) {
        failing = n;
        before = after;
        failNodeAllocations(n, after);
    }
    bool next() {
        if (failing == 0) return false;
        if (before > 0) {
            before -= 1;
            return false;
        }
        failing -= 1;
        return true;
    }
};

template <class T> void checkLinks(const List<T>& list, const char* which) {
    uint32_t n = 0;
    const ListNode<T>* prev = nullptr;
    for (const ListNode<T>* node = list.first; node; node = node->next) {
        check(n < list.count + 1, "more nodes than count in", which);
        check(node->prev == prev, "prev does not mirror next in", which);
        check(node->owner == &list, "node owned by another list in", which);
        check(node->end == 0, "node with end flag in", which);
        prev = node;
        n += 1;
    }
    check(list.last == prev, "last is not the last node in", which);
    check(n == list.count, "count differs from nodes in", which);
}

std::string valueText(const String& s) { return s.text ? s.text : "<null>"; }
std::string valueText(int* p) {
    if (!p) return "null";
    return std::to_string(p - pool);
}

template <class T>
void checkAgainst(const NamedList<T>& list, const Model& model, const char* which) {
    checkLinks(list.keys, which);
    checkLinks(list.values, which);
    check(list.keys.count == model.size(), "entry count differs in", which);
    check(list.values.count == model.size(), "value count differs in", which);
    const ListNode<NameKey>* k = list.keys.first;
    const ListNode<T>* v = list.values.first;
    for (const ModelEntry& e : model) {
        check(e.name == k->value.name, "name differs in", which);
        check(e.tag == k->value.tag, "tag differs in", which);
        check(e.value == valueText(v->value), "value differs in", which);
        // Every byte past the name is zero.
        for (size_t i = e.name.size(); i < sizeof k->value.name; ++i)
            check(k->value.name[i] == 0, "key not zero-filled in", which);
        k = k->next;
        v = v->next;
    }
}

// Names: short ones from a two-letter alphabet (so they collide), or long ones around the limit.
// Values are C texts: anything from the first NUL on is cut, as String keeps it.
std::string takeValue(FuzzedDataProvider& in) { return in.ConsumeRandomLengthString(8).c_str(); }

std::string takeName(FuzzedDataProvider& in) {
    uint8_t kind = in.ConsumeIntegral<uint8_t>();
    std::string name;
    if (kind < 200) {
        int n = kind % 4;
        for (int i = 0; i < n; ++i) name += (in.ConsumeBool() ? 'a' : 'b');
    } else {
        size_t n = maxNameLength - 2 + kind % 4;  // 121 ... 124
        name.assign(n, 'x');
        name.back() = in.ConsumeBool() ? 'a' : 'b';
    }
    return name;
}

int findModel(const Model& m, const std::string& name, uint32_t tag, bool matchTag) {
    for (size_t i = 0; i < m.size(); ++i)
        if (m[i].name == name && (!matchTag || m[i].tag == tag)) return static_cast<int>(i);
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    NamedList<String> lists[2];
    Model models[2];
    NamedList<int*> pointers;
    Model pointerModel;
    FailSwitch failSwitch;

    int steps = 0;
    while (in.remaining_bytes() > 0 && steps++ < 4000) {
        const uint8_t op = in.ConsumeIntegral<uint8_t>() % 10;
        const int which = in.ConsumeBool() ? 1 : 0;
        NamedList<String>& list = lists[which];
        Model& model = models[which];
        switch (op) {
        case 0:
        case 1: {  // getOrCreate, then give a new entry a value
            std::string name = takeName(in);
            uint32_t tag = in.ConsumeIntegralInRange<uint32_t>(0, 2);
            std::string value = takeValue(in);
            int hit = findModel(model, name, tag, true);
            bool fits = name.size() <= maxNameLength;
            bool failed = fits && hit < 0 && (failSwitch.next() || failSwitch.next());
            ListCursor<String> c = getOrCreate(list, name.c_str(), tag, String());
            if (!fits || failed) {
                check(!c.valid() && c.end == 1 && c.node == nullptr,
                      "expected the failure cursor for", name);
                break;
            }
            check(c.valid(), "getOrCreate failed for", name);
            if (hit >= 0) {
                check(valueText(*c) == model[hit].value, "getOrCreate hit has another value", name);
            } else {
                check(valueText(*c).empty(), "new entry does not start empty", name);
                assign(*c, value.c_str());
                model.push_back({name, tag, value});
            }
            break;
        }
        case 2: {  // findByName ignores the tag; the first entry wins
            std::string name = takeName(in);
            ListCursor<String> c = findByName(list, name.c_str());
            int hit = name.size() <= maxNameLength ? findModel(model, name, 0, false) : -1;
            if (hit < 0)
                check(!c.valid() && c.end == 1, "findByName found a missing name", name);
            else
                check(c.valid() && valueText(*c) == model[hit].value,
                      "findByName found another entry", name);
            break;
        }
        case 3: {  // eraseByName
            std::string name = takeName(in);
            uint32_t tag = in.ConsumeIntegralInRange<uint32_t>(0, 2);
            ListCursor<String> c = eraseByName(list, name.c_str(), tag);
            check(!c.valid() && c.end == 1, "eraseByName returned a node");
            int hit = name.size() <= maxNameLength ? findModel(model, name, tag, true) : -1;
            if (hit >= 0) model.erase(model.begin() + hit);
            break;
        }
        case 4: {  // moveAll to the other list, or onto itself (nothing moves)
            if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
                moveAll(list, list);
                break;
            }
            NamedList<String>& to = lists[1 - which];
            Model& toModel = models[1 - which];
            moveAll(list, to);
            toModel.insert(toModel.end(), model.begin(), model.end());
            model.clear();
            break;
        }
        case 5:
            clear(list);
            model.clear();
            break;
        case 6: {  // a deep copy equals its source and outlives changes to it
            // Out of nodes part way, it holds the pairs copied so far: each key's node, then its
            // value's; a key whose value finds no node goes again.
            size_t pairs = 0;
            while (pairs < model.size() && !failSwitch.next() && !failSwitch.next()) pairs += 1;
            NamedList<String> copy = list;
            checkAgainst(copy, Model(model.begin(), model.begin() + long(pairs)), "copy");
            if (copy.values.first) {
                // keep speaks only for destruction: the arrays these changes replace are freed
                // (the leak check would see them otherwise).
                String& kept = copy.values.first->value;
                kept.keep = 1;
                assign(kept, "changed");
                append(kept, kept.text);
                kept.keep = 0;
            }
            checkAgainst(list, model, "source after copy change");
            break;
        }
        case 7: {  // the pointer list: getOrCreate with a value, eraseByValue
            std::string name = takeName(in);
            int index = in.ConsumeIntegralInRange<int>(0, 7);
            if (in.ConsumeBool()) {
                int hit = findModel(pointerModel, name, 0, true);
                bool fits = name.size() <= maxNameLength;
                bool failed = fits && hit < 0 && (failSwitch.next() || failSwitch.next());
                ListCursor<int*> c =
                    getOrCreate(pointers, name.c_str(), 0, static_cast<int*>(nullptr));
                if (!fits || failed) {
                    check(!c.valid(), "pointer getOrCreate should fail");
                    break;
                }
                check(c.valid(), "pointer getOrCreate failed");
                if (hit < 0) {
                    check(*c == nullptr, "new pointer entry not null");
                    *c = &pool[index];
                    pointerModel.push_back({name, 0, std::to_string(index)});
                }
            } else {
                bool removed = eraseByValue(pointers, &pool[index]);
                int hit = -1;
                for (size_t i = 0; i < pointerModel.size(); ++i)
                    if (pointerModel[i].value == std::to_string(index)) {
                        hit = static_cast<int>(i);
                        break;
                    }
                check(removed == (hit >= 0), "eraseByValue result differs");
                if (hit >= 0) pointerModel.erase(pointerModel.begin() + hit);
            }
            break;
        }
        case 8: {  // arm allocation failures
            int n = in.ConsumeIntegralInRange<int>(0, 3);
            int after = in.ConsumeIntegralInRange<int>(0, 3);
            failSwitch.arm(n, after);
            break;
        }
        case 9: {  // the value under a found name can be changed in place
            std::string name = takeName(in);
            ListCursor<String> c = findByName(list, name.c_str());
            int hit = name.size() <= maxNameLength ? findModel(model, name, 0, false) : -1;
            if (hit >= 0 && c.valid()) {
                std::string value = takeValue(in);
                assign(*c, value.c_str());
                model[hit].value = value;
            }
            break;
        }
        }
        checkAgainst(lists[0], models[0], "list 0");
        checkAgainst(lists[1], models[1], "list 1");
        checkAgainst(pointers, pointerModel, "pointer list");
    }
    failNodeAllocations(0);
    return 0;
}
