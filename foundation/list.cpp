// Out-of-line parts of the containers: the allocation-failure switch for tests, the name-length
// check shared by every named operation, and ByteBuffer.
#include "foundation/list.h"

#include <cstdlib>

// Failures still to hand out, 0 when switched off; one count serves lists of every value type.
static int failingAllocations = 0;
static int allocationsBeforeFailing = 0;

void failNodeAllocations(int n, int after) {
    failingAllocations = n > 0 ? n : 0;
    allocationsBeforeFailing = after > 0 ? after : 0;
}

bool nodeAllocationShouldFail() {
    if (failingAllocations == 0) return false;
    // After failNodeAllocations(2, 1) the first call passes, the next two report failure, and
    // later ones pass again.
    if (allocationsBeforeFailing > 0) {
        allocationsBeforeFailing -= 1;
        return false;
    }
    failingAllocations -= 1;
    return true;
}

// The limit leaves room for the NUL in NameKey::name, which getOrCreate's strcpy relies on.
bool nameFits(const char* name) { return name && std::strlen(name) <= maxNameLength; }

ByteBuffer::ByteBuffer(const ByteBuffer& other) { *this = other; }

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
    if (this == &other) return *this;
    // allocate has already released the old block, so a failed copy leaves this buffer empty.
    if (!allocate(*this, other.capacity) || !other.data) return *this;
    std::memcpy(data, other.data, other.capacity);
    // The write position is carried over as an offset, because other.cursor points into the other
    // block.
    cursor = data + (other.cursor - other.data);
    return *this;
}

ByteBuffer::~ByteBuffer() { release(*this); }

bool allocate(ByteBuffer& buffer, uint32_t n) {
    // Earlier contents are lost even when n is 0 or malloc fails.
    release(buffer);
    if (n == 0) return true;
    buffer.data = static_cast<uint8_t*>(std::malloc(n));
    if (!buffer.data) return false;
    buffer.capacity = n;
    buffer.cursor = buffer.data;
    return true;
}

void release(ByteBuffer& buffer) {
    std::free(buffer.data);
    buffer.data = buffer.cursor = nullptr;
    buffer.capacity = 0;
}

void rewind(ByteBuffer& buffer) {
    if (buffer.data) buffer.cursor = buffer.data;
}

uint32_t write(ByteBuffer& buffer, const void* source, uint32_t n) {
    if (n == 0 || !buffer.data) return 0;
    // Short writes are cut: with capacity 8 and the cursor at 6, writing 5 bytes stores 2 and
    // returns 2.
    uint32_t room = static_cast<uint32_t>(buffer.data + buffer.capacity - buffer.cursor);
    uint32_t count = n < room ? n : room;
    if (count) std::memcpy(buffer.cursor, source, count);
    buffer.cursor += count;
    return count;
}
