// String: owned, exactly sized, NUL-terminated heap text. Every change builds a new array of
// exactly the needed size. Copies are deep, so two Strings never share an array. assign, format
// and append are safe when their source is the String's own text: the new text is built first.
#pragma once

#include <cstdint>

struct String {
    char* text;    // never null after construction; "" is a one-byte array
    uint8_t keep;  // when set, destroying the String leaves text allocated (no operation sets it)

    String();
    String(const String& other);
    String& operator=(const String& other);
    ~String();
};

void destroy(String& string);       // frees text (unless keep) and nulls it
void deleteString(String* string);  // destroy, then free a String made with newString
String* newString();                // a heap String holding ""

void assign(String& string, const char* source);
void format(String& string, const char* pattern, ...) __attribute__((format(printf, 2, 3)));
void clear(String& string);
String& append(String& string, const char* source);
