// String operations. Each one builds the replacement array before it frees the old one, so a
// source that points into the String's own text stays readable while it is copied.
#include "foundation/string.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static char* copyText(const char* source) {
    size_t n = std::strlen(source);
    char* text = static_cast<char*>(std::malloc(n + 1));
    if (text) std::memcpy(text, source, n + 1);
    return text;
}

// Replaces the array; a failed allocation keeps the old text rather than leaving none. The old
// array is freed even when keep is set: keep speaks only for the array held at destruction.
static void replaceText(String& string, char* text) {
    if (!text) return;
    std::free(string.text);
    string.text = text;
}

String::String() : text(copyText("")), keep(0) {}
String::String(const String& other) : text(copyText(other.text ? other.text : "")), keep(0) {}
String& String::operator=(const String& other) {
    if (this != &other) assign(*this, other.text ? other.text : "");
    return *this;
}
String::~String() { destroy(*this); }

void destroy(String& string) {
    if (string.keep) return;
    std::free(string.text);
    string.text = nullptr;
}

String* newString() { return new String(); }
void deleteString(String* string) { delete string; }

void assign(String& string, const char* source) {
    replaceText(string, copyText(source ? source : ""));
}

void format(String& string, const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list counting;
    va_copy(counting, args);
    int n = std::vsnprintf(nullptr, 0, pattern, counting);
    va_end(counting);
    if (n >= 0) {
        char* text = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
        if (text) std::vsnprintf(text, static_cast<size_t>(n) + 1, pattern, args);
        replaceText(string, text);
    }
    va_end(args);
}

void clear(String& string) { replaceText(string, copyText("")); }

String& append(String& string, const char* source) {
    const char* old = string.text ? string.text : "";
    if (!source) source = "";
    size_t a = std::strlen(old), b = std::strlen(source);
    char* text = static_cast<char*>(std::malloc(a + b + 1));
    if (text) {
        std::memcpy(text, old, a);
        std::memcpy(text + a, source, b + 1);
    }
    replaceText(string, text);
    return string;
}
