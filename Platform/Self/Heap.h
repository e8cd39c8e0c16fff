// The C library's heap: giving back to the system the memory a burst of work freed.
#pragma once

namespace Heap {

// Returns the free pages of every heap arena to the system. The allocator keeps what is freed for
// later use, so without this the program's resident size stays at its highest after, say, thousands
// of processes with long command lines have come and gone. Takes a few milliseconds on a large heap.
void giveBack();

}
